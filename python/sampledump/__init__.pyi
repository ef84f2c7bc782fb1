"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop."""

import os
from collections.abc import Iterator
from typing import Any, Literal, Optional, Union, overload

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

# The fields of a row: timed (bool); hour, minute, second (uint8); subsecond (uint16);
# v0, v1, v2 (int16). 12 bytes.
row_dtype: np.dtype[np.void]

# The fields of find()'s events, the keys of sampledump-find --json: path, channel,
# condition, from_sample, to_sample, samples, from_time, to_time, peak, peak_sample; the
# times are text "D/HH:MM:SS.ffff" or None.
event_dtype: np.dtype[np.void]

# The project's version, as pip's metadata gives it.
__version__: str

class ChunkIterator(Iterator[npt.NDArray[np.void]]):
    def __iter__(self) -> ChunkIterator: ...
    def __next__(self) -> npt.NDArray[np.void]: ...

def read(path: _Path, start: Optional[str] = None,
         end: Optional[str] = None) -> npt.NDArray[np.void]:
    """Decode a recording, or the range from start to end (addresses, as locate() takes them),
    into a numpy structured array of row_dtype, one row per line that the sampledump tool
    prints. Raises FileNotFoundError or PermissionError ("PATH: Error opening"), ValueError
    ("PATH: Incorrect input file", or why an address does not resolve) or OSError ("PATH:
    Error reading")."""

@overload
def chunks(path: _Path, rows: int = 1000000, start: Optional[str] = None,
           end: Optional[str] = None, *, numbered: Literal[False] = False) -> ChunkIterator:
    """Iterate over a recording, or a range of it, in arrays of at most `rows` rows, in
    constant memory; the arrays concatenated equal read(path, start, end)."""

@overload
def chunks(path: _Path, rows: int = 1000000, start: Optional[str] = None,
           end: Optional[str] = None, *,
           numbered: Literal[True]) -> Iterator[tuple[int, npt.NDArray[np.void]]]:
    """The same arrays as (first_row, array) pairs: first_row is the index in read(path) of
    the array's first row, counted from 0."""

def locate(source: Union[_Path, npt.NDArray[Any]], start: Optional[str] = None,
           end: Optional[str] = None) -> tuple[int, int]:
    """(first_row, stop_row): rows[first_row:stop_row] are the samples from start to end, both
    included. An address is "N" (sample N, from 1), "[D/]HH:MM[:SS[.f]]" (a time of day on day
    D, the first timed sample's day being 1) or "+S[.f]" (seconds after the first timed
    sample); None is the first or the last sample. source is a path or an array of rows.
    Raises ValueError with the reason, after the path."""

def cut(source: _Path, dest: _Path, start: Optional[str] = None, end: Optional[str] = None, *,
        force: bool = False) -> dict[str, Any]:
    """Write the range from start to end as a recording of its own, as sampledump-cut writes
    it; returns from_sample, to_sample (from 1, both included), first_time and last_time
    ("D/HH:MM:SS.ffff" or None). A range needs a file, not a pipe. An existing dest raises
    FileExistsError unless force=True; an address that does not resolve raises ValueError,
    with nothing written."""

def find(source: _Path, channel: int, above: Optional[int] = None, below: Optional[int] = None,
         outside: Optional[tuple[int, int]] = None, hysteresis: int = 0,
         min_samples: int = 1) -> npt.NDArray[np.void]:
    """The runs of a channel (0 to 2) past one threshold (above=V, below=V or
    outside=(LO, HI)), with hysteresis and a least length, as sampledump-find finds them: an
    array of event_dtype, one event per line of sampledump-find --json."""

def summary(path: _Path) -> dict[str, Any]:
    """The overview of a recording, from one pass, with the figures and keys of
    sampledump-info --json: path, bytes, records, samples, timed_samples, cut_record,
    first_time, last_time, days, elapsed_seconds, channels, anomalies. Raises as read() does."""

def seconds(rows: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    """Seconds of day (float64) of the timed rows, NaN for the untimed ones."""

def elapsed(rows: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    """Elapsed seconds (float64) of every row from the first timed row: a time of day more
    than 12 hours before the previous one is the next day; untimed rows lie evenly between
    the timed rows around them; rows before the first or after the last timed row are NaN."""

def between(rows: npt.NDArray[Any], start: Union[float, str],
            end: Union[float, str]) -> npt.NDArray[np.bool_]:
    """A boolean mask of the rows whose elapsed time lies from start to end, both included.
    A bound is elapsed seconds, or an address as locate() reads it: "[D/]HH:MM[:SS[.f]]" on
    the time line (day 1 is the first timed row's), "+S[.f]" elapsed seconds, "N" the
    elapsed time of sample N."""
