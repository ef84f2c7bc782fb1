"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop.

read(path) gives the whole recording, chunks(path, rows) the same rows in arrays of at most
`rows` rows, in constant memory, summary(path) its overview; locate(path, start, end) the rows
of a range given by addresses, as every sampledump program takes them, which read(), chunks(),
summary() and find() take too, and cut(path, dest, start, end) writes as a recording of its
own; seconds(rows) the seconds of day of the timed rows, elapsed(rows) every row's seconds from
the first timed row and between(rows, start, end) the rows within a span of time. Each row is
one line that the sampledump tool prints, as numbers: see row_dtype. find() gives the runs of a
channel past a threshold and the clock's faults. sampledump.dask reads many recordings as one
dask DataFrame.

An address is an int, a sample number counted from 1, or text: "N" the same, "[D/]HH:MM[:SS[.f]]"
a time of day on day D, "+S[.f]" seconds after the first timed sample. A float is refused: seconds
are written "+S". A path is a str, bytes or an os.PathLike, with any bytes the file system takes.
"""

import json
import numbers
import os

import numpy as np

from . import _core
from ._core import ChunkIterator, __version__, event_dtype, fault_dtype, row_dtype

__all__ = ["read", "chunks", "locate", "cut", "export", "find", "spectrum", "summary", "seconds",
           "elapsed", "between", "row_dtype", "event_dtype", "fault_dtype", "ChunkIterator"]

def _where(path):
    """What a message about `path` starts with: "PATH: ", the path decoded as os.fsdecode does;
    nothing for no path."""
    if path is None:
        return ""
    return os.fsdecode(os.fspath(path)).replace("\0", "\\0") + ": "


def _address(value, name, path=None):
    """An address argument as the core reads it: None, or its text; an int is a sample number."""
    if value is None:
        return value
    if isinstance(value, str):
        # A lone surrogate, as os.fsdecode makes of a byte, goes to the grammar as its escape.
        return value.encode("utf-8", "backslashreplace").decode("utf-8")
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{_where(path)}{name}={value!r}: an address is an int (a sample "
                        "number) or a str, not a bool")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        example = f' ({name}="+{float(value)!r}")' if value >= 0 else ""
        raise TypeError(f"{_where(path)}{name}={float(value)!r}: a float is no address; seconds "
                        f"are written \"+S\"{example}, a sample number as an int")
    raise TypeError(f"{_where(path)}{name}: an address is an int (a sample number) or a str "
                    f"(\"+S\" seconds, \"[D/]HH:MM[:SS[.f]]\" a time of day), not "
                    f"{type(value).__name__}")


def _whole(value, name, low, high, path=None):
    """An argument that is a whole number from `low` to `high`, as an int."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{_where(path)}{name} is a whole number, not {value!r}")
    value = int(value)
    if not low <= value <= high:
        limits = f"at least {low}" if high == np.iinfo(np.uint64).max else f"from {low} to {high}"
        raise ValueError(f"{_where(path)}{name} is a whole number {limits}, not {value}")
    return value


