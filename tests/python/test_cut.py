"""cut() against sampledump-cut: the same bytes for the same samples, on the table of addresses
and on generated recordings; and what it refuses, with nothing written."""

import os
import re
import signal
import stat
import subprocess
import sys
import threading
import time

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


def temporaries(folder):
    """The writer's temporaries left in `folder`."""
    return [name for name in os.listdir(folder) if name.startswith(".sampledump-")]


def cut_from_fifo(tmp_path, dest, during, **keywords):
    """cut() of a recording fed through a FIFO by a thread, which writes half of it, waits for
    the temporary beside `dest`, calls during() and writes the rest. Returns cut()'s result, or
    raises what it raised; the recording's bytes are in tmp_path / "fed.km01"."""
    data = generate(tmp_path / "fed.km01", "mix", 4, "40K").read_bytes()  # less than a pipe's buffer
    fifo = tmp_path / "feed"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb", buffering=0) as writer:
            writer.write(data[:len(data) // 2])
            while not temporaries(dest.parent):
                time.sleep(0.01)
            during()
            try:
                writer.write(data[len(data) // 2:])
            except BrokenPipeError:
                pass

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        return sampledump.cut(fifo, dest, **keywords)
    finally:
        feeder.join()
        fifo.unlink()


def test_an_output_that_appears_mid_write_is_kept(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    dest = out / "piece.km01"
    with pytest.raises(FileExistsError, match="exists; force=True replaces it: '.*piece.km01'"):
        cut_from_fifo(tmp_path, dest, lambda: dest.write_bytes(b"precious"))
    assert os.listdir(out) == ["piece.km01"] and dest.read_bytes() == b"precious"


def test_force_replaces_a_regular_file_alone(tmp_path):
    source = CASES[0][0]
    out = tmp_path / "out"
    out.mkdir()
    (out / "folder").mkdir()
    (out / "folder" / "inside").write_bytes(b"inside")
    os.mkfifo(out / "fifo")
    (out / "file.km01").write_bytes(b"file")
    kinds = {"folder": (IsADirectoryError, "(?i)is a directory"),
             "fifo": (FileExistsError, "is a FIFO")}
    if os.geteuid() == 0:
        os.mknod(out / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        kinds["null"] = (FileExistsError, "is a character device")
    for name in list(kinds):
        os.symlink(name, out / f"to-{name}")
        kinds[f"to-{name}"] = kinds[name]
    os.symlink("file.km01", out / "to-file")
    kinds["to-file"] = (FileExistsError, "is a symbolic link, which is never replaced")

    def state():
        return {name: (os.lstat(out / name).st_mode, os.readlink(out / name)
                       if os.path.islink(out / name) else None,
                       (out / name).read_bytes() if os.path.isfile(out / name)
                       and not os.path.islink(out / name) else None)
                for name in os.listdir(out)}

    before = state()
    for name, (error, says) in kinds.items():
        with pytest.raises(error, match=says):
            sampledump.cut(source, out / name, force=True)
    assert state() == before and (out / "folder" / "inside").read_bytes() == b"inside"
    sampledump.cut(source, out / "file.km01", force=True)
    assert (out / "file.km01").read_bytes() == tool_cut(source, tmp_path / "tool.km01")
    # A name of 255 bytes, the most the folder takes: the temporary's name is short.
    long_name = out / ("n" * 250 + ".km01")
    sampledump.cut(source, long_name)
    assert long_name.read_bytes() == (tmp_path / "tool.km01").read_bytes()
    assert not temporaries(out)


def test_keyboard_interrupt_stops_the_cut_and_reaches_the_caller(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(KeyboardInterrupt):
        cut_from_fifo(tmp_path, out / "piece.km01", lambda: os.kill(os.getpid(), signal.SIGINT))
    assert os.listdir(out) == []
    # The interpreter goes on, and the next cut is whole.
    sampledump.cut(tmp_path / "fed.km01", out / "piece.km01")
    assert (out / "piece.km01").read_bytes() == (tmp_path / "fed.km01").read_bytes()


def test_the_signals_stay_the_applications(tmp_path):
    """After cut(), an application's SIGTERM handler still runs and Ctrl-C still raises."""
    caught = []
    previous = signal.signal(signal.SIGTERM, lambda number, frame: caught.append(number))
    try:
        sampledump.cut(CASES[0][0], tmp_path / "piece.km01")
        os.kill(os.getpid(), signal.SIGTERM)
        assert caught == [signal.SIGTERM]
        with pytest.raises(KeyboardInterrupt):
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(1)  # not reached: the handler raises on the way out of kill
    finally:
        signal.signal(signal.SIGTERM, previous)


def test_two_cuts_to_one_name_one_wins(tmp_path):
    """Two cut() calls at once, each from a FIFO: the first to finish writes dest, the other
    raises FileExistsError, and no temporary is left."""
    data = generate(tmp_path / "fed.km01", "mix", 4, "40K").read_bytes()
    out = tmp_path / "out"
    out.mkdir()
    dest = out / "piece.km01"
    fifos = [tmp_path / "first", tmp_path / "second"]
    outcomes = {}

    def cut(fifo):
        try:
            outcomes[fifo] = sampledump.cut(fifo, dest)
        except OSError as error:
            outcomes[fifo] = error

    threads = []
    for fifo in fifos:
        os.mkfifo(fifo)
        threads.append(threading.Thread(target=cut, args=(fifo,)))
        threads[-1].start()
    writers = [open(fifo, "wb", buffering=0) for fifo in fifos]
    for writer in writers:
        writer.write(data[:len(data) // 2])
    while len(temporaries(out)) < 2:
        time.sleep(0.01)
    for writer, thread in zip(writers, threads):
        writer.write(data[len(data) // 2:])
        writer.close()
        thread.join()
    assert isinstance(outcomes[fifos[0]], dict)
    assert isinstance(outcomes[fifos[1]], FileExistsError)
    assert "exists; force=True replaces it: '" in str(outcomes[fifos[1]])
    assert outcomes[fifos[1]].filename.endswith("piece.km01")
    assert os.listdir(out) == ["piece.km01"] and dest.read_bytes() == data


def test_a_full_disk_leaves_the_file_as_it_was(tmp_path):
    """On an 8 KiB tmpfs, mounted in a mount namespace of the test's own, a forced cut over a
    file there raises OSError and leaves the file, and nothing else."""
    source = generate(tmp_path / "source.km01", "mix", 4, "100K")
    small = tmp_path / "small"
    small.mkdir()
    isolate = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    script = """mount -t tmpfs -o size=8k tmpfs "$1" 2>/dev/null || exit 77
printf precious >"$1/piece.km01"
"$2" -c 'import sys, sampledump
try:
    sampledump.cut(sys.argv[1], sys.argv[2], force=True)
except OSError as error:
    print(type(error).__name__, error)' "$3" "$1/piece.km01"
ls -A "$1"
cat "$1/piece.km01"
"""
    try:
        run = subprocess.run(isolate + ["sh", "-c", script, "sh", str(small), sys.executable,
                                        str(source)], capture_output=True, text=True)
    except FileNotFoundError:
        pytest.skip("unshare not found: no tmpfs can be mounted for a full disk")
    if run.returncode == 77:
        pytest.skip("no tmpfs could be mounted in a mount namespace (unshare -m, or -r -m)")
    assert run.stdout == (f"OSError [Errno 28] write error: No space left on device: "
                          f"'{small}/piece.km01'\n"
                          "piece.km01\nprecious"), run.stderr
