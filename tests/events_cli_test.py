"""Checks sampledump-find end to end against sampledump's own lines.

  events_cli_test.py SAMPLEDUMP_FIND SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO VERSION ADDRESS_TABLE

- Its --json runs, parsed, equal those a plain model finds in sampledump's lines, times and days
  included, for a table of conditions on recordings of several profiles; --clock's faults
  equal the clock rule's, worked out here in the same double-precision arithmetic.
- The table and the counts; several files with bad ones among them; the usage errors.
- --from/--to on every row of the table of addresses: the runs of the range's samples alone, a
  run cut at each end, and its clock faults counted as sampledump-info counts them; each
  error's message and status, with nothing written.
- --format csv holds every field of the JSON lines, runs and faults in one table; --format
  annotations gives each event an onset that is sampledump-export's elapsed at the timed sample
  the JSON's time names, and leaves out, with a note, the events before the range's first timed
  sample.
"""

import csv
import io

import json
import os
import subprocess
import sys
import tempfile

from cli_check import check, run, status
DAY = 86400 * 10000  # in ten-thousandths of a second


def units(text):
    """A printed time in ten-thousandths of a second, its digits after the point as such."""
    clock, fraction = text.split(".")
    h, m, s = (int(x) for x in clock.split(":"))
    return ((h * 60 + m) * 60 + s) * 10000 + int(fraction)


def samples_of(sampledump, path):
    """Each sample as (time or None, [v0, v1, v2]), from sampledump's lines."""
    out = run(sampledump, path).stdout.decode()
    return [(None if f[0] == "::" else f[0], [int(v) for v in f[1:4]])
            for f in (line.split("\t") for line in out.splitlines())]


def clock_of(samples):
    """Each sample's latest time with its day ("D/HH:MM:SS.ffff" or None), and the clock's faults
    as (sample, kind, step in units), by the day, step back and gap rules."""
    latest, faults = [], []
    first = last = last_sample = None
    next_days = steady = 0
    usual = 0.0
    current = None
    for n, (time, _) in enumerate(samples, 1):
        if time is not None:
            t = units(time)
            if first is None:
                first = t
            else:
                step = t - last
                next_day = -step > DAY // 2
                if next_day:
                    step += DAY
                    next_days += 1
                kind = None
                if step < 0:
                    kind = None if next_day else "step_back"
                elif steady and step > 10000 and float(step) > 8.0 * usual * float(n - last_sample):
                    kind = "gap"
                if kind:
                    faults.append((n, kind, step))
                elif step >= 0:
                    per_sample = float(step) / float(n - last_sample)
                    usual = per_sample if steady == 0 else usual + (per_sample - usual) / 8.0
                    steady += 1
            last, last_sample = t, n
            current = f"{next_days + 1 + t // DAY}/{time}"
        latest.append(current)
    return latest, faults


def model_runs(samples, latest, channel, starts, keeps, extremity, least, first=1, last=None):
    """The runs among samples first to last (1-based, both included), as if they were all."""
    runs, run = [], None
    last = len(samples) if last is None else last
    for n, (_, values) in enumerate(samples[first - 1:last], first):
        v = values[channel]
        if run and keeps(v):
            if extremity(v) > extremity(run["peak"]):
                run["peak"], run["peak_sample"] = v, n
            continue
        if run:
            run.update(to_sample=n - 1, samples=n - run["from_sample"], to_time=latest[n - 2])
            if run["samples"] >= least:
                runs.append(run)
            run = None
        if starts(v):
            run = {"from_sample": n, "from_time": latest[n - 1], "peak": v, "peak_sample": n}
    if run:
        n = last
        run.update(to_sample=n, samples=n - run["from_sample"] + 1, to_time=latest[n - 1])
        if run["samples"] >= least:
            runs.append(run)
    return runs


CONDITIONS = [  # arguments, condition text, starts, keeps, extremity, least samples
    (["--channel", "0", "--above", "20"], "above 20",
     lambda v: v > 20, lambda v: v > 20, lambda v: v, 1),
    (["--channel", "1", "--below", "-30", "--hysteresis", "12", "--min-samples", "3"], "below -30",
     lambda v: v < -30, lambda v: v < -18, lambda v: -v, 3),
    (["--channel", "2", "--outside=-40:40", "--hysteresis=10"], "outside -40:40",
     lambda v: v < -40 or v > 40, lambda v: v < -30 or v > 30,
     lambda v: -40 - v if v < -40 else v - 40, 1),
]