def _integer(value, name, path=None):
    """A whole-number argument as an int, unchecked but for its type; one too large for the core
    to take is brought within 2^62 either way, where the core's bounds refuse it."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{_where(path)}{name} is a whole number, not {value!r}")
    return max(-(1 << 62), min(int(value), 1 << 62))


def _rows(rows, name="rows"):
    """An array of row_dtype, as read() gives."""
    if not isinstance(rows, np.ndarray) or rows.dtype != row_dtype:
        kind = f"an array of {rows.dtype}" if isinstance(rows, np.ndarray) else \
            type(rows).__name__
        raise TypeError(f"{name} is an array of row_dtype, as read() gives, not {kind}")
    return rows


def read(path, start=None, end=None, *, threads=None):
    """Decode a recording, or the range from start to end, into a numpy structured array.

    One row per line that the sampledump tool prints, in the same order, with the fields
    timed (bool), hour, minute, second (uint8), subsecond (uint16: the value printed after the
    point, 0 for untimed rows), v0, v1, v2 (int16: offset plus sample). Untimed rows have all
    time fields 0.

    path: str, bytes or os.PathLike; /dev/stdin and FIFOs work, read to their end.
    start, end: addresses, as locate() takes them; the rows are then rows[first_row:stop_row]
    of the whole recording's, read in one pass that stops once the range is known (at sample N
    for an end N), and an address that does not resolve raises ValueError as locate() does.

    Raises an OSError subclass with errno and filename where the file cannot be opened or read
    (FileNotFoundError, PermissionError, IsADirectoryError, ...), and ValueError
    ("PATH: Incorrect input file") for a file that is no recording; after a read error no rows
    are returned.

    threads: a whole regular file without a range is read on that many threads (None: one),
    with the same rows as on one.
    """
    return _core.read(path, _address(start, "start", path), _address(end, "end", path),
                      _threads(1 if threads is None else threads))


def chunks(path, rows=1_000_000, start=None, end=None, *, numbered=False):
    """Iterate over a recording, or the range from start to end, in arrays of at most `rows`
    rows.

    The arrays are those of read(), in order, and concatenated equal read(path, start, end).
    Memory stays that of one chunk whatever the file's size, and a chunk holds no more than
    its own rows. With numbered=True each chunk comes as a pair (first_row, array): first_row
    is the index in read(path) of the array's first row, counted from 0. The file is opened,
    its header and the addresses' grammar checked at the call, raising as read() does; a read
    error later, or a range that the end of the file shows not to resolve (an end past the
    last sample, say), raises from the iteration, after the complete chunks before it.
    """
    rows = _whole(rows, "rows", 1, np.iinfo(np.uint64).max, path)
    return _core.chunks(path, min(rows, 1 << 62), _address(start, "start", path),
                        _address(end, "end", path), numbered=bool(numbered))


def locate(source, start=None, end=None):
    """The rows of a range of a recording: (first_row, stop_row), so that
    rows[first_row:stop_row] of read(path) are the range's samples.

    start and end are addresses, as every sampledump program takes them: an int N, or "N", is
    sample N, counted from 1 (row N - 1); "[D/]HH:MM[:SS[.f]]" a time of day, with one to four
    digits after the point, on day D, the first timed sample's day being day 1 (without D, the
    first time the clock shows it at or after the first timed sample); "+S[.f]" seconds after
    the first timed sample. A float is refused: seconds are written "+S". A start is the first
    timed sample at or after it; an end is the sample just before the first timed sample after
    the start whose time is later than it, or the last sample. Both ends are included; None is
    the first or the last sample. Only timed samples carry a time: nothing is interpolated.

    source: a path (str, bytes or os.PathLike), read with the overview's pass no further than
    where the range is known (to sample N for an end N), or an array of rows from read().
    Raises ValueError with the reason, after the path: a malformed address (with the grammar),
    a time past the last timed sample (with the recording's span), a start after the end, a
    sample past the last one, a time on a recording without timed samples; and as read() does.
    A start inside a gap of the clock lands on the first timed sample after it, and a
    UserWarning says so.
    """
    if isinstance(source, np.ndarray):
        return _core.locate(_rows(source, "source"), _address(start, "start"),
                            _address(end, "end"))
    return _core.locate(source, _address(start, "start", source), _address(end, "end", source))


def cut(source, dest, start=None, end=None, *, force=False):
    """Write the range of a recording from start to end as a recording of its own, whose rows
    are exactly rows[first_row:stop_row] of the source's (see locate), as sampledump-cut
    writes it: the records copied as they are, after what the first sample needs to decode
    the same.

    start, end: addresses, as locate() takes them; None is the first or the last sample. They
    are resolved first, by a pass of their own, so a range needs a file (not a pipe), and an
    address that does not resolve raises ValueError with nothing written. dest is written as a
    temporary beside it and renamed once whole; an existing dest raises FileExistsError unless
    force=True, a folder IsADirectoryError, and a dest that is the source ValueError. The
    source raises as read() does; a failed read or write raises the OSError of its errno, with
    the file as its filename.

    Returns a dict: from_sample and to_sample (the source's samples, from 1, both included),
    and from_time and to_time (the first and the last timed sample of the piece as
    "D/HH:MM:SS.ffff", the day counted from the source's first timed sample, or None without
    one).
    """
    os.fspath(dest)  # a dest of no path's type raises before anything is read
    return _core.cut(source, dest, _address(start, "start", source),
                     _address(end, "end", source), force=bool(force))


def export(source, dest, format=None, start=None, end=None, columns=None, date=None,
           envelope=None, force=False, *, compress=False, threads=None):
    """Write the range of a recording from start to end as a table, byte for byte what
    sampledump-export writes: CSV (RFC 4180) or TSV with a header row, or HDF5, whose dataset
    "samples" read back (h5py.File(dest)["samples"][:]) equals read(source, start, end), with
    "sample" (uint64) and "elapsed" (float64, elapsed() of those rows).

    format: "csv", "tsv" or "hdf5"; None takes it from dest's extension (.csv, .tsv, .h5,
    .hdf5). start, end: addresses, as read() takes them. columns: a list of names, or one text
    separated by commas, of sample, timed, time, elapsed, datetime, v0, v1, v2; None is sample,
    time, elapsed, (datetime,) v0, v1, v2. date: "YYYY-MM-DD", the calendar date of day 1, which
    adds datetime. envelope: N for one row per N samples (first_sample, samples, first_elapsed,
    vK_min, vK_max, vK_mean). compress: deflate HDF5's datasets. dest is written as a temporary
    beside it and renamed once whole; an existing dest raises FileExistsError unless force=True.
    An address that does not resolve, a malformed date or column, or a dest that is the source
    raises ValueError, with nothing written; a failed read or write raises OSError. threads:
    CSV's and TSV's rows, and a whole regular file's envelope, are written on that many threads
    (None: sampledump-export's default), the same bytes as on one.
    """
    os.fspath(dest)  # a dest of no path's type raises before anything is read
    if columns is not None and not isinstance(columns, str):
        columns = ",".join(columns)
    if envelope is not None and (isinstance(envelope, bool) or
                                 not isinstance(envelope, numbers.Integral) or envelope < 1):
        raise ValueError(f"envelope takes a count of samples per row, 1 or more: {envelope!r}")
    _core.export(source, dest, format, _address(start, "start", source),
                 _address(end, "end", source), columns, date,
                 0 if envelope is None else int(envelope), bool(force), bool(compress),
                 _threads(threads))


def find(source, channel=None, above=None, below=None, outside=None, hysteresis=0,
         min_samples=1, start=None, end=None, *, clock=False, threads=None):
    """The runs of `channel` (0 to 2) past a threshold, found in one pass by the event sink of
    sampledump-find, as an array of event_dtype, one event per line of sampledump-find --json.

    One condition: above=V, below=V or outside=(LO, HI), whole numbers within 2**20 either way.
    A run starts at a sample past the threshold and lasts while the value stays past it less
    `hysteresis` (above V - H, below V + H, outside LO + H..HI - H); runs shorter than
    `min_samples` are left out. Each event has its channel, from_sample and to_sample (from 1,
    both included), samples, from_time and to_time (the nearest timed sample at or before each
    end, as bytes b"D/HH:MM:SS.ffff", b"" for none), peak (the most extreme value) and
    peak_sample (the first sample that holds it). start and end are addresses, as read() takes
    them: the events are then those of the range alone, a run going on past an end cut there.

    clock=True gives the clock's faults too, as sampledump-find --clock does: an array of
    fault_dtype, each step back or gap with its "kind" (b"step_back" or b"gap"), its
    sample, its time and step_seconds, the step from the timed sample before. With clock=True
    and no channel, the faults alone are returned; with a channel and a condition too, the
    pair (events, faults).

    A whole regular file is read on `threads` threads (None: one, as sampledump-find reads it),
    with the same events in the same order as on one.

    Raises as read() does, ValueError ("PATH: message") for an argument out of its range or a
    condition that is not one, and TypeError for an argument of the wrong type.
    """
    threads = _threads(1 if threads is None else threads)
    runs_asked, query = _find_query(source, channel, above, below, outside, hysteresis,
                                    min_samples, clock)
    runs, faults = _core.find_events(source, *query, _address(start, "start", source),
                                     _address(end, "end", source), threads)
    if not runs_asked:
        return faults
    return (runs, faults) if clock else runs


def _find_query(source, channel, above, below, outside, hysteresis, min_samples, clock):
    """find()'s condition, its types checked: whether runs are asked for, and the arguments
    (channel, above, below, outside, hysteresis, min_samples, clock) the core takes."""
    where = _where(source)
    clock = bool(clock)
    runs_asked = any(value is not None for value in (channel, above, below, outside))
    if not runs_asked and not clock:
        raise ValueError(f"{where}give a channel and a condition, or clock=True")
    # The types here; the values are checked by the core, as sampledump-find checks its options.
    if channel is not None:
        channel = _integer(channel, "channel", source)
    if above is not None:
        above = _integer(above, "above", source)
    if below is not None:
        below = _integer(below, "below", source)
    if outside is not None:
        if isinstance(outside, (str, bytes)) or not hasattr(outside, "__len__") or \
                len(outside) != 2:
            raise TypeError(f"{where}outside is a pair (LO, HI), not {outside!r}")
        outside = tuple(_integer(value, name, source)
                        for value, name in zip(outside, ("outside's LO", "outside's HI")))
    hysteresis = _integer(hysteresis, "hysteresis", source)
    min_samples = _integer(min_samples, "min_samples", source)
    return runs_asked, (channel, above, below, outside, hysteresis, min_samples, clock)


def spectrum(source, start=None, end=None, channel=None, segment=4096, overlap=0.5,
             window="hann", rate=None, scaling="density", detrend="constant", *, threads=None):
    """Welch's estimate of the power spectral density, made by the spectrum of
    sampledump-spectrum in one pass: (frequencies, psd, rate), numpy arrays of float64 and the
    rate used, psd of shape (channels, bins), one row per channel (three, or the one asked).

    As scipy.signal.welch(x, fs=rate, window=window, nperseg=segment,
    noverlap=floor(overlap * segment), detrend=detrend, scaling=scaling) defines it, but with
    segments wholly within a stretch of the clock (a gap or a step back ends one), averaged
    over every segment of every stretch of the range from start to end (addresses, as read()
    takes them). The rate is the clock's, the samples between the first and last timed
    sample of the stretches over their elapsed time, unless `rate` gives it. window is hann,
    hamming, blackman, flattop or boxcar; scaling density or spectrum; detrend constant,
    linear or none.

    The segments of a regular file are transformed on `threads` threads (None: the cores there
    are, for a file of 4 MiB or more, as sampledump-spectrum does), with the same result to the
    bit as on one; the record loop stays on one.

    Raises ValueError ("PATH: message") for an argument out of its range, a segment longer
    than the range's longest stretch, or a range whose clock gives no one rate (then give
    `rate`), and as read() does otherwise.
    """
    if not hasattr(_core, "spectrum"):
        raise RuntimeError("this build of sampledump has no spectrum: it was built without "
                           "KissFFT (the Debian package libkissfft-dev)")
    if channel is not None:
        channel = _integer(channel, "channel", source)
    segment = _integer(segment, "segment", source)
    if isinstance(overlap, bool) or not isinstance(overlap, numbers.Real):
        raise TypeError(f"{_where(source)}overlap is a number, not {overlap!r}")
    if rate is not None:
        if isinstance(rate, bool) or not isinstance(rate, numbers.Real):
            raise TypeError(f"{_where(source)}rate is a number, not {rate!r}")
        rate = float(rate)
    for value, name in ((window, "window"), (scaling, "scaling"), (detrend, "detrend")):
        if not isinstance(value, str):
            raise TypeError(f"{_where(source)}{name} is a str, not {value!r}")
    return _core.spectrum(source, _address(start, "start", source), _address(end, "end", source),
                          channel, segment, float(overlap), window, rate, scaling, detrend,
                          _threads(threads))


def summary(path, start=None, end=None, *, threads=None):
    """The overview of a recording, or of the range from start to end (addresses, as read()
    takes them), from one pass of the record loop, as a dict with the keys and values of
    sampledump-info --json (with --from start --to end for a range; its man page describes
    each): path (as os.fsdecode gives it); bytes (the file's, header included); records (the
    count of each tag's records by tag letter, and "stray" bytes); samples and timed_samples;
    cut_record (None, or the tag and offset of a record that the end of the file cuts short);
    first_time and last_time ("D/HH:MM:SS.ffff" as every program writes a time, None
    without one); days (a time of day more than 12 hours before the previous one starts the
    next); elapsed_seconds (from the first time line to the last, days counted in, as elapsed()
    gives the last timed row; None without one); channels (each channel's min, max and mean, None without samples);
    anomalies (the counts of step backs and gaps of the clock, and the first of them as
    events). A range's has from_sample and to_sample in place of bytes, records and
    cut_record. Raises as read() does. A regular file is read on `threads` threads (None: the
    cores there are), with the same figures as on one: a whole one in chunks, and a range from
    the chunk where the pass finds its start, read on from there.
    """
    figures = json.loads(_core.summary_json(path, _address(start, "start", path),
                                            _address(end, "end", path), _threads(threads)))
    figures["path"] = os.fsdecode(os.fspath(path))  # JSON writes a name that is not UTF-8 apart
    return figures


def _threads(threads):
    """The thread count a function takes: None for the cores there are, else a whole number
    from 1."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be a whole number from 1, not {threads!r}")
    return threads


def seconds(rows):
    """Seconds of day, float64, for an array of rows from read() or chunks().

    hour * 3600 + minute * 60 + second + subsecond / 10000 for timed rows, NaN for untimed
    rows. The result has the shape of `rows`.
    """
    return _core.seconds(_rows(rows))


def elapsed(rows):
    """Elapsed seconds, float64, of every row of a recording, from its first timed row.

    A timed row's time is its time of day (seconds() of it) on its day, less the first timed
    row's: the first timed row is 0. Days are counted as the recording's overview counts them:
    a time of day more than 12 hours before the previous timed row's starts the next day; a
    smaller step back stays on the same day, so the elapsed time goes back too. Untimed rows
    between two timed rows are spread evenly over the time between them: the k-th of n - 1
    untimed rows between timed rows at t0 and t1 gets t0 + k * (t1 - t0) / n. Rows before the
    first timed row and after the last one have no time to lie between: NaN, as every row of a
    recording with no timed row. `rows` is a one-dimensional array of rows from read(), or a
    whole recording's chunks concatenated; a chunk alone counts from its own first timed row.
    """
    return _core.elapsed(_rows(rows))


def between(rows, start, end):
    """A boolean mask of the rows whose elapsed time (see elapsed) lies from `start` to `end`,
    both included; rows without a time (NaN) are never in it.

    `start` and `end` are addresses, as locate() reads them, and None for no bound: an int N,
    or "N", is the elapsed time of sample N (row N - 1); "+S[.f]" is S elapsed seconds; a time
    "[D/]HH:MM[:SS[.f]]" is its place on the time line, day 1 being the first timed row's, and
    without D the first time the clock shows it from the first timed row on. A float is
    refused: seconds are written "+S". A recording whose clock steps back has rows of a span in
    more than one place: the mask has them all.
    """
    times = _core.elapsed(_rows(rows))
    low, high = (-np.inf if start is None else _core.address_elapsed(
        rows, times, _address(start, "start")),
                 np.inf if end is None else _core.address_elapsed(
        rows, times, _address(end, "end")))
    return (times >= low) & (times <= high)
