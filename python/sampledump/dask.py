"""Recordings as one dask DataFrame: one partition per recording, or per block of bytes.

read(paths) builds the DataFrame's graph without opening a file: each partition is decoded by
sampledump.read where the scheduler runs it, on a worker of a dask.distributed cluster or in a
thread of the local scheduler, so only what is computed from the rows leaves the worker. The
files must be readable at the same paths where the partitions run.

read(paths, blocksize="256MiB") cuts each recording into blocks of that many bytes, so that one
large recording is spread over the cluster. A light task per block walks its record chain (its
join, rows, last offsets and timed rows: a tuple of ints); one small task folds those in order
into each block's true start (its first row's number, the offsets in force, the clock around
it); then each block is decoded from its own bytes alone. The rows, their elapsed seconds and
their row numbers are those of the whole recording read at once.
"""

import glob
import json
import os

import dask
import dask.dataframe
import dask.utils
import numpy as np
import pandas

from . import _core, _find_query, find as _find, event_dtype, summary as _summary

__all__ = ["read", "find", "summary", "COLUMNS", "EVENT_COLUMNS"]

#: The DataFrame's columns: the fields of sampledump.row_dtype, each row's elapsed seconds
#: (sampledump.elapsed) and the recording's absolute path, a categorical of all the paths read.
COLUMNS = (*_core.row_dtype.names, "elapsed", "path")


def _expand(paths):
    """The recordings' paths, as text: a glob pattern expands to its files, sorted."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        pattern = os.fsdecode(paths)
        if not glob.has_magic(pattern):
            return [pattern]
        found = sorted(glob.glob(pattern))
        if not found:
            raise FileNotFoundError(f"no recording matches [{pattern}]")
        return found
    found = [os.fsdecode(path) for path in paths]
    if not found:
        raise ValueError("no recordings to read")
    return found


def _code_type(count):
    """The smallest signed integer that numbers `count` categories, as pandas would."""
    for code_type in (np.int8, np.int16, np.int32):
        if count <= np.iinfo(code_type).max:
            return code_type
    return np.int64


def _frame(count, fields, columns, path, paths, first_row=0, elapsed=None):
    """A partition: the requested columns of `count` rows of one recording, indexed by row
    number from `first_row`; `fields` gives each column of the rows (a structured array of
    them, or a dict of one array per field), and the rows themselves when "elapsed" is among
    the columns, whose values `elapsed` gives, else sampledump.elapsed of the rows."""
    data = {}
    for name in columns:
        if name == "elapsed":
            data[name] = _core.elapsed(fields) if elapsed is None else elapsed(fields)
        elif name == "path":
            codes = _core.empty(count, np.dtype(_code_type(len(paths.categories))))
            codes.fill(paths.categories.get_loc(path))
            data[name] = pandas.Categorical.from_codes(codes, dtype=paths)
        else:
            data[name] = fields[name]
    # The columns are used as they are, copied neither by pandas nor into one block per
    # type: a partition costs about what decoding it does.
    index = pandas.RangeIndex(first_row, first_row + count, name="row")
    return pandas.DataFrame(data, index=index, copy=False)


def _decode(path, columns, paths):
    """One recording's partition. Without "elapsed", which needs whole rows, each field is
    decoded into a contiguous array of its own: pandas and numpy reduce those much faster
    than the fields of rows in place, and nothing else of the rows is kept."""
    if "elapsed" in columns:
        rows = _core.read(path)
        return _frame(len(rows), rows, columns, path, paths)
    count, fields = _core.read_columns(
        path, [name for name in columns if name in _core.row_dtype.names])
    return _frame(count, fields, columns, path, paths)


def _decode_block(path, columns, paths, plan):
    """One block's partition, decoded from its plan as _decode decodes a whole recording: its
    rows numbered as in the whole recording, their elapsed seconds as elapsed() gives them
    there."""
    first_row = plan[0]
    if "elapsed" in columns:
        rows = _core.block_rows(path, plan)
        return _frame(len(rows), rows, columns, path, paths, first_row,
                      lambda rows: _core.block_elapsed(rows, plan))
    count, fields = _core.block_fields(
        path, plan, [name for name in columns if name in _core.row_dtype.names])
    return _frame(count, fields, columns, path, paths, first_row)


class _Recording:
    """Reads one partition; dask gives it fewer columns when a computation needs fewer, so
    that nothing else is built (its DataFrameIOFunction protocol)."""

    def __init__(self, paths, columns=COLUMNS):
        self.paths = paths
        self._columns = tuple(columns)

    @property
    def columns(self):
        return list(self._columns)

    def __dask_tokenize__(self):
        return (list(self.paths.categories), self._columns)

    def project_columns(self, columns):
        return _Recording(self.paths, columns)

    def __call__(self, path):
        return _decode(path, self._columns, self.paths)

    def meta(self):
        return _frame(0, np.empty(0, dtype=_core.row_dtype), self._columns,
                      self.paths.categories[0], self.paths)


def _categories(paths):
    """The recordings' absolute paths, and their categorical type for the column "path"."""
    found = [os.path.abspath(path) for path in _expand(paths)]
    return found, pandas.CategoricalDtype(list(dict.fromkeys(found)))


