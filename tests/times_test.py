"""The time's one text: on the clock fixture of the table of addresses, every program prints the
same string for the same timed sample, D/HH:MM:SS.ffff with five sub-second digits where its
line prints them, and every time printed, a sample's or a place in a message, is taken back as
an address, a sample's time resolving to the first sample that prints it.

  times_test.py SAMPLEDUMP_INFO SAMPLEDUMP_FIND SAMPLEDUMP_CUT SAMPLEDUMP_PLOT|- ADDRESS_TABLE

SAMPLEDUMP_PLOT is "-" where gnuplot is missing: the plot's title and axis are then not read.
"""

import json
import os
import re
import sys
import tempfile

from cli_check import check, run, status

info, find, cut, plot, table = sys.argv[1:]
folder = os.path.join(os.path.dirname(table), "addresses")
clock = os.path.join(folder, "clock.km01")
TIME = re.compile(r"\b\d+/\d+:\d\d:\d\d\.\d{4,5}\b")


def info_json(*args):
    return json.loads(run(info, "--json", *args, clock).stdout)


# Each timed sample's time as info gives it for a range of that sample alone; the untimed
# samples (the even ones) have none.
times = {}
for n in range(1, 121):
    report = info_json("--from", str(n), "--to", str(n))
    if report["timed_samples"]:
        check(report["first_time"] == report["last_time"], f"sample {n}: one time {report}")
        times[n] = report["first_time"]
check(sorted(times) == list(range(1, 121, 2)), f"the timed samples: {sorted(times)}")
check(times[109] == "2/00:05:14.60000" and times[21] == "2/00:00:00.0000",
      f"a tick past 65535 and the first sample of day 2: {times[109]}, {times[21]}")

with tempfile.TemporaryDirectory() as tmp:
    for n, want in times.items():
        between = ["--from", str(n), "--to", str(n)]
        said = {}
        text = run(info, *between, clock).stdout.decode()
        said["info"] = re.search(r"time +(\S+) to (\S+);", text).groups()
        runs = run(find, "--channel", "0", "--above", "0", "--json", *between, clock)
        event = json.loads(runs.stdout.splitlines()[0])
        said["find --json"] = (event["from_time"], event["to_time"])
        row = run(find, "--channel", "0", "--above", "0", *between, clock).stdout.decode()
        said["find"] = tuple(row.splitlines()[2].split()[3:5])
        piece = run(cut, "-f", *between, clock, "-o", os.path.join(tmp, "piece.km01"))
        said["cut"] = re.search(r", (\S+) to (\S+) ->", piece.stderr.decode()).groups()
        if plot != "-":
            svg = os.path.join(tmp, "chart.svg")
            plotted = run(plot, "-f", *between, "--size", "800x600", clock, svg)
            check(plotted.returncode == 0, f"plot {between}: {plotted.stderr.decode()}")
            with open(svg) as f:
                chart = f.read()
            said["plot"] = (re.search(r"1 timed, (\S+) to", chart).group(1),
                            re.search(r"seconds after (\S+?)<", chart).group(1))
        check(all(pair == (want, want) for pair in said.values()),
              f"sample {n}: {want} in every program: {said}")

    # The clock's faults: the same times in info's text and JSON and in find's, each its
    # sample's.
    faults = [(e["sample"], e["time"]) for e in info_json()["anomalies"]["events"]]
    listed = [(json.loads(line)["sample"], json.loads(line)["time"])
              for line in run(find, "--clock", "--json", clock).stdout.splitlines()]
    lines = re.findall(r" to (\S+) at sample (\d+)", run(info, clock).stdout.decode())
    check(faults == listed == [(int(n), t) for t, n in lines] == [(41, times[41]), (81, times[81])],
          f"the faults' times: {faults}, {listed}, {lines}")

# Every sample's time, as a start, resolves to the first sample that prints it: itself, or the
# sample before a step back whose time the clock shows again after it.
for n, text in times.items():
    report = info_json("--from", text)
    first = min(k for k, t in times.items() if t == text)
    check(report.get("from_sample") == first,
          f"--from {text}: sample {report.get('from_sample')}, the first to print it {first}")
check(min(k for k, t in times.items() if t == times[81]) == 73, "the step back shows a time twice")

# Every place a message or a note prints is an address (a malformed one's message shows the
# text given).
with open(table) as f:
    rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
places = set()
for recording, start, end, first, last, _ in rows:
    if last == "malformed":
        continue
    args = (["--from", start] if start != "-" else []) + (["--to", end] if end != "-" else [])
    places.update(TIME.findall(run(info, *args, os.path.join(folder, recording)).stderr.decode()))
check(len(places) >= 4, f"places in the messages: {sorted(places)}")
for place in sorted(places):
    result = run(info, "--json", "--from", place, clock)
    check(result.returncode != 2, f"the place {place} is an address: {result.stderr.decode().strip()}")

sys.exit(status())
