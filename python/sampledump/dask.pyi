"""Recordings as one dask DataFrame: one partition per recording, or per block of bytes."""

import os
from collections.abc import Iterable
from typing import Optional, Union

import dask.dataframe
import dask.delayed

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Paths = Union[_Path, Iterable[_Path]]

# read()'s columns: the fields of sampledump.row_dtype, "elapsed" and "path".
COLUMNS: tuple[str, ...]
# find()'s columns: the keys of sampledump-find --json.
EVENT_COLUMNS: tuple[str, ...]

def read(paths: _Paths, columns: Optional[Iterable[str]] = None,
         blocksize: Union[int, str, None] = None) -> dask.dataframe.DataFrame:
    """A dask DataFrame of recordings, indexed by each file's row numbers from 0 ("row"): one
    partition per file, or with `blocksize` (bytes, an int or text such as "256MiB") one per
    block of that many bytes of each file, together row for row what read(path) gives, the
    elapsed seconds and row numbers included. Raises FileNotFoundError for a pattern that
    matches no file, ValueError for unknown columns or a block size that is no positive number
    of bytes; a file that cannot be read raises when its partition is computed."""
    ...

def find(paths: _Paths, channel: int, above: Optional[int] = None, below: Optional[int] = None,
         outside: Optional[tuple[int, int]] = None, hysteresis: int = 0, min_samples: int = 1,
         start: Union[int, str, None] = None,
         end: Union[int, str, None] = None,
         blocksize: Union[int, str, None] = None) -> dask.dataframe.DataFrame:
    """The events of recordings, one partition per file: sampledump.find of each, with the
    columns EVENT_COLUMNS, numbered from 0 per file as the index "event". With `blocksize`
    (bytes, as read() takes it) each file's events are found by a task per block of that many
    bytes, one partition per block, their states folded in order: the same events, numbered
    alike; no range is taken then."""
    ...

def summary(path: _Path, blocksize: Union[int, str, None] = None) -> dask.delayed.Delayed:
    """sampledump.summary(path) as a dask Delayed, computed as one task, or with `blocksize`
    (bytes, as read() takes it) from one task per block of that many bytes and a last task that
    folds their parts in order: the same dict, figure for figure, its "path" made absolute.
    Raises ValueError for a block size that is no positive number of bytes; a file that cannot
    be read raises when the result is computed."""
    ...