def check_runs(find, sampledump, name, path):
    samples = samples_of(sampledump, path)
    latest, faults = clock_of(samples)
    for args, condition, starts, keeps, extremity, least in CONDITIONS:
        channel = int(args[1])
        want = [dict(path=path, channel=channel, condition=condition, **r)
                for r in model_runs(samples, latest, channel, starts, keeps, extremity, least)]
        result = run(find, *args, "--json", path)
        got = [json.loads(line) for line in result.stdout.decode().splitlines()]
        keys = ["path", "channel", "condition", "from_sample", "to_sample", "samples", "from_time",
                "to_time", "peak", "peak_sample"]
        check(result.returncode == 0 and all(list(e) == keys for e in got),
              f"{name} {condition}: status {result.returncode}, the keys in order")
        check(got == [{k: e[k] for k in keys} for e in want],
              f"{name} {condition}: {len(got)} runs as the model's {len(want)}"
              + ("" if got == want else f"; first: {got[:1]} vs {want[:1]}"))
        # The table holds the same runs, a row each between its heading and its total.
        rows = run(find, *args, path).stdout.decode().splitlines()[2:-1]
        table = [[str(e[k]) if e[k] is not None else "-" for k in keys[3:]] for e in got]
        check([row.split() for row in rows] == table, f"{name} {condition}: the table's rows")
        counted = run(find, *args, "--count", "--json", path)
        check(json.loads(counted.stdout) == {"path": path, "runs": len(want)},
              f"{name} {condition}: --count")
    # An end by sample number is known only when it is reached: the events before it, more than
    # the program keeps in memory, are held meanwhile and then written as they are.
    args, condition, starts, keeps, extremity, least = CONDITIONS[0]
    last = len(samples) - 1
    want = [dict(path=path, channel=0, condition=condition, **r)
            for r in model_runs(samples, latest, 0, starts, keeps, extremity, least, 1, last)]
    result = run(find, *args, "--json", "--to", str(last), path)
    got = [json.loads(line) for line in result.stdout.decode().splitlines()]
    check(result.returncode == 0 and got == want,
          f"{name} --to {last}: {len(got)} runs as the model's {len(want)}, "
          f"{len(result.stdout)} bytes held until the end was known")
    result = run(find, "--clock", "--json", path)
    got = [(e["sample"], e["kind"], round(e["step_seconds"] * 10000)) for e in
           (json.loads(line) for line in result.stdout.decode().splitlines())]
    check(got == faults, f"{name}: {len(got)} clock faults as the rule's {len(faults)}")


CSV_KEYS = ["path", "kind", "channel", "condition", "from_sample", "to_sample", "samples",
            "from_time", "to_time", "peak", "peak_sample", "sample", "time", "step_seconds"]


def json_events(find, args, path):
    """The --json lines, each value as its text in the JSON (strings unquoted, null as "")."""
    result = run(find, *args, "--json", path)
    text = lambda v: "" if v is None else str(v)
    return [{k: text(v) for k, v in json.loads(line, parse_float=str, parse_int=str).items()}
            for line in result.stdout.decode().splitlines()]


def csv_rows(data, name):
    """The rows of an RFC 4180 table, after checking that every line ends in CR LF."""
    text = data.decode()
    check(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), f"{name}: CR LF line ends")
    return list(csv.reader(io.StringIO(text, newline="")))


