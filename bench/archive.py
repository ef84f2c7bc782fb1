"""bench/python's dask rows: per recording, the count of rows and each channel's minimum,
maximum and mean, by a plain loop of sampledump.read in this process and by sampledump.dask on
a LocalCluster of two worker processes of one thread each, where the rows stay; interleaved
rounds, the results compared file by file.

    python3 bench/archive.py [--blocksize BYTES] ROUNDS RECORDING...

Without --blocksize, one partition per recording (an archive); with it, each recording is cut
into blocks of BYTES ("256MiB"), one partition each, whose figures are joined per recording.
Prints one line: the medians of the plain loop's seconds, of the read() calls within it, and
of dask's seconds.
"""

import argparse
import statistics
import sys
import time

import numpy as np
import pandas
from distributed import Client, LocalCluster

import sampledump
import sampledump.dask

CHANNELS = ("v0", "v1", "v2")


def partial(rows):
    """One partition's rows -> one row: the count, each channel's sum, minimum and maximum; no
    row for no rows (a block that the one before it runs through)."""
    row = {"count": len(rows)}
    for channel in CHANNELS:
        values = rows[channel].to_numpy()  # the plain loop's numpy reductions, on the column
        row |= {f"{channel}_sum": np.sum(values, dtype=np.int64),
                f"{channel}_min": np.min(values, initial=np.iinfo(values.dtype).max),
                f"{channel}_max": np.max(values, initial=np.iinfo(values.dtype).min)}
    return pandas.DataFrame(row, index=rows["path"].iloc[:1])


def plain(paths):
    """The figures, one file after another, in this process; and the seconds read() took."""
    table = {}
    reading = 0
    for path in paths:
        start = time.perf_counter()
        rows = sampledump.read(path)
        reading += time.perf_counter() - start
        table[path] = [len(rows)] + [f(rows[c]) for c in CHANNELS for f in (np.min, np.max,
                                                                              np.mean)]
    return table, reading


def on_dask(paths, blocksize):
    frame = sampledump.dask.read(paths, columns=["path", *CHANNELS], blocksize=blocksize)
    parts = frame.map_partitions(partial).compute().groupby(level=0, sort=False)
    figures = parts.sum()[["count"]]
    for channel in CHANNELS:
        figures[f"{channel}_min"] = parts[f"{channel}_min"].min()
        figures[f"{channel}_max"] = parts[f"{channel}_max"].max()
        figures[f"{channel}_mean"] = parts[f"{channel}_sum"].sum() / figures["count"]
    return figures[["count"] + [f"{c}_{f}" for c in CHANNELS for f in ("min", "max", "mean")]]


def same(table, frame):
    if list(frame.index.astype(str)) != list(table):
        return False
    return all(np.allclose(frame.loc[path].to_numpy(dtype=float), table[path], rtol=1e-12, atol=0)
               for path in table)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--blocksize")
    parser.add_argument("rounds", type=int)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("sampledump.dask"))
        plain_s, read_s, dask_s = [], [], []
        for _ in range(args.rounds):
            start = time.perf_counter()
            table, reading = plain(args.paths)
            plain_s.append(time.perf_counter() - start)
            read_s.append(reading)
            start = time.perf_counter()
            frame = on_dask(args.paths, args.blocksize)
            dask_s.append(time.perf_counter() - start)
            if not same(table, frame):
                sys.exit("bench/archive.py: FAILED: dask's figures differ from the plain loop's")
    print(statistics.median(plain_s), statistics.median(read_s), statistics.median(dask_s))


if __name__ == "__main__":
    main()
