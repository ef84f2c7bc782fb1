"""sampledump.summary: a recording's overview, against fixtures whose figures are known, against
read() and elapsed() of the same rows, and against sampledump-info --json."""

import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import sampledump
from generated import PROFILES, generate

INFO = os.environ.get("SAMPLEDUMP_INFO", "")  # empty where the build has no sampledump-info


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    folder = tmp_path_factory.mktemp("recordings")
    paths = []
    for profile in PROFILES:
        path = folder / f"{profile}.km01"
        generate(path, profile, 5, "300K")
        paths.append(path)
    return paths


def test_a_fixture_figure_by_figure(tmp_path):
    path = tmp_path / "fixture.km01"
    path.write_bytes(
        b"KM01"
        + b"\x43\x01\xfe\x00"                                        # C: offsets 1, -2, 0
        + b"\x41\x17\x3b\x3a\x00\x00\x80\x00\xfc\x02\x7f"          # A 23:59:58.4999 -4 2 127
        + b"\x20\x20"                                                # two stray bytes
        + b"\x61\x05\x06\x07"                                        # a 5 6 7
        + b"\x41\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"          # A 00:00:01.0000 0 0 0
        + b"\x72" + bytes(8)                                         # r
        + b"\x47\x01\x02")                                           # G cut after 2 bytes
    assert sampledump.summary(path) == {
        "path": str(path),
        "bytes": 4 + 4 + 11 + 2 + 4 + 11 + 9 + 3,
        "records": {"A": 2, "a": 1, "C": 1, "G": 1, "g": 0, "R": 0, "r": 1, "stray": 2},
        "samples": 3,
        "timed_samples": 2,
        "cut_record": {"tag": "G", "offset": 4 + 4 + 11 + 2 + 4 + 11 + 9},
        "first_time": "1/23:59:58.4999",
        "last_time": "2/00:00:01.0000",
        "days": 2,
        "elapsed_seconds": 2.5001,
        "channels": [  # -3 6 1, 0 4 -2 and 127 7 0; means, deviations and roots to six decimals
            {"min": -3, "max": 6, "mean": 1.333333, "stddev": 3.681787, "rms": 3.91578},
            {"min": -2, "max": 4, "mean": 0.666667, "stddev": 2.494438, "rms": 2.581989},
            {"min": 0, "max": 127, "mean": 44.666667, "stddev": 58.288554, "rms": 73.434778}],
        "anomalies": {"step_backs": 0, "gaps": 0, "events": []},
    }


def test_a_recording_without_samples(tmp_path):
    path = tmp_path / "header.km01"
    path.write_bytes(b"KM01\x43\x01\x02\x03")
    summary = sampledump.summary(path)
    assert (summary["samples"], summary["timed_samples"], summary["days"]) == (0, 0, 0)
    assert summary["first_time"] is summary["last_time"] is summary["elapsed_seconds"] is None
    assert summary["channels"] == [
        {"min": None, "max": None, "mean": None, "stddev": None, "rms": None}] * 3


def test_agrees_with_the_rows(recordings):
    for path in recordings:
        rows = sampledump.read(path)
        summary = sampledump.summary(path)
        timed = np.flatnonzero(rows["timed"])
        assert summary["samples"] == len(rows)
        assert summary["timed_samples"] == summary["records"]["A"] == len(timed)
        assert summary["records"]["a"] == len(rows) - len(timed)
        for channel, figures in zip(["v0", "v1", "v2"], summary["channels"]):
            assert figures["min"] == rows[channel].min()
            assert figures["max"] == rows[channel].max()
            assert figures["mean"] == pytest.approx(rows[channel].mean(), abs=5e-7)  # six decimals
            values = rows[channel].astype(np.float64)
            assert figures["stddev"] == pytest.approx(values.std(), abs=5e-7)
            assert figures["rms"] == pytest.approx(np.sqrt((values * values).mean()), abs=5e-7)
        if len(timed):
            # Each time with its day: that of its place, the first time of day plus the
            # elapsed time, in ten-thousandths.
            elapsed = sampledump.elapsed(rows)
            fields = ["hour", "minute", "second", "subsecond"]
            h, m, s, f = rows[timed[0]][fields].tolist()
            start = ((h * 60 + m) * 60 + s) * 10000 + f

            def dated(row):
                day = (start + round(elapsed[row] * 10000)) // 864000000 + 1
                return "{}/{:02d}:{:02d}:{:02d}.{:04d}".format(day, *rows[row][fields].tolist())
            assert summary["first_time"] == dated(timed[0])
            assert summary["last_time"] == dated(timed[-1])
            assert summary["elapsed_seconds"] == pytest.approx(
                sampledump.elapsed(rows)[timed[-1]], abs=1e-6)


def test_raises_as_read_does(tmp_path):
    bad = tmp_path / "bad.km01"
    bad.write_bytes(b"KM02")
    for path, error in [(tmp_path / "missing.km01", FileNotFoundError), (bad, ValueError),
                        (tmp_path, IsADirectoryError)]:
        with pytest.raises(error) as raised:
            sampledump.summary(path)
        with pytest.raises(error) as raised_by_read:
            sampledump.read(path)
        assert str(raised.value) == str(raised_by_read.value)


