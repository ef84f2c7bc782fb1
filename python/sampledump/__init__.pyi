"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop."""

import os
from collections.abc import Iterator, Sequence
from typing import Any, Literal, Optional, Union, overload

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
# An address: an int is a sample number, from 1; text is "N", "[D/]HH:MM[:SS[.f]]" or "+S[.f]".
# A float is refused: seconds are written "+S".
_Address = Union[int, str, None]

# The fields of a row: timed (bool); hour, minute, second (uint8); subsecond (uint16);
# v0, v1, v2 (int16). 12 bytes.
row_dtype: np.dtype[np.void]

# The fields of find()'s events, the keys of sampledump-find --json but for the path and the
# condition, which are the call's: channel, from_sample, to_sample, samples, from_time, to_time,
# peak, peak_sample; the times are bytes b"D/HH:MM:SS.ffff", b"" for none. 99 bytes.
event_dtype: np.dtype[np.void]

# The fields of find(clock=True)'s faults of the clock, the keys of sampledump-find --clock
# --json but for the path: clock (b"step_back" or b"gap"), sample, time, step_seconds.
fault_dtype: np.dtype[np.void]

# The project's version, as pip's metadata gives it.
__version__: str

class ChunkIterator(Iterator[npt.NDArray[np.void]]):
    def __iter__(self) -> ChunkIterator: ...
    def __next__(self) -> npt.NDArray[np.void]: ...

def read(path: _Path, start: _Address = None,
         end: _Address = None) -> npt.NDArray[np.void]:
    """Decode a recording, or the range from start to end (addresses, as locate() takes them),
    into a numpy structured array of row_dtype, one row per line that the sampledump tool
    prints. Raises an OSError subclass with errno and filename where the file cannot be opened
    or read, and ValueError ("PATH: Incorrect input file", or why an address does not
    resolve)."""

@overload
def chunks(path: _Path, rows: int = 1000000, start: _Address = None,
           end: _Address = None, *, numbered: Literal[False] = False) -> ChunkIterator:
    """Iterate over a recording, or a range of it, in arrays of at most `rows` rows, in
    constant memory; the arrays concatenated equal read(path, start, end)."""

@overload
def chunks(path: _Path, rows: int = 1000000, start: _Address = None,
           end: _Address = None, *,
           numbered: Literal[True]) -> Iterator[tuple[int, npt.NDArray[np.void]]]:
    """The same arrays as (first_row, array) pairs: first_row is the index in read(path) of
    the array's first row, counted from 0."""

def locate(source: Union[_Path, npt.NDArray[Any]], start: _Address = None,
           end: _Address = None) -> tuple[int, int]:
    """(first_row, stop_row): rows[first_row:stop_row] are the samples from start to end, both
    included. An address is an int or "N" (sample N, from 1), "[D/]HH:MM[:SS[.f]]" (a time of
    day on day D, the first timed sample's day being 1) or "+S[.f]" (seconds after the first
    timed sample; a float is refused); None is the first or the last sample. source is a path or an array of rows.
    Raises ValueError with the reason, after the path."""

def export(source: _Path, dest: _Path, format: Optional[str] = None, start: _Address = None,
           end: _Address = None, columns: Union[str, Sequence[str], None] = None,
           date: Optional[str] = None, envelope: Optional[int] = None, force: bool = False, *,
           compress: bool = False) -> None:
    """Write the range from start to end as CSV, TSV or HDF5, byte for byte what
    sampledump-export writes. An existing dest raises FileExistsError unless force=True; an
    address that does not resolve, a malformed date or column raises ValueError, with nothing
    written."""

def cut(source: _Path, dest: _Path, start: _Address = None, end: _Address = None, *,
        force: bool = False) -> dict[str, Any]:
    """Write the range from start to end as a recording of its own, as sampledump-cut writes
    it; returns from_sample, to_sample (from 1, both included), first_time and last_time
    ("D/HH:MM:SS.ffff" or None). A range needs a file, not a pipe. An existing dest raises
    FileExistsError unless force=True; an address that does not resolve raises ValueError,
    with nothing written."""

@overload
def find(source: _Path, channel: int, above: Optional[int] = None, below: Optional[int] = None,
         outside: Optional[tuple[int, int]] = None, hysteresis: int = 0, min_samples: int = 1,
         start: _Address = None, end: _Address = None, *,
         clock: Literal[False] = False) -> npt.NDArray[np.void]:
    """The runs of a channel (0 to 2) past one threshold (above=V, below=V or
    outside=(LO, HI)), with hysteresis and a least length, as sampledump-find finds them: an
    array of event_dtype, one event per line of sampledump-find --json."""

@overload
def find(source: _Path, channel: None = None, *, start: _Address = None, end: _Address = None,
         clock: Literal[True]) -> npt.NDArray[np.void]:
    """The clock's faults, as sampledump-find --clock gives them: an array of fault_dtype."""

@overload
def find(source: _Path, channel: int, above: Optional[int] = None, below: Optional[int] = None,
         outside: Optional[tuple[int, int]] = None, hysteresis: int = 0, min_samples: int = 1,
         start: _Address = None, end: _Address = None, *,
         clock: Literal[True]) -> tuple[npt.NDArray[np.void], npt.NDArray[np.void]]:
    """The runs and the clock's faults: (events, faults)."""

def summary(path: _Path, start: _Address = None, end: _Address = None) -> dict[str, Any]:
    """The overview of a recording, or of the range from start to end, from one pass, with
    the figures and keys of sampledump-info --json [--from start --to end]: path, bytes,
    records, samples, timed_samples, cut_record, first_time, last_time, days, elapsed_seconds,
    channels, anomalies (from_sample and to_sample in place of bytes, records and cut_record
    for a range). Raises as read() does."""

def seconds(rows: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    """Seconds of day (float64) of the timed rows, NaN for the untimed ones."""

def elapsed(rows: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    """Elapsed seconds (float64) of every row from the first timed row: a time of day more
    than 12 hours before the previous one is the next day; untimed rows lie evenly between
    the timed rows around them; rows before the first or after the last timed row are NaN."""

def between(rows: npt.NDArray[Any], start: _Address,
            end: _Address) -> npt.NDArray[np.bool_]:
    """A boolean mask of the rows whose elapsed time lies from start to end, both included.
    A bound is an address as locate() reads it: "[D/]HH:MM[:SS[.f]]" on the time line (day 1
    is the first timed row's), "+S[.f]" elapsed seconds, an int N or "N" the elapsed time of
    sample N; None is no bound."""


def spectrum(source: _Path, start: _Address = None, end: _Address = None,
             channel: Optional[int] = None, segment: int = 4096, overlap: float = 0.5,
             window: str = "hann", rate: Optional[float] = None, scaling: str = "density",
             detrend: str = "constant") -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64],
                                                 float]:
    """Welch's estimate of each channel's power spectral density: (frequencies, psd, rate)."""