def check_tables(find, export, name, path, args, ranges):
    """--format csv and annotations against --json, and the onsets against sampledump-export's
    elapsed, for a condition with --clock, over the whole recording and each range."""
    for extent in ranges:
        label = f"{name} {' '.join(extent) or 'whole'}"
        events = json_events(find, [*args, *extent], path)
        result = run(find, *args, *extent, "--format", "csv", path)
        rows = csv_rows(result.stdout, label)
        want = [{"kind": "run", **e} if "kind" not in e else e for e in events]
        check(result.returncode == 0 and rows[0] == CSV_KEYS and
              [dict(zip(CSV_KEYS, r)) for r in rows[1:]] == [{k: e.get(k, "") for k in CSV_KEYS} for e in want],
              f"{label}: the CSV's {len(rows) - 1} rows are the JSON's {len(events)} events")
        # The export's elapsed seconds, from the range's first timed sample, at each timed sample,
        # and for each sample the latest timed sample at or before it in the range.
        exported = csv_rows(run(export, *extent, "--columns", "sample,timed,elapsed", path, "-o", "-").stdout,
                            label)[1:]
        latest, elapsed = {}, {}
        for sample, timed, seconds in exported:
            if timed == "1":
                elapsed[int(sample)] = seconds
            latest[int(sample)] = latest.get(int(sample) - 1) if timed == "0" else int(sample)
        result = run(find, *args, *extent, "--format", "annotations", path)
        rows = csv_rows(result.stdout, label)
        want, left_out = [], 0
        for e in events:
            start = int(e.get("from_sample") or e["sample"])
            if latest.get(start) is None:
                left_out += 1
                continue
            onset = elapsed[latest[start]]
            if "kind" in e:
                want.append([onset, 0.0, e["kind"]])
            else:
                units = round(float(elapsed[latest[int(e["to_sample"])]]) * 10000) - round(float(onset) * 10000)
                want.append([onset, max(units, 0) / 10000, f"channel {e['channel']} {e['condition']}"])
        got = [[o, float(d), what] for o, d, what in rows[1:]]
        note = f"note: {left_out} event{'s' if left_out != 1 else ''} before the first timed sample"
        check(result.returncode == 0 and rows[0] == ["onset", "duration", "description"] and got == want
              and (note in result.stderr.decode()) == (left_out > 0),
              f"{label}: {len(got)} annotations, {left_out} left out, as the JSON and the export say"
              + ("" if got == want else f"; first: {got[:2]} vs {want[:2]}"))


def check_address_table(find, sampledump, info, table):
    """Every row of the table of addresses, through --from/--to."""
    folder = os.path.join(os.path.dirname(table), "addresses")
    with open(table) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    check(len(rows) > 30, f"the table of addresses: {len(rows)} rows")
    condition_args, condition, starts, keeps, extremity, least = CONDITIONS[2]
    for recording, start, end, first, last, says in rows:
        path = os.path.join(folder, recording)
        args = (["--from", start] if start != "-" else []) + (["--to", end] if end != "-" else [])
        name = f"{recording} {' '.join(args)}"
        every = run(find, "--channel", "0", "--above", "-300", "--json", *args, path)
        err = every.stderr.decode()
        if first == "error":
            status = 2 if last == "malformed" else 1
            check(every.returncode == status and every.stdout == b"" and says in err,
                  f"{name}: status {every.returncode}, nothing printed, says {says!r}: {err.strip()!r}")
            table_run = run(find, "--clock", "--channel", "1", "--below", "300", *args, path)
            check(table_run.returncode == status and table_run.stdout == b"",
                  f"{name}: the table and the clock print nothing either")
            continue
        if not check(every.returncode == 0 and
                     (f"sampledump-find: {path}: note: " in err and says in err if says != "-" else err == ""),
                     f"{name}: status {every.returncode}, standard error {err.strip()!r}"):
            continue
        # Every sample is past -300: one run, the range itself.
        got = [(e["from_sample"], e["to_sample"]) for e in map(json.loads, every.stdout.decode().splitlines())]
        check(got == [(int(first), int(last))], f"{name}: the run of every sample is the range: {got}")
        samples = samples_of(sampledump, path)
        latest, _ = clock_of(samples)
        want = [dict(path=path, channel=2, condition=condition, **r) for r in
                model_runs(samples, latest, 2, starts, keeps, extremity, least, int(first), int(last))]
        result = run(find, *condition_args, "--json", *args, path)
        got = [json.loads(line) for line in result.stdout.decode().splitlines()]
        check(result.returncode == 0 and got == want,
              f"{name}: {condition}, {len(got)} runs as the model's {len(want)}")
        counted = json.loads(run(find, "--clock", "--count", "--json", *args, path).stdout)
        anomalies = json.loads(run(info, "--json", *args, path).stdout)["anomalies"]
        check((counted["from_sample"], counted["to_sample"], counted["step_backs"], counted["gaps"]) ==
              (int(first), int(last), anomalies["step_backs"], anomalies["gaps"]),
              f"{name}: the clock's faults as sampledump-info counts them: {counted}")