def same(ours, theirs, where="summary"):
    """Equal, floats to their printed precision."""
    if isinstance(ours, float) and isinstance(theirs, (int, float)):
        assert ours == pytest.approx(theirs, rel=1e-6, abs=1e-9), where
    elif isinstance(ours, dict) and isinstance(theirs, dict):
        assert ours.keys() == theirs.keys(), where
        for key in ours:
            same(ours[key], theirs[key], f"{where}[{key!r}]")
    elif isinstance(ours, list) and isinstance(theirs, list):
        assert len(ours) == len(theirs), where
        for index, (a, b) in enumerate(zip(ours, theirs)):
            same(a, b, f"{where}[{index}]")
    else:
        assert ours == theirs, where


@pytest.mark.skipif(not INFO, reason="sampledump-info is not part of this build")
def test_equals_sampledump_info_json(recordings):
    for path in recordings:
        run = subprocess.run([INFO, "--json", str(path)], stdout=subprocess.PIPE, check=True)
        same(sampledump.summary(path), json.loads(run.stdout))


CLOCK = os.path.join(os.path.dirname(__file__), "..", "data", "addresses", "clock.km01")


@pytest.mark.skipif(not INFO, reason="sampledump-info is not part of this build")
def test_a_range_equals_sampledump_info_json_from_to(recordings):
    """summary(path, a, b) is sampledump-info --json --from a --to b, figure for figure, and
    refuses what it refuses with its message."""
    ranges = [(1, 100), ("100", "2000"), (3, None), (None, 500), ("+1", "+2.5"),
              ("999999999", None), ("40", "3")]
    cases = [(path, start, end) for path in recordings for start, end in ranges]
    cases += [(CLOCK, start, end) for start, end in [
        ("1/23:59:56", "00:00"), ("2/00:01", None), ("+5", "+5.5"), (None, "2/00:05:14"),
        (10, 10), ("2/00:06", None)]]
    refused = 0
    for path, start, end in cases:
        args = [INFO, "--json"]
        args += [] if start is None else ["--from", str(start)]
        args += [] if end is None else ["--to", str(end)]
        run = subprocess.run(args + ["--", str(path)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, check=False)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a start in a gap: the note on standard error
            if run.returncode:
                with pytest.raises(ValueError) as raised:
                    sampledump.summary(path, start, end)
                assert f"sampledump-info: {raised.value}\n" == run.stderr, (path, start, end)
                refused += 1
                continue
            same(sampledump.summary(path, start, end), json.loads(run.stdout),
                 f"{path} {start} {end}")
    assert 0 < refused < len(cases) // 2


def test_threads_give_the_figures_of_one(recordings):
    """The parallel pass, with chunk boundaries every few hundred bytes, against one thread."""
    from sampledump import _core
    for path in recordings:
        one = _core.summary_json(path, None, None, 1)
        for threads, chunk_size in [(3, 333), (2, 4099)]:
            assert _core.summary_json(path, None, None, threads, chunk_size) == one, path
        assert sampledump.summary(path, threads=2) == sampledump.summary(path, threads=1)
        # A range's start found on the pass, by sample number and by time.
        for start, end in [("1500", "1800"), ("+1", None), ("3", "1000")]:
            one = _core.summary_json(path, start, end, 1)
            for threads, chunk_size in [(3, 333), (2, 4099)]:
                assert _core.summary_json(path, start, end, threads, chunk_size) == one, (
                    path, start, end)
    one = _core.summary_json(CLOCK, "2/00:01", None, 1)
    assert _core.summary_json(CLOCK, "2/00:01", None, 2, 64) == one
    with pytest.raises(ValueError, match="threads"):
        sampledump.summary(recordings[0], threads=0)


def test_read_on_threads_gives_the_rows_of_one(recordings, tmp_path):
    """read() over the parallel pass, chunk boundaries every few hundred bytes, against one
    thread; a file cut at every byte near its end rebuilds or leaves out its last record alike."""
    from sampledump import _core
    paths = list(recordings)
    whole = open(recordings[0], "rb").read()
    for cut in range(len(whole) - 46, len(whole)):
        paths.append(tmp_path / f"cut{cut}.km01")
        paths[-1].write_bytes(whole[:cut])
    for path in paths:
        one = _core.read(path, None, None, 1)
        for threads, chunk_size in [(3, 333), (2, 4099)]:
            rows = _core.read(path, None, None, threads, chunk_size)
            assert rows.dtype == one.dtype and np.array_equal(rows, one), (path, chunk_size)
    assert np.array_equal(sampledump.read(recordings[0], threads=2),
                          sampledump.read(recordings[0], threads=1))
    with pytest.raises(ValueError, match="threads"):
        sampledump.read(recordings[0], threads=0)


def test_read_on_threads_rebuilds_a_sample_cut_after_a_long_stretch_without_one(tmp_path):
    """The last sample, cut short, keeps two values of the sample before it, chunks away behind
    a run of G records: the pass leaves such a file to one thread, with the same rows."""
    from sampledump import _core
    body = b"A" + bytes([1, 2, 3, 0, 0, 0, 9, 4, 5, 6]) + b"a\x07\x08\x09" * 50
    body += (b"G" + bytes(22)) * 60 + b"a\x01"
    path = tmp_path / "cut.km01"
    path.write_bytes(b"KM01" + body)
    one = _core.read(path, None, None, 1)
    assert tuple(one[-1])[-3:] == (1, 8, 9)
    for chunk_size in (100, 333, 700):
        assert np.array_equal(_core.read(path, None, None, 3, chunk_size), one), chunk_size
