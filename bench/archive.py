"""bench/python's archive row: per recording, the count of rows and each channel's minimum,
maximum and mean, by a plain loop of sampledump.read in this process and by sampledump.dask on
a LocalCluster of two worker processes, where the rows stay; interleaved rounds, the results
compared file by file.

    python3 bench/archive.py ROUNDS RECORDING...

Prints one line: the medians of the plain loop's and dask's seconds.
"""

import statistics
import sys
import time

import numpy as np
import pandas
from distributed import Client, LocalCluster

import sampledump
import sampledump.dask

CHANNELS = ("v0", "v1", "v2")


def figures(rows):
    """One recording's rows -> one row: the count, each channel's minimum, maximum and mean."""
    row = {"count": len(rows)}
    for channel in CHANNELS:
        values = rows[channel].to_numpy()  # the plain loop's numpy reductions, on the column
        row |= {f"{channel}_min": np.min(values), f"{channel}_max": np.max(values),
                f"{channel}_mean": np.mean(values)}
    return pandas.DataFrame(row, index=rows["path"].iloc[:1])


def plain(paths):
    """The same figures, one file after another, in this process."""
    table = {}
    for path in paths:
        rows = sampledump.read(path)
        table[path] = [len(rows)] + [f(rows[c]) for c in CHANNELS for f in (np.min, np.max,
                                                                              np.mean)]
    return table


def on_dask(paths):
    archive = sampledump.dask.read(paths, columns=["path", *CHANNELS])
    return archive.map_partitions(figures).compute()


def same(table, frame):
    if list(frame.index.astype(str)) != list(table):
        return False
    return all(np.allclose(frame.loc[path].to_numpy(dtype=float), table[path], rtol=1e-12, atol=0)
               for path in table)


def main():
    rounds = int(sys.argv[1])
    paths = sys.argv[2:]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("sampledump.dask"))
        plain_s, dask_s = [], []
        for _ in range(rounds):
            start = time.perf_counter()
            table = plain(paths)
            plain_s.append(time.perf_counter() - start)
            start = time.perf_counter()
            frame = on_dask(paths)
            dask_s.append(time.perf_counter() - start)
            if not same(table, frame):
                sys.exit("bench/archive.py: FAILED: dask's figures differ from the plain loop's")
    print(statistics.median(plain_s), statistics.median(dask_s))


if __name__ == "__main__":
    main()