def main(argv):
    find, sampledump, generate, demo, version, table = argv[1:7]
    info = os.path.join(os.path.dirname(find), "sampledump-info")
    with tempfile.TemporaryDirectory(prefix="find-test.") as tmp:
        recordings = [("demo", demo)]
        for profile, size in (("mix", "300K"), ("faulty", "100K"), ("realistic", "3M")):
            path = os.path.join(tmp, profile + ".km01")
            subprocess.run([generate, "--profile", profile, "--seed", "3", "--size", size, path],
                           check=True)
            recordings.append((profile, path))
        for name, path in recordings:
            check_runs(find, sampledump, name, path)
        export = os.path.join(os.path.dirname(find), "sampledump-export")
        fixtures = os.path.join(os.path.dirname(table), "addresses")
        clock_args = ["--channel", "0", "--outside=-40:40", "--clock"]
        for name, path in recordings[1:]:
            check_tables(find, export, name, path, clock_args,
                         [[], ["--from", "1000", "--to", "5000"], ["--from", "+2"]])
        for name, extents in (
                ("clock.km01", [[], ["--from", "5"], ["--from", "2/00:00", "--to", "2/00:00:01.5"],
                                ["--from", "2/00:05:14.2", "--to", "2/00:05:20"]]),
                ("untimed_start.km01", [[], ["--from", "3", "--to", "12:00"]]),
                ("untimed.km01", [[]])):
            check_tables(find, export, name, os.path.join(fixtures, name),
                         ["--channel", "1", "--above", "-300", "--clock"], extents)
            check_tables(find, export, name, os.path.join(fixtures, name), clock_args, extents)

        # CSV of several files: one header, the path a field, quoted where it must be; --count.
        odd = os.path.join(tmp, 'a,"b".km01')
        with open(demo, "rb") as f, open(odd, "wb") as g:
            g.write(f.read())
        result = run(find, "--channel", "0", "--above", "70", "--format", "csv", "--", demo, odd)
        rows = csv_rows(result.stdout, "two files")
        check(rows.count(CSV_KEYS) == 1 and [r[0] for r in rows[1:]] == [demo] * 3 + [odd] * 3,
              f"two files: one header, each row's path: {[r[0] for r in rows]}")
        result = run(find, "--channel", "0", "--above", "70", "--clock", "--count", "--format", "csv",
                     "--from", "2", demo, odd)
        check(csv_rows(result.stdout, "--count") ==
              [["path", "from_sample", "to_sample", "runs", "step_backs", "gaps"],
               [demo, "2", "70", "3", "0", "0"], [odd, "2", "70", "3", "0", "0"]],
              f"--count --format csv: {result.stdout!r}")

        # The table.
        text = run(find, "--channel", "0", "--above", "70", demo).stdout.decode().splitlines()
        check(text[0] == f"{demo}: channel 0 above 70" and text[1].split() ==
              ["from", "sample", "to", "sample", "samples", "from", "time", "to", "time", "peak",
               "peak", "sample"]
              and text[2].split() == ["1", "26", "26", "-", "1/17:20:05.6038", "79", "3"]
              and text[-1] == "  3 runs", f"the demo's table: {text}")
        text = run(find, "--clock", "--count", recordings[-1][1]).stdout.decode()
        check(text.endswith("the clock\n  1 step back, 1 gap\n"), f"--clock --count: {text!r}")

        # Bad files among good ones: a message each, the others still reported; status 1.
        missing = os.path.join(tmp, "missing.km01")
        not_recording = os.path.join(tmp, "hello.txt")
        with open(not_recording, "w") as f:
            f.write("hello, world\n")
        result = run(find, "--channel", "0", "--above", "70", "--count", "--json", demo, missing,
                     not_recording, tmp, demo)
        check(result.returncode == 1 and [json.loads(l)["runs"] for l in
                                          result.stdout.decode().splitlines()] == [3, 3],
              f"bad files: status {result.returncode}, the good ones reported")
        check(result.stderr.decode().splitlines() == [
            f"sampledump-find: {missing}: cannot open: No such file or directory",
            f"sampledump-find: {not_recording}: not a recording: no KM01 header",
            f"sampledump-find: {tmp}: read error: Is a directory"], "bad files: one message each")
        result = run(find, "--channel", "0", "--above", "70", not_recording, demo)
        check(result.stdout.decode().startswith(f"{demo}: channel 0"),
              "a file that is no recording prints nothing before the next one's table")

        # A full disk: the write's own error, whether the table was written beside the reading
        # (a whole file) or by it (a range); status 1.
        if os.access("/dev/full", os.W_OK):
            for args in ([], ["--from", "2"]):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([find, "--channel", "0", "--above", "0", *args,
                                             recordings[-1][1]], stdout=full, stderr=subprocess.PIPE)
                check(result.returncode == 1 and result.stderr.decode() ==
                      "sampledump-find: write error: No space left on device\n",
                      f"/dev/full {args}: status {result.returncode}, {result.stderr!r}")

        check_address_table(find, sampledump, info, table)
        # A range that turns out to be none at the end of the file prints nothing of its events,
        # and the next file's table starts without a blank line.
        clock = os.path.join(os.path.dirname(table), "addresses", "clock.km01")
        result = run(find, "--channel", "0", "--above", "-300", "--to", "100", demo, clock)
        check(result.returncode == 1 and result.stdout.decode().startswith(f"{clock}: channel 0 above -300\n")
              and "sample 100 is past the last sample" in result.stderr.decode(),
              f"a refused range prints nothing: {result.stdout[:60]!r}")
        result = run(find, "--clock", "--format", "csv", "--to", "100", demo, clock)
        rows = csv_rows(result.stdout, "a refused range in CSV")
        check(result.returncode == 1 and rows[0] == CSV_KEYS and rows[1:] and
              all(r[0] == clock for r in rows[1:]), f"a refused range in CSV, then one header: {rows[:2]}")

    # The options.
    result = run(find, "--version")
    check(result.stdout.decode() == f"sampledump-find {version}\n", f"--version: {result.stdout!r}")
    result = run(find, "--help")
    check(result.returncode == 0 and b"--hysteresis" in result.stdout and b"--from A" in result.stdout
          and b"[D/]HH:MM[:SS[.f]]" in result.stdout
          and result.stdout.endswith(b"man sampledump-addresses tells the rest.\n"),
          "--help, ending with the grammar of addresses")
    for args, what in (
            ([demo], "nothing to find"),
            (["--above", "5", demo], "a condition needs --channel"),
            (["--channel", "1", demo], "--channel needs a condition"),
            (["--channel", "3", "--above", "5", demo], "--channel takes 0, 1 or 2"),
            (["--channel", "0", "--above", "5", "--below", "1", demo], "one condition only"),
            (["--channel", "0", "--above", "x", demo], "--above takes a whole number"),
            (["--channel", "0", "--outside", "5:1", demo], "--outside takes LO:HI"),
            (["--channel", "0", "--outside", "5", demo], "--outside takes LO:HI"),
            (["--channel", "0", "--above", "5", "--hysteresis", "-1", demo], "--hysteresis takes"),
            (["--channel", "0", "--above", "5", "--min-samples", "0", demo], "--min-samples takes"),
            (["--channel", "0", "--above", "5"], "no file given"),
            (["--clock", "--jsn", demo], "unknown option '--jsn'"),
            (["--clock", "-x", demo], "unknown option '-x'"),
            (["--clock", demo, "--above"], "--above needs a value"),
            (["--clock", "--format", "xml", demo], "--format takes text, json, csv or annotations"),
            (["--clock", "--json", "--format", "csv", demo], "--json and --format csv: one format only"),
            (["--clock", "--count", "--format", "annotations", demo], "--count and --format annotations"),
            (["--clock", "--format=annotations", demo, demo], "--format annotations takes one file")):
        result = run(find, *args)
        check(result.returncode == 2 and what.encode() in result.stderr and b"usage:" in result.stderr,
              f"usage error: {what}: {result.stderr.decode().splitlines()[:1]}")
    result = run(find, "--clock", "--", "--json")
    check(result.returncode == 1 and b"--json: cannot open" in result.stderr, "-- ends the options")
    return status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
