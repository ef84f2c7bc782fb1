"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop.

read(path) gives the whole recording, chunks(path, rows) the same rows in arrays of at most
`rows` rows, in constant memory, summary(path) its overview; locate(path, start, end) the rows
of a range given by addresses, as every sampledump program takes them, which read() and
chunks() take too, and cut(path, dest, start, end) writes as a recording of its own;
seconds(rows) the seconds of day of the timed rows, elapsed(rows) every row's seconds from the
first timed row and between(rows, start, end) the rows within a span of time. Each row is one line that the sampledump tool prints, as numbers: see row_dtype.
sampledump.dask reads many recordings as one dask DataFrame.
"""

import json

import numpy as np

from . import _core
from ._core import (ChunkIterator, __version__, address_elapsed, chunks, cut, elapsed, locate,
                    read, row_dtype, seconds, summary_json)

__all__ = ["read", "chunks", "locate", "cut", "find", "summary", "seconds", "elapsed",
           "between", "row_dtype", "event_dtype", "ChunkIterator"]

#: The fields of find()'s events, the keys of sampledump-find --json: the times are text
#: ("D/HH:MM:SS.ffff") or None, as the path and the condition are text.
event_dtype = np.dtype([
    ("path", object), ("channel", np.int8), ("condition", object), ("from_sample", np.uint64),
    ("to_sample", np.uint64), ("samples", np.uint64), ("from_time", object),
    ("to_time", object), ("peak", np.int16), ("peak_sample", np.uint64)])


def find(source, channel, above=None, below=None, outside=None, hysteresis=0, min_samples=1,
         start=None, end=None):
    """The runs of `channel` (0 to 2) past a threshold, found in one pass by the event sink of
    sampledump-find, as an array of event_dtype, one event per line of sampledump-find --json.

    One condition: above=V, below=V or outside=(LO, HI). A run starts at a sample past the
    threshold and lasts while the value stays past it less `hysteresis` (above V - H, below
    V + H, outside LO + H..HI - H); runs shorter than `min_samples` are left out. from_sample
    and to_sample (from 1, both included), samples, peak (the most extreme value) and
    peak_sample (the first sample that holds it); from_time and to_time are the nearest timed
    sample at or before each end, with its day. start and end are addresses, as read() takes
    them: the events are then those of the range alone, a run going on past an end cut there.
    Raises as read() does, and ValueError for a condition that is not one.
    """
    columns = _core.find_runs(source, channel, above, below, outside, hysteresis, min_samples,
                              start, end)
    events = np.empty(len(columns["from_sample"]), dtype=event_dtype)
    for name in event_dtype.names:
        events[name] = columns[name]
    return events


def summary(path):
    """The overview of a recording, from one pass of the record loop, as a dict with the keys
    and values of sampledump-info --json (its man page describes each): path; bytes (the
    file's, header included); records (the count of each tag's records by tag letter, and
    "stray" bytes); samples and timed_samples; cut_record (None, or the tag and offset of a
    record that the end of the file cuts short); first_time and last_time ("D/HH:MM:SS.ffff"
    as every program writes a time, None without one); days (a time of day more than 12 hours before the previous
    one starts the next); elapsed_seconds (from the first time line to the last, days counted
    in, as elapsed() gives the last timed row; None without one); channels (each channel's
    min, max and mean, None without samples); anomalies (the counts of step backs and gaps of
    the clock, and the first of them as events). Raises as read() does.
    """
    return json.loads(summary_json(path))


def between(rows, start, end):
    """A boolean mask of the rows whose elapsed time (see elapsed) lies from `start` to `end`,
    both included; rows without a time (NaN) are never in it.

    `start` and `end` are elapsed seconds (numbers), or addresses as locate() reads them: a
    time "[D/]HH:MM[:SS[.f]]" is its place on the time line, day 1 being the first timed
    row's, and without D the first time the clock shows it from the first timed row on;
    "+S[.f]" is S elapsed seconds; "N" the elapsed time of sample N (row N - 1). A recording
    whose clock steps back has rows of a span in more than one place: the mask has them all.
    """
    times = elapsed(rows)
    low, high = (address_elapsed(rows, times, bound) if isinstance(bound, str) else float(bound)
                 for bound in (start, end))
    return (times >= low) & (times <= high)
