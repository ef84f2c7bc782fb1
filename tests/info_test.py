"""Checks sampledump-info end to end against sampledump's own lines.

  info_test.py SAMPLEDUMP_INFO SAMPLEDUMP SAMPLEDUMP_GENERATE DEMO VERSION ADDRESS_TABLE

- Its --json figures, parsed, equal those worked out from sampledump's lines, on the demo and
  on a recording of every generator profile; the realistic one's midnight, clock jumps and cut
  last record are where the generator puts them.
- Every line is valid JSON in UTF-8 whatever the file's name holds: quotes, a backslash, a tab,
  a newline, bytes that are not UTF-8.
- Several files with bad ones among them: each bad one gets its message, the others their
  reports, and the status is 1. The summary, the options and the usage errors.
- --from/--to on every row of the table of addresses: the range's samples, and its figures
  worked out from sampledump's lines of that range, standard deviations and root mean squares
  included, in the JSON and in the summary; each error's message and status. A range by sample
  number ends the run once read, while the pipe it reads stays open.
"""

import threading

import json
import math
import os
import subprocess
import sys
import tempfile

from cli_check import check, run, status


def seconds(text):
    """A printed time as seconds, its digits after the point as ten-thousandths."""
    clock, fraction = text.split(".")
    h, m, s = (int(x) for x in clock.split(":"))
    return h * 3600 + m * 60 + s + int(fraction) / 10000


def dated_times(lines):
    """Each line's time with its day, "D/" and the time as printed, or None when untimed: the
    days counted from the first timed line by the day rule, an hour past 23 as a later day."""
    next_days, before, dated = 0, None, []
    for line in lines:
        time = line.split("\t")[0]
        if time == "::":
            dated.append(None)
            continue
        if before is not None and seconds(time) - seconds(before) < -43200:
            next_days += 1
        before = time
        dated.append(f"{next_days + 1 + int(seconds(time) // 86400)}/{time}")
    return dated


def expected_from_lines(sampledump, path, first=1, last=None):
    """The figures sampledump-info reports, worked out from sampledump's lines first to last."""
    every = run(sampledump, path).stdout.decode().splitlines()
    dated = [t for t in dated_times(every)[first - 1:last] if t]
    samples = timed = 0
    low, high, total, squares = [None] * 3, [None] * 3, [0] * 3, [0] * 3
    times = []
    for line in every[first - 1:last]:
        fields = line.split("\t")
        samples += 1
        if fields[0] != "::":
            timed += 1
            times.append(fields[0])
        for c in range(3):
            v = int(fields[1 + c])
            low[c] = v if low[c] is None else min(low[c], v)
            high[c] = v if high[c] is None else max(high[c], v)
            total[c] += v
            squares[c] += v * v
    # The day rule and steps back; gaps need the usual step, checked on known recordings.
    next_days = step_backs = 0
    for before, after in zip(times, times[1:]):
        step = seconds(after) - seconds(before)
        if step < -43200:
            next_days += 1
        elif step < 0:
            step_backs += 1
    return {
        "samples": samples,
        "timed_samples": timed,
        "first_time": dated[0] if dated else None,
        "last_time": dated[-1] if dated else None,
        "days": next_days + 1 if times else 0,
        "elapsed_seconds": next_days * 86400 + seconds(times[-1]) - seconds(times[0]) if times else None,
        "step_backs": step_backs,
        "channels": [(low[c], high[c], total[c] / samples if samples else None) for c in range(3)],
        "spreads": [(root(samples * squares[c] - total[c] ** 2, samples ** 2), root(squares[c], samples))
                    if samples else (None, None) for c in range(3)],
    }


