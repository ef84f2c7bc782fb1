"""bench/python's dask summary and find rows: one recording's summary() and find() in one
process on one thread, against sampledump.dask.summary and sampledump.dask.find of its blocks
on a LocalCluster of two worker processes of one thread each; interleaved rounds, the results
compared.

    python3 bench/summary_blocks.py BLOCKSIZE ROUNDS RECORDING

Prints one line: the medians of summary()'s seconds, of dask's summary, of find()'s and of
dask's find.
"""

import statistics
import sys
import time

from distributed import Client, LocalCluster

import sampledump
import sampledump.dask

QUERY = dict(channel=0, above=20, hysteresis=2)


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def main():
    blocksize, rounds, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("sampledump.dask"))
        seconds = [[], [], [], []]
        for _ in range(rounds):
            one_s, one = timed(lambda: sampledump.summary(path, threads=1))
            dask_s, got = timed(
                lambda: sampledump.dask.summary(path, blocksize=blocksize).compute())
            find_s, runs = timed(lambda: sampledump.find(path, **QUERY, threads=1))
            dask_find_s, events = timed(
                lambda: sampledump.dask.find(path, **QUERY, blocksize=blocksize).compute())
            if got != one or len(events) != len(runs) or \
                    list(events["from_sample"]) != list(runs["from_sample"]):
                sys.exit("bench/summary_blocks.py: FAILED: dask's results differ from one run's")
            for kept, value in zip(seconds, (one_s, dask_s, find_s, dask_find_s)):
                kept.append(value)
    print(*(statistics.median(kept) for kept in seconds))


if __name__ == "__main__":
    main()