def _block_size(blocksize):
    """A block size in bytes: an int, or text as dask takes it ("256MiB", "64 kB")."""
    size = dask.utils.parse_bytes(blocksize) if isinstance(blocksize, str) else blocksize
    if isinstance(size, bool) or not isinstance(size, (int, np.integer)) or size < 1:
        raise ValueError(f"blocksize is a number of bytes, at least 1, or text such as "
                         f"\"256MiB\", not {blocksize!r}")
    return int(size)


# The compiled functions by name, as a cluster's workers take a task's function: pickled.
def _walk(path, size, blocksize, block):
    """A block's summary: _core.block_summary."""
    return _core.block_summary(path, size, blocksize, block)


def _plan(summaries):
    """Every block's plan: _core.plan_blocks."""
    return _core.plan_blocks(summaries)


def _planned(path, blocksize):
    """The graph's first steps for one recording cut into blocks: its size, a token for it, its
    block count, and the delayed plans, from the walk of each block and the fold of their
    summaries in order."""
    status = os.stat(path)
    count = _core.block_count(status.st_size, blocksize)
    # A file written again between two graphs is another file to the scheduler's cache.
    token = dask.base.tokenize(path, status.st_size, status.st_mtime_ns, blocksize)
    summaries = [dask.delayed(_walk, pure=True)(
        path, status.st_size, blocksize, block, dask_key_name=(f"sampledump-walk-{token}", block))
        for block in range(count)]
    plans = dask.delayed(_plan, pure=True)(summaries, dask_key_name=f"sampledump-plan-{token}")
    return status.st_size, token, count, plans


def _blocks(path, blocksize, columns, paths):
    """The partitions of one recording cut into blocks: each block decoded from its plan."""
    _, token, count, plans = _planned(path, blocksize)
    columns = tuple(columns)
    # Each decoding task takes its own plan alone, not the list of them all.
    return [dask.delayed(_decode_block, pure=True)(
        path, columns, paths, plans[block],
        dask_key_name=(f"sampledump-block-{dask.base.tokenize(token, columns)}", block))
        for block in range(count)]


def read(paths, columns=None, blocksize=None):
    """A dask DataFrame of recordings: by default one partition per file, in the order given (a
    glob pattern's files sorted by name), with the columns COLUMNS, or those of them named in
    `columns`, and each file's row numbers, from 0, as the index "row".

    paths: one path or glob pattern (str, bytes or os.PathLike), or an iterable of paths.
    columns: the columns to build, in COLUMNS' order. Selecting them here rather than from the
    DataFrame spares pandas a copy of each partition's columns.
    blocksize: None, one partition per file; else a number of bytes (an int, or text as dask
    takes it: "256MiB"), and each file is cut into blocks of that many bytes, one partition
    each, in order: the partitions of a file together are its rows, row for row, with the
    same row numbers and elapsed seconds as one partition of the whole file. The size of each
    file is taken here (os.stat), so this process must see the files too, and the partitions
    are those of the file's bytes up to that size; each block's tasks read only its own bytes. A block whose record chain another block runs through (a file of
    one repeated byte has no record start that a walk from a block's first bytes can find) is
    an empty partition.
    A pattern that matches no file raises FileNotFoundError here; a file that cannot be read
    raises as sampledump.read does, when its partition is computed. Relative paths are made
    absolute from the current folder here: the column "path" holds them so, and each file is
    read at that path wherever its partition runs.
    """
    found, categories = _categories(paths)
    if columns is None:
        columns = COLUMNS
    unknown = set(columns) - set(COLUMNS)
    if unknown:
        raise ValueError(f"no such columns: {sorted(unknown)}; there are {list(COLUMNS)}")
    reader = _Recording(categories, [name for name in COLUMNS if name in columns])
    if blocksize is None:
        return dask.dataframe.from_map(reader, found, meta=reader.meta(),
                                       label="sampledump-read", enforce_metadata=False)
    size = _block_size(blocksize)
    parts = [part for path in found
             for part in _blocks(path, size, reader.columns, categories)]
    return dask.dataframe.from_delayed(parts, meta=reader.meta(), verify_meta=False,
                                       prefix="sampledump-read")


