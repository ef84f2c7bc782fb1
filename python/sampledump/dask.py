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

from . import _core

__all__ = ["read", "COLUMNS"]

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
    found = [os.path.abspath(path) for path in _expand(paths)]
    if columns is None:
        columns = COLUMNS
    unknown = set(columns) - set(COLUMNS)
    if unknown:
        raise ValueError(f"no such columns: {sorted(unknown)}; there are {list(COLUMNS)}")
    categories = pandas.CategoricalDtype(list(dict.fromkeys(found)))
    reader = _Recording(categories, [name for name in COLUMNS if name in columns])
    return dask.dataframe.from_map(reader, found, meta=reader.meta(),
                                   label="sampledump-read", enforce_metadata=False)
