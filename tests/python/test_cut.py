"""cut() against sampledump-cut: the same bytes for the same samples, on the table of addresses
and on generated recordings; and what it refuses, with nothing written."""

import os
import re
import subprocess

import numpy as np
import pytest

import sampledump
from generated import PROFILES, generate
from test_addresses import CASES, DATA, call

CUT = os.environ["SAMPLEDUMP_CUT"]


def tool_cut(source, dest, first=None, last=None):
    """sampledump-cut's piece of samples first to last (None: from the first, to the end)."""
    args = [CUT, "-q", "-f", str(source), "-o", str(dest)]
    args += ["--from", str(first)] if first else []
    args += ["--to", str(last)] if last else []
    subprocess.run(args, check=True)
    return dest.read_bytes()


OK_CASES = [case for case in CASES if case[3] != "error"]


@pytest.mark.parametrize("path, start, end, first, last, says", OK_CASES,
                         ids=[f"{c[0].name} {c[1]} {c[2]}" for c in OK_CASES])
def test_cut_of_each_range_of_the_table(tmp_path, path, start, end, first, last, says):
    dest = tmp_path / "piece.km01"
    report, notes = call(sampledump.cut, path, dest, start, end)
    assert len(notes) == (says != "-")  # a start in a gap says so, as locate() does
    assert (report["from_sample"], report["to_sample"]) == (int(first), int(last))
    assert dest.read_bytes() == tool_cut(path, tmp_path / "tool.km01", int(first),
                                         end and int(last))
    assert np.array_equal(sampledump.read(dest), sampledump.read(path)[int(first) - 1:int(last)])


@pytest.mark.parametrize("profile", PROFILES)
def test_cut_of_generated_recordings(tmp_path, profile):
    source = generate(tmp_path / "source.km01", profile, 3, "300K")
    count = len(sampledump.read(source))
    for first, last in [(None, None), (1, 1), (2, count // 2), (count // 3, None),
                        (count, count)]:
        dest = tmp_path / "piece.km01"
        report = sampledump.cut(source, dest, first and str(first), last and str(last),
                                force=True)
        assert (report["from_sample"], report["to_sample"]) == (first or 1, last or count)
        assert dest.read_bytes() == tool_cut(source, tmp_path / "tool.km01", first, last), \
            (first, last)


def test_cut_refuses_with_nothing_written(tmp_path):
    source = CASES[0][0]
    kept = source.read_bytes()
    other = tmp_path / "other.km01"
    other.write_bytes(b"not touched")
    missing = tmp_path / "missing.km01"
    no_recording = tmp_path / "text.km01"
    no_recording.write_bytes(b"KM02....")
    cases = [
        ((source, other), FileExistsError, f"force=True replaces it: '{other}'"),
        ((source, tmp_path), IsADirectoryError, f"Is a directory: '{tmp_path}'"),
        ((source, source), ValueError, "which is never written"),
        ((source, source, "1", "5"), ValueError, "which is never written"),
        ((source, missing, "2/00:06"), ValueError, "2/00:06 is past the last timed sample"),
        ((source, missing, "50", "40"), ValueError, "comes before the start"),
        ((source, missing, "6:2"), ValueError, "[D/]HH:MM"),
        ((tmp_path / "none.km01", missing), FileNotFoundError, "none.km01'"),
        ((no_recording, missing), ValueError, f"{no_recording}: Incorrect input file"),
    ]
    for args, error, says in cases:
        with pytest.raises(error) as raised:
            sampledump.cut(*args)
        assert says in str(raised.value), args
    # Nothing written, no temporary left, the source as it was.
    assert sorted(os.listdir(tmp_path)) == ["other.km01", "text.km01"]
    assert other.read_bytes() == b"not touched" and source.read_bytes() == kept
    sampledump.cut(source, other, "10", "12", force=True)
    assert len(sampledump.read(other)) == 3


def test_a_range_needs_a_file(tmp_path):
    """A pipe cannot be read twice: a range is refused at once, a whole cut goes through."""
    data = CASES[0][0].read_bytes()
    for start, works in [("5", False), (None, True)]:
        reader, writer = os.pipe()
        os.write(writer, data)  # less than a pipe's buffer
        os.close(writer)
        dest = tmp_path / "piece.km01"
        try:
            if works:
                sampledump.cut(f"/dev/fd/{reader}", dest, start, force=True)
                assert dest.read_bytes() == data
            else:
                with pytest.raises(ValueError, match="only a file allows"):
                    sampledump.cut(f"/dev/fd/{reader}", dest, start, force=True)
        finally:
            os.close(reader)


def test_times_are_those_every_program_prints(tmp_path):
    """On the clock fixture, cut(), find() and summary() give each timed sample the time that
    sampledump-cut prints for it, five sub-second digits and all, and locate() takes each back
    to the first sample that prints it."""
    clock = DATA / "addresses" / "clock.km01"
    times = {}
    for row in np.flatnonzero(sampledump.read(clock)["timed"]):
        n = str(row + 1)
        piece = sampledump.cut(clock, tmp_path / "piece.km01", n, n, force=True)
        run = sampledump.find(clock, 0, above=0, start=n, end=n)[0]
        tool = subprocess.run([CUT, "-f", "--from", n, "--to", n, str(clock), "-o",
                               str(tmp_path / "tool.km01")], stderr=subprocess.PIPE, check=True)
        printed = re.search(r", (\S+) to \S+ ->", tool.stderr.decode()).group(1)
        assert (piece["first_time"], piece["last_time"], run["from_time"].decode(),
                run["to_time"].decode()) == (printed,) * 4, f"sample {n}"
        times[row + 1] = printed
    assert times[109] == "2/00:05:14.60000"
    summary = sampledump.summary(clock)
    assert (summary["first_time"], summary["last_time"]) == (times[1], times[119])
    assert [e["time"] for e in summary["anomalies"]["events"]] == [times[41], times[81]]
    for sample, text in times.items():
        first = min(k for k, t in times.items() if t == text)
        assert sampledump.locate(clock, text)[0] == first - 1, text
