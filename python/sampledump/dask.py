"""An archive of recordings as one dask DataFrame, one partition per recording.

read(paths) builds the DataFrame's graph without opening a file: each partition is decoded by
sampledump.read where the scheduler runs it, on a worker of a dask.distributed cluster or in a
thread of the local scheduler, so only what is computed from the rows leaves the worker. The
files must be readable at the same paths where the partitions run.
"""

import glob
import os

import dask.dataframe
import numpy as np
import pandas

from . import _core, find as _find, event_dtype

__all__ = ["read", "find", "COLUMNS", "EVENT_COLUMNS"]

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


def _frame(count, fields, columns, path, paths):
    """A partition: the requested columns of one recording's `count` rows, indexed by row
    number; `fields` gives each column of the rows (a structured array of them, or a dict of
    one array per field), and the rows themselves when "elapsed" is among the columns."""
    data = {}
    for name in columns:
        if name == "elapsed":
            data[name] = _core.elapsed(fields)
        elif name == "path":
            codes = _core.empty(count, np.dtype(_code_type(len(paths.categories))))
            codes.fill(paths.categories.get_loc(path))
            data[name] = pandas.Categorical.from_codes(codes, dtype=paths)
        else:
            data[name] = fields[name]
    # The columns are used as they are, copied neither by pandas nor into one block per
    # type: a partition costs about what decoding it does.
    return pandas.DataFrame(data, index=pandas.RangeIndex(count, name="row"), copy=False)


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


def read(paths, columns=None):
    """A dask DataFrame of recordings: one partition per file, in the order given (a glob
    pattern's files sorted by name), with the columns COLUMNS, or those of them named in
    `columns`, and each file's row numbers, from 0, as the index "row".

    paths: one path or glob pattern (str, bytes or os.PathLike), or an iterable of paths.
    columns: the columns to build, in COLUMNS' order. Selecting them here rather than from the
    DataFrame spares pandas a copy of each partition's columns.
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
    return dask.dataframe.from_map(reader, found, meta=reader.meta(),
                                   label="sampledump-read", enforce_metadata=False)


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

    def frame(self, events, path):
        data = {"path": pandas.Categorical([path] * len(events), dtype=self.paths),
                "channel": events["channel"],
                "condition": pandas.Categorical.from_codes(np.zeros(len(events), np.int8),
                                                           dtype=self.conditions)}
        for name in event_dtype.names[1:]:
            data[name] = _times(events[name]) if name.endswith("_time") else events[name]
        return pandas.DataFrame(data, index=pandas.RangeIndex(len(events), name="event"))

    def __call__(self, path):
        return self.frame(_find(path, **self.query), path)

    def meta(self):
        return self.frame(np.empty(0, dtype=event_dtype), self.paths.categories[0])


def find(paths, channel, above=None, below=None, outside=None, hysteresis=0, min_samples=1,
         start=None, end=None):
    """A dask DataFrame of the events of recordings, one partition per file as read() makes
    them: each partition is sampledump.find of its file (same arguments), with the columns
    EVENT_COLUMNS, the keys of sampledump-find --json: "path" the categorical of the absolute
    paths, "condition" the categorical of the condition's text, the times as text or None, and
    the numbers of sampledump.event_dtype; each file's events numbered from 0 as the index
    "event". No file is opened here; a file that
    cannot be read, or a condition that is none, raises when its partition is computed.
    """
    found, categories = _categories(paths)
    query = dict(channel=channel, above=above, below=below, outside=outside,
                 hysteresis=hysteresis, min_samples=min_samples, start=start, end=end)
    finder = _Events(categories, query)
    return dask.dataframe.from_map(finder, found, meta=finder.meta(), label="sampledump-find",
                                   enforce_metadata=False)