def root(numerator, denominator):
    """The square root of numerator / denominator rounded half up to six decimals, exactly."""
    halves = math.isqrt(4 * 10**12 * numerator // denominator)
    return (halves + 1) // 2 / 10**6


def compare(name, report, path, want):
    keys = ["path", "bytes", "records", "samples", "timed_samples", "cut_record", "first_time",
            "last_time", "days", "elapsed_seconds", "channels", "anomalies"]
    if not check(list(report) == keys, f"{name}: the keys in order"):
        return
    got = {k: report[k] for k in ("samples", "timed_samples", "first_time", "last_time", "days")}
    check(got == {k: want[k] for k in got}, f"{name}: counts, times and days {got}")
    check(report["bytes"] == os.path.getsize(path), f"{name}: bytes {report['bytes']}")
    records = report["records"]
    check(list(records) == ["A", "a", "C", "G", "g", "R", "r", "stray"], f"{name}: record keys")
    check(records["A"] == want["timed_samples"] and records["A"] + records["a"] == want["samples"],
          f"{name}: A and a records are the samples")
    elapsed = report["elapsed_seconds"]
    check(elapsed == want["elapsed_seconds"] or abs(elapsed - want["elapsed_seconds"]) < 5e-5,
          f"{name}: elapsed {elapsed} s")
    check(report["anomalies"]["step_backs"] == want["step_backs"],
          f"{name}: {want['step_backs']} steps back")
    channels = [(c["min"], c["max"], c["mean"]) for c in report["channels"]]
    check(all(g[:2] == w[:2] and abs(g[2] - w[2]) <= 5e-7 for g, w in zip(channels, want["channels"])),
          f"{name}: channels {channels}")
    spreads = [(c["stddev"], c["rms"]) for c in report["channels"]]
    check(spreads == want["spreads"], f"{name}: standard deviations and root mean squares {spreads}")


def check_address_table(info, sampledump, generate, table, tmp):
    """Every row of the table of addresses, through --from/--to and --json."""
    folder = os.path.join(os.path.dirname(table), "addresses")
    with open(table) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    check(len(rows) > 30, f"the table of addresses: {len(rows)} rows")
    for recording, start, end, first, last, says in rows:
        path = os.path.join(folder, recording)
        args = (["--from", start] if start != "-" else []) + (["--to", end] if end != "-" else [])
        result = run(info, "--json", *args, path)
        name = f"{recording} {' '.join(args)}"
        err = result.stderr.decode()
        if first == "error":
            status = 2 if last == "malformed" else 1
            check(result.returncode == status and result.stdout == b"" and says in err,
                  f"{name}: status {result.returncode}, nothing printed, says {says!r}: {err.strip().splitlines()[0] if err.strip() else err!r}")
            continue
        if not check(result.returncode == 0 and (says in err if says != "-" else err == ""),
                     f"{name}: status {result.returncode}, standard error {err.strip()!r}"):
            continue
        report = json.loads(result.stdout)
        want = expected_from_lines(sampledump, path, int(first), int(last))
        got = {k: report[k] for k in ("from_sample", "to_sample", "samples", "timed_samples",
                                      "first_time", "last_time")}
        check(got == {"from_sample": int(first), "to_sample": int(last), "samples": want["samples"],
                      "timed_samples": want["timed_samples"], "first_time": want["first_time"],
                      "last_time": want["last_time"]}, f"{name}: {got}")
        channels = [(c["min"], c["max"], c["mean"]) for c in report["channels"]]
        check(all(g[:2] == w[:2] and abs(g[2] - w[2]) <= 5e-7 for g, w in zip(channels, want["channels"])),
              f"{name}: channels {channels}")
        spreads = [(c["stddev"], c["rms"]) for c in report["channels"]]
        check(spreads == want["spreads"], f"{name}: standard deviations and root mean squares {spreads}")
        text = run(info, *args, path).stdout.decode()
        shown = [tuple(float(line.split(f"{key} ")[1].split(",")[0]) for key in ("stddev", "rms"))
                 for line in text.splitlines() if line.startswith("  channel ")]
        check(shown == want["spreads"], f"{name}: the summary's standard deviations and root mean squares {shown}")

    # The clock's faults within a range, and none from the step into its first sample.
    result = run(info, "--json", "--from", "2/00:01", "--to", "2/00:05:20", os.path.join(folder, "clock.km01"))
    anomalies = json.loads(result.stdout)["anomalies"]
    check(anomalies["gaps"] == 0 and anomalies["step_backs"] == 1 and anomalies["events"][0]["sample"] == 81,
          f"the faults within a range: {anomalies}")
    text = run(info, "--from", "5", "--to", "22", os.path.join(folder, "clock.km01")).stdout.decode()
    check(text.startswith(os.path.join(folder, "clock.km01") + ": samples 5 to 22\n")
          and "1/23:59:56.0000 to 2/00:00:00.0000; 2 days, 4 s elapsed" in text,
          f"the summary of a range names it: {text}")

    # A range by sample number ends the run at its end: the pipe is never closed.
    big = os.path.join(tmp, "big.km01")
    subprocess.run([generate, "--profile", "realistic", "--seed", "3", "--size", "4M", big], check=True)
    with open(big, "rb") as f:
        data = f.read()
    reader = subprocess.Popen([info, "--json", "--to", "1000", "/dev/stdin"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def feed():
        try:
            reader.stdin.write(data)
            reader.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    try:
        reader.wait(timeout=20)
    except subprocess.TimeoutExpired:
        reader.kill()
        reader.wait()
    out = reader.stdout.read()
    check(reader.returncode == 0 and json.loads(out or "{}").get("to_sample") == 1000,
          f"--to 1000 ends without the end of its pipe: status {reader.returncode}")
    try:
        reader.stdin.close()
    except BrokenPipeError:
        pass


def main(argv):
    with tempfile.TemporaryDirectory(prefix="info-test.") as tmp:
        run_checks(*argv[1:6], tmp)
        check_address_table(argv[1], argv[2], argv[3], argv[6], tmp)
    return status()


def run_checks(info, sampledump, generate, demo, version, tmp):
    recordings = [("demo", demo)]
    for profile, size in (("mix", "300K"), ("timed", "300K"), ("random", "300K"),
                          ("noisy", "300K"), ("faulty", "300K"), ("realistic", "3M")):
        path = os.path.join(tmp, profile + ".km01")
        subprocess.run([generate, "--profile", profile, "--seed", "3", "--size", size, path], check=True)
        recordings.append((profile, path))

    result = run(info, "--json", *[path for _, path in recordings])
    check(result.returncode == 0 and result.stderr == b"", f"--json on every profile: status {result.returncode}")
    lines = result.stdout.decode("utf-8").splitlines()
    check(len(lines) == len(recordings), f"one line per file: {len(lines)}")
    reports = {}
    for (name, path), line in zip(recordings, lines):
        report = json.loads(line)
        reports[name] = report
        check(report["path"] == path, f"{name}: path")
        compare(name, report, path, expected_from_lines(sampledump, path))

    real = reports["realistic"]
    events = [(e["kind"], e["sample"], e["time"], e["step_seconds"]) for e in real["anomalies"]["events"]]
    check(real["days"] == 2 and real["anomalies"]["gaps"] == 1 and len(events) == 2
          and [e[:2] for e in events] == [("gap", 262145), ("step_back", 524289)]
          and events[0][3] == 300.25 and events[1][3] == -1.75,
          f"realistic: a midnight, a gap and a step back where the generator puts them: {events}")
    dated = dated_times(run(sampledump, recordings[-1][1]).stdout.decode().splitlines())
    check([e[2] for e in events] == [dated[e[1] - 1] for e in events],
          f"realistic: each event's time is its sample's, with its day: {events}")
    cut = real["cut_record"]
    with open(recordings[-1][1], "rb") as f:
        data = f.read()
    check(cut is not None and cut["tag"] == "A" and data[cut["offset"]] == ord("A")
          and 7 <= len(data) - cut["offset"] <= 10,
          f"realistic: its last record, cut, is an A record: {cut}")
    check(all(reports[n]["cut_record"] is None for n in ("demo", "mix", "timed", "random", "noisy", "faulty")),
          "the other profiles end on a record boundary")
    check(reports["timed"]["anomalies"]["gaps"] == 0 and reports["timed"]["anomalies"]["events"] == [],
          "timed: a steady clock")

    # A pipe is read like a file.
    with open(demo, "rb") as f:
        piped = run(info, "--json", "/dev/stdin", stdin=f)
    check(piped.returncode == 0 and json.loads(piped.stdout)["samples"] == reports["demo"]["samples"],
          "a recording through a pipe")
    # "-" is standard input, a file or a pipe, named "-"; given twice, the second finds it ended.
    with open(demo, "rb") as f:
        demo_data = f.read()
    for how, feed in [("a file", None), ("a pipe", demo_data)]:
        with open(demo, "rb") as f:
            dashed = run(info, "--json", "-", stdin=f) if feed is None else run(
                info, "--json", "-", input=feed)
        got = json.loads(dashed.stdout) if dashed.returncode == 0 else {}
        check(got.get("path") == "-" and {k: v for k, v in got.items() if k != "path"} ==
              {k: v for k, v in reports["demo"].items() if k != "path"},
              f'"-" reads standard input, {how}: status {dashed.returncode}, {dashed.stderr!r}')
    with open(demo, "rb") as f:
        twice = run(info, "--json", "-", "-", stdin=f)
    check(twice.returncode == 1 and b"-: not a recording" in twice.stderr
          and json.loads(twice.stdout.splitlines()[0])["samples"] == reports["demo"]["samples"],
          f'"-" twice: the second finds standard input ended: {twice.returncode}, {twice.stderr!r}')

    # Names that JSON must escape, or that are not UTF-8: valid JSON, the name read back.
    names = {
        b'say "hi".km01': 'say "hi".km01',
        b"back\\slash.km01": "back\\slash.km01",
        b"tab\there.km01": "tab\there.km01",
        b"new\nline.km01": "new\nline.km01",
        b"caf\xc3\xa9.km01": "caf\u00e9.km01",
        b"caf\xe9\xff.km01": "caf\u00e9\u00ff.km01",
    }
    with open(demo, "rb") as f:
        demo_bytes = f.read()
    paths = []
    for raw in names:
        path = os.path.join(os.fsencode(tmp), raw)
        with open(path, "wb") as f:
            f.write(demo_bytes)
        paths.append(path)
    result = run(info, "--json", *paths)
    lines = result.stdout.split(b"\n")
    check(result.returncode == 0 and lines[-1] == b"" and len(lines) == len(names) + 1,
          f"hostile names: one line each, status {result.returncode}")
    for (raw, name), line in zip(names.items(), lines):
        try:
            path = json.loads(line.decode("utf-8", errors="strict"))["path"]
            check(path == os.path.join(tmp, name), f"the name {raw!r} reads back as {path[len(tmp):]!r}")
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            check(False, f"the name {raw!r}: {e}: {line!r}")
    summary = run(info, paths[3]).stdout.decode()
    check(summary.startswith(json.dumps(os.path.join(tmp, "new\nline.km01"), ensure_ascii=False) + ": "),
          "the summary writes a name with a newline as a JSON string")

    # Bad files among good ones: a message each, in order, the others still reported; status 1.
    missing = os.path.join(tmp, "missing.km01")
    not_recording = os.path.join(tmp, "hello.txt")
    with open(not_recording, "w") as f:
        f.write("hello, world\n")
    result = run(info, "--json", demo, missing, not_recording, tmp, recordings[-1][1])
    errors = result.stderr.decode().splitlines()
    check(result.returncode == 1, f"bad files: status {result.returncode}")
    check([json.loads(l)["path"] for l in result.stdout.decode().splitlines()] == [demo, recordings[-1][1]],
          "bad files: the good ones are reported")
    check(errors == [f"sampledump-info: {missing}: cannot open: No such file or directory",
                     f"sampledump-info: {not_recording}: not a recording: no KM01 header",
                     f"sampledump-info: {tmp}: read error: Is a directory"],
          f"bad files: one message each: {errors}")

    # The summary, the options.
    text = run(info, demo).stdout.decode()
    check("  samples    70 samples, 5 of them timed\n" in text
          and "  channel 0  min 41, max 79, mean 65.7, stddev 10.98876, rms 66.612633\n" in text,
          "the demo's summary")
    result = run(info, "--version")
    check(result.stdout.decode() == f"sampledump-info {version}\n", f"--version: {result.stdout!r}")
    result = run(info, "--help")
    check(result.returncode == 0 and all(w in result.stdout for w in (b"--json", b"--from", b"[D/]HH:MM[:SS[.f]]", b"+S[.f]")),
          "--help, with the grammar of addresses")
    for args, what in (([], "no file"), (["--jsn", demo], "unknown option '--jsn'")):
        result = run(info, *args)
        check(result.returncode == 2 and what.encode() in result.stderr and b"usage:" in result.stderr,
              f"usage error: {what}")
    result = run(info, "--", "--json")
    check(result.returncode == 1 and b"--json: cannot open" in result.stderr, "-- ends the options")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
