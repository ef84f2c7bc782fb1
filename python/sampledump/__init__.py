"""KM01 recordings as numpy arrays, decoded by sampledump's own record loop.

read(path) gives the whole recording, chunks(path, rows) the same rows in arrays of at most
`rows` rows, in constant memory; seconds(rows) the seconds of day of the timed rows. Each row
is one line that the sampledump tool prints, as numbers: see row_dtype.
"""

from ._core import ChunkIterator, __version__, chunks, read, row_dtype, seconds

__all__ = ["read", "chunks", "seconds", "row_dtype", "ChunkIterator"]
