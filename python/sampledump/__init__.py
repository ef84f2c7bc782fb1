"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop.

read(path) gives the whole recording, chunks(path, rows) the same rows in arrays of at most
`rows` rows, in constant memory, summary(path) its overview; seconds(rows) the seconds of day
of the timed rows, elapsed(rows) every row's seconds from the first timed row and
between(rows, start, end) the rows within a span of time. Each row is one line that the
sampledump tool prints, as numbers: see row_dtype. sampledump.dask reads many recordings as
one dask DataFrame.
"""

import json
import re

import numpy as np

from ._core import ChunkIterator, __version__, chunks, elapsed, read, row_dtype, seconds, summary_json

__all__ = ["read", "chunks", "summary", "seconds", "elapsed", "between", "row_dtype",
           "ChunkIterator"]

_TIME = re.compile(r"\s*(?:(\d+)\s+)?(\d+):(\d+)(?::(\d+(?:\.\d*)?))?\s*")


def _elapsed_at(time, rows):
    """Elapsed seconds of `time`: a number is elapsed seconds already; text is a time of day."""
    if not isinstance(time, str):
        return float(time)
    match = _TIME.fullmatch(time)
    if not match:
        raise ValueError(f"not a time: {time!r} (elapsed seconds, or [DAY ]HH:MM[:SS[.ffff]])")
    day, hour, minute, second = match.groups()
    of_day = int(hour) * 3600 + int(minute) * 60 + float(second or 0)
    timed = np.flatnonzero(rows["timed"][:])
    if len(timed) == 0:
        return np.nan
    first = seconds(rows[timed[0]:timed[0] + 1])[0]
    if day is None:
        # The first time the clock shows it, from the first timed row on.
        return of_day - first + (86400 if of_day < first else 0)
    return int(day) * 86400 + of_day - first


def summary(path):
    """The overview of a recording, from one pass of the record loop, as a dict with the keys
    and values of sampledump-info --json (its man page describes each): path; bytes (the
    file's, header included); records (the count of each tag's records by tag letter, and
    "stray" bytes); samples and timed_samples; cut_record (None, or the tag and offset of a
    record that the end of the file cuts short); first_time and last_time (as the time lines
    print them, None without one); days (a time of day more than 12 hours before the previous
    one starts the next); elapsed_seconds (from the first time line to the last, days counted
    in, as elapsed() gives the last timed row; None without one); channels (each channel's
    min, max and mean, None without samples); anomalies (the counts of step backs and gaps of
    the clock, and the first of them as events). Raises as read() does.
    """
    return json.loads(summary_json(path))


def between(rows, start, end):
    """A boolean mask of the rows whose elapsed time (see elapsed) lies from `start` to `end`,
    both included; rows without a time (NaN) are never in it.

    `start` and `end` are elapsed seconds (numbers), or times of day as text:
    "HH:MM[:SS[.ffff]]" is the first time the clock shows it from the first timed row on,
    "DAY HH:MM[:SS[.ffff]]" that time on the given day, the first timed row's day being 0.
    A recording whose clock steps back has rows of a span in more than one place: the mask
    has them all.
    """
    times = elapsed(rows)
    low = _elapsed_at(start, rows)
    high = _elapsed_at(end, rows)
    return (times >= low) & (times <= high)
