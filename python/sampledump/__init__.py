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

from ._core import (ChunkIterator, __version__, address_elapsed, chunks, cut, elapsed, locate,
                    read, row_dtype, seconds, summary_json)

__all__ = ["read", "chunks", "locate", "cut", "summary", "seconds", "elapsed", "between",
           "row_dtype", "ChunkIterator"]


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