#: The columns of dask.find's DataFrame: the keys of sampledump-find --json.
EVENT_COLUMNS = ("path", "channel", "condition", *event_dtype.names[1:])


def _condition(query):
    """The condition's text, as sampledump-find --json writes it: "above 75", "outside -5:5"."""
    for name in ("above", "below"):
        if query.get(name) is not None:
            return f"{name} {query[name]}"
    try:
        low, high = query["outside"]
    except (TypeError, ValueError):  # no pair: find() says so when a partition is computed
        return ""
    return f"outside {low}:{high}"


def _times(texts):
    """The times of the events as text, None for none."""
    return np.array([text.decode("ascii") or None for text in texts.tolist()], dtype=object)


class _Events:
    """Finds one partition's events: sampledump.find of one recording, as a DataFrame."""

    def __init__(self, paths, query):
        self.paths = paths
        self.query = query
        self.conditions = pandas.CategoricalDtype([_condition(query)])

    def __dask_tokenize__(self):
        return (list(self.paths.categories), sorted(self.query.items()))

    def frame(self, events, path, first=0):
        data = {"path": pandas.Categorical([path] * len(events), dtype=self.paths),
                "channel": events["channel"],
                "condition": pandas.Categorical.from_codes(np.zeros(len(events), np.int8),
                                                           dtype=self.conditions)}
        for name in event_dtype.names[1:]:
            data[name] = _times(events[name]) if name.endswith("_time") else events[name]
        return pandas.DataFrame(data, index=pandas.RangeIndex(first, first + len(events),
                                                              name="event"))

    def __call__(self, path):
        return self.frame(_find(path, **self.query), path)

    def meta(self):
        return self.frame(np.empty(0, dtype=event_dtype), self.paths.categories[0])


def _find_part(path, size, plan, query):
    """A block's part of the find: (its state as bytes, its own runs); (None, None) for a block
    with no rows of its own."""
    if not plan[2]:
        return None, None
    state, runs, _ = _core.block_find(path, size, plan, query)
    return state, runs


def _fold_finds(path, size, plans, states, query):
    """The fold of the blocks' states in order: for each block, the runs the fold found in it,
    whether its own runs stand after them, and the number of its first event in the file."""
    runs, _, ends, own = _core.fold_block_finds(
        path, size, plans, [state for state in states if state is not None], query)
    found = []
    start = 0
    for (end, _), stands in zip(ends, own):
        found.append([runs[start:end], stands])
        start = end
    if found:
        found[-1].append(runs[start:])  # the run open at the file's end, after the last's own
    return found


def _block_frame(folded, live, first_event, own, finder, path):
    """A block's partition: the runs the fold found in it, then its own where they stand (and,
    for the last block, the run the end of the file closed), numbered from `first_event`."""
    if live is None:
        return finder.frame(np.empty(0, dtype=event_dtype), path)
    runs, stands, *tail = folded[live]
    return finder.frame(np.concatenate([runs, *([own] if stands else []), *tail]), path,
                        first_event[live])


def _event_numbers(folded, plans, counts):
    """Each live block's first event number, from the fold and the counts of the blocks' own."""
    first, at = [], 0
    live_counts = [count for count, plan in zip(counts, plans) if plan[2]]
    for (runs, stands, *tail), count in zip(folded, live_counts):
        first.append(at)
        at += len(runs) + (count if stands else 0) + sum(len(t) for t in tail)
    return first


def _count(runs):
    return 0 if runs is None else len(runs)


