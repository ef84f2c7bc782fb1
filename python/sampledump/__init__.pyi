"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop."""

import os
from collections.abc import Iterator
from typing import Any, Literal, Union, overload

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

# The fields of a row: timed (bool); hour, minute, second (uint8); subsecond (uint16);
# v0, v1, v2 (int16). 12 bytes.
row_dtype: np.dtype[np.void]

# The project's version, as pip's metadata gives it.
__version__: str

class ChunkIterator(Iterator[npt.NDArray[np.void]]):
    def __iter__(self) -> ChunkIterator: ...
    def __next__(self) -> npt.NDArray[np.void]: ...

def read(path: _Path) -> npt.NDArray[np.void]:
    """Decode a whole recording into a numpy structured array of row_dtype, one row per line
    that the sampledump tool prints. Raises FileNotFoundError or PermissionError ("PATH: Error
    opening"), ValueError ("PATH: Incorrect input file") or OSError ("PATH: Error reading")."""

@overload
def chunks(path: _Path, rows: int = 1000000, *, numbered: Literal[False] = False) -> ChunkIterator:
    """Iterate over a recording in arrays of at most `rows` rows, in constant memory; the
    arrays concatenated equal read(path)."""

@overload
def chunks(path: _Path, rows: int = 1000000, *,
           numbered: Literal[True]) -> Iterator[tuple[int, npt.NDArray[np.void]]]:
    """The same arrays as (first_row, array) pairs: first_row is the index in read(path) of
    the array's first row, counted from 0."""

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
    A time is elapsed seconds, or text: "HH:MM[:SS[.ffff]]", the first time the clock shows
    it from the first timed row on, or "DAY HH:MM[:SS[.ffff]]" on that day (the first is 0)."""