def _block_events(path, blocksize, query, finder):
    """The partitions of one recording's events cut into blocks: a task per block finds its
    part from its plan, one folds the parts' states in order, and each block's partition joins
    the fold's runs in it and its own."""
    size, token, count, plans = _planned(path, blocksize)
    key = dask.base.tokenize(token, query)
    parts = [dask.delayed(_find_part, pure=True, nout=2)(
        path, size, plans[block], query, dask_key_name=(f"sampledump-findpart-{key}", block))
        for block in range(count)]
    folded = dask.delayed(_fold_finds, pure=True)(
        path, size, plans, [state for state, _ in parts], query,
        dask_key_name=f"sampledump-findfold-{key}")
    counts = [dask.delayed(_count, pure=True)(runs) for _, runs in parts]
    first_event = dask.delayed(_event_numbers, pure=True)(folded, plans, counts)
    lives = dask.delayed(_live_numbers, pure=True)(plans)
    return [dask.delayed(_block_frame, pure=True)(
        folded, lives[block], first_event, runs, finder, path,
        dask_key_name=(f"sampledump-findblock-{key}", block))
        for block, (_, runs) in enumerate(parts)]


def _live_numbers(plans):
    """Each block's place among those with rows of their own, None for the others."""
    numbers, at = [], 0
    for plan in plans:
        numbers.append(at if plan[2] else None)
        at += bool(plan[2])
    return numbers


def find(paths, channel, above=None, below=None, outside=None, hysteresis=0, min_samples=1,
         start=None, end=None, blocksize=None):
    """A dask DataFrame of the events of recordings, one partition per file as read() makes
    them: each partition is sampledump.find of its file (same arguments), with the columns
    EVENT_COLUMNS, the keys of sampledump-find --json: "path" the categorical of the absolute
    paths, "condition" the categorical of the condition's text, the times as text or None, and
    the numbers of sampledump.event_dtype; each file's events numbered from 0 as the index
    "event". No file is opened here; a file that
    cannot be read, or a condition that is none, raises when its partition is computed.

    blocksize: None, or a number of bytes (as read() takes it), and each file is cut into blocks
    of that many bytes, one partition each: a task per block finds its events from where
    read()'s plans start it, a task per file folds their states in order, and each block's
    partition holds the events the fold found in it and its own where they stand; together
    the events of sampledump.find of the file, every number and time alike, numbered from 0,
    a run across blocks one run. Only
    the file's size is taken here (os.stat). A range (start, end) is not taken with blocks.
    """
    found, categories = _categories(paths)
    query = dict(channel=channel, above=above, below=below, outside=outside,
                 hysteresis=hysteresis, min_samples=min_samples, start=start, end=end)
    finder = _Events(categories, query)
    if blocksize is None:
        return dask.dataframe.from_map(finder, found, meta=finder.meta(),
                                       label="sampledump-find", enforce_metadata=False)
    size = _block_size(blocksize)
    if start is not None or end is not None:
        raise ValueError("a range (start, end) is not taken with blocksize")
    parts = []
    for path in found:
        _, core_query = _find_query(path, channel, above, below, outside, hysteresis,
                                    min_samples, False)
        parts += _block_events(path, size, core_query, finder)
    return dask.dataframe.from_delayed(parts, meta=finder.meta(), verify_meta=False,
                                       prefix="sampledump-find")


def _overview_part(path, size, plan):
    """A block's part of the overview, as bytes; None for a block with no rows of its own."""
    return _core.block_overview(path, size, plan) if plan[2] else None


def _fold_overviews(path, size, plans, parts):
    """The overview of the whole recording from its blocks' parts, as sampledump.summary
    gives it."""
    figures = json.loads(_core.fold_block_overviews(
        path, size, plans, [part for part in parts if part is not None]))
    figures["path"] = path
    return figures


def summary(path, blocksize=None):
    """sampledump.summary(path) of one recording, as a dask Delayed: computed, the same dict.

    blocksize: None, one task of sampledump.summary; else a number of bytes (as read() takes
    it), and the recording is cut into blocks of that many bytes, each gathered by a task of its
    own from where read()'s plans start it, and one last task folds the blocks' parts in order,
    reading again the first half of each (at most 64 KiB), over which the clock's usual step,
    which a block cannot know, settles; a block whose clock has not met the true one by then
    is read again whole there. The figures are those of sampledump.summary(path). The
    size of the file is taken here (os.stat); the file must be readable at this path, made
    absolute here, wherever the tasks run. No file is opened here.
    """
    path = os.path.abspath(os.fsdecode(path))
    if blocksize is None:
        return dask.delayed(_summary, pure=True)(path, threads=1)
    size, token, count, plans = _planned(path, _block_size(blocksize))
    parts = [dask.delayed(_overview_part, pure=True)(
        path, size, plans[block], dask_key_name=(f"sampledump-overview-{token}", block))
        for block in range(count)]
    return dask.delayed(_fold_overviews, pure=True)(
        path, size, plans, parts, dask_key_name=f"sampledump-summary-{token}")
