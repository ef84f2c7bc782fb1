"""The Python module against the tool it shares its decoder with.

Every row that read() and chunks() return is formatted as the tool's text line and compared
byte for byte with the tool's output; failures must raise with the tool's own message.
"""

import array
import ast
import errno
import fcntl
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time
import tty

import numpy as np
import pytest

import sampledump
from generated import PROFILES, generate

TOOL = os.environ["SAMPLEDUMP_BINARY"]
SOURCE = pathlib.Path(__file__).resolve().parents[2]
DEMO = SOURCE / "examples" / "demo.km01"
SIZE = 300 * 1024  # two ends of the decoder's 128 KiB input block
BLOCK = 128 * 1024


def tool(path):
    """The tool's standard output and exit status for one path."""
    run = subprocess.run([TOOL, os.fsdecode(path)], stdout=subprocess.PIPE, check=False)
    return run.stdout, run.returncode


def as_text(rows):
    """The rows formatted as the tool prints its lines."""
    lines = []
    for timed, hour, minute, second, subsecond, v0, v1, v2 in rows.tolist():
        prefix = f"{hour:02d}:{minute:02d}:{second:02d}.{subsecond:04d}" if timed else "::"
        lines.append(f"{prefix}\t{v0}\t{v1}\t{v2}\n")
    return "".join(lines).encode()


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    """One generated recording of each profile."""
    folder = tmp_path_factory.mktemp("recordings")
    paths = {}
    for profile in PROFILES:
        paths[profile] = folder / f"{profile}.km01"
        generate(paths[profile], profile, 1, str(SIZE))
    return paths


def test_row_layout():
    assert sampledump.row_dtype == np.dtype([
        ("timed", "?"), ("hour", "u1"), ("minute", "u1"), ("second", "u1"),
        ("subsecond", "<u2"), ("v0", "<i2"), ("v1", "<i2"), ("v2", "<i2")])
    assert sampledump.read(DEMO).dtype == sampledump.row_dtype


@pytest.mark.parametrize("profile", PROFILES + ["demo"])
def test_rows_print_as_the_tool(recordings, profile):
    path = DEMO if profile == "demo" else recordings[profile]
    out, status = tool(path)
    assert status == 0
    rows = sampledump.read(path)
    assert len(rows) == out.count(b"\n")
    assert as_text(rows) == out
    if profile == "demo":
        assert as_text(rows) == (SOURCE / "examples" / "demo.txt").read_bytes()


@pytest.mark.parametrize("profile", PROFILES)
def test_cut_recordings_print_as_the_tool(recordings, profile, tmp_path):
    data = recordings[profile].read_bytes()
    for cut in [4, 5, 6, 9, 13, 1001, BLOCK - 3, BLOCK + 7, 2 * BLOCK + 13, SIZE - 11,
                SIZE - 1]:
        path = tmp_path / f"cut{cut}.km01"
        path.write_bytes(data[:cut])
        out, status = tool(path)
        assert status == 0
        assert as_text(sampledump.read(path)) == out, f"cut at {cut}"


@pytest.mark.parametrize("rows", [7, 1000, 4096, 1_000_000])
def test_chunks_concatenate_to_read(recordings, rows):
    for path in recordings.values():
        whole = sampledump.read(path)
        chunks = list(sampledump.chunks(path, rows=rows))
        assert all(len(c) == rows for c in chunks[:-1])
        assert 0 < len(chunks[-1]) <= rows
        assert all(c.dtype == sampledump.row_dtype for c in chunks)
        assert np.array_equal(np.concatenate(chunks), whole)
        # Numbered, each chunk says where it starts in read(path).
        numbered = list(sampledump.chunks(path, rows, numbered=True))
        assert [first for first, _ in numbered] == list(range(0, len(whole), rows))
        for first, chunk in numbered:
            assert np.array_equal(chunk, whole[first:first + len(chunk)])


def test_chunks_of_one_row(recordings, tmp_path):
    path = tmp_path / "small.km01"
    path.write_bytes(recordings["mix"].read_bytes()[:5000])
    chunks = list(sampledump.chunks(path, rows=1))
    assert len(chunks) > 500
    assert {len(c) for c in chunks} == {1}
    assert as_text(np.concatenate(chunks)) == tool(path)[0]


def test_a_recording_with_no_samples(tmp_path):
    path = tmp_path / "header.km01"
    path.write_bytes(b"KM01\x43\x01\x02\x03")
    assert len(sampledump.read(path)) == 0
    assert sampledump.read(path).dtype == sampledump.row_dtype
    assert not list(sampledump.chunks(path))


def test_paths_as_str_bytes_and_pathlike():
    expected = sampledump.read(DEMO)
    for path in [str(DEMO), os.fsencode(DEMO), DEMO]:
        assert np.array_equal(sampledump.read(path), expected)
        assert np.array_equal(np.concatenate(list(sampledump.chunks(path, rows=16))), expected)


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc")
def test_chunks_hold_no_more_than_their_rows(recordings):
    """chunks(rows=2**31) of a small file, whole and a range of it, under an address space of
    512 MiB past what the interpreter holds: room for 2**31 rows up front (24 GiB) is not had."""
    script = (
        "import resource, sys, numpy, sampledump\n"
        "status = open('/proc/self/status').read().split('VmSize:')[1]\n"
        "held = int(status.split()[0]) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (held + (512 << 20), resource.RLIM_INFINITY))\n"
        "for start in [None, '7']:\n"
        "    chunks = list(sampledump.chunks(sys.argv[1], 2**31, start))\n"
        "    print(len(chunks), sum(map(len, chunks)))\n")
    path = recordings["mix"]
    count = len(sampledump.read(path))
    run = subprocess.run([sys.executable, "-c", script, str(path)], stdout=subprocess.PIPE,
                         text=True, check=True, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert run.stdout == f"1 {count}\n1 {count - 6}\n"


def test_chunks_rejects_fewer_than_one_row():
    for rows in [0, -1]:
        with pytest.raises(ValueError):
            sampledump.chunks(DEMO, rows=rows)


def test_fifo(recordings, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    data = recordings["mix"].read_bytes()

    def write():
        with open(fifo, "wb") as sink:
            for at in range(0, len(data), 10_000):
                sink.write(data[at:at + 10_000])
                sink.flush()

    writer = threading.Thread(target=write)
    writer.start()
    chunks = list(sampledump.chunks(fifo, rows=5000))
    writer.join()
    assert np.array_equal(np.concatenate(chunks), sampledump.read(recordings["mix"]))


def test_dev_stdin(recordings, tmp_path):
    saved = tmp_path / "rows.npy"
    script = ("import sys, numpy, sampledump\n"
              "numpy.save(sys.argv[1], numpy.concatenate("
              "list(sampledump.chunks('/dev/stdin', rows=3000))))\n")
    with open(recordings["timed"], "rb") as stdin:
        subprocess.run([sys.executable, "-c", script, str(saved)], stdin=stdin, check=True)
    assert np.array_equal(np.load(saved), sampledump.read(recordings["timed"]))


def test_seconds():
    rows = sampledump.read(DEMO)
    seconds = sampledump.seconds(rows)
    assert seconds.dtype == np.float64 and seconds.shape == rows.shape
    timed = rows["timed"]
    assert timed.any() and not timed.all()
    assert np.isnan(seconds[~timed]).all()
    # The demo's first timed line is "17:20:05.6038".
    assert seconds[timed][0] == pytest.approx(17 * 3600 + 20 * 60 + 5 + 0.6038, abs=1e-9)
    expected = (rows["hour"] * 3600.0 + rows["minute"] * 60.0 + rows["second"]
                + rows["subsecond"] / 10000.0)
    assert np.array_equal(seconds[timed], expected[timed])
    # Any slice of rows, strided included, and chunks give the same seconds.
    assert np.array_equal(sampledump.seconds(rows[1::3]), seconds[1::3], equal_nan=True)
    with pytest.raises(TypeError):
        sampledump.seconds(np.arange(3))


def test_failures_raise_with_the_tool_message(tmp_path):
    empty = tmp_path / "empty.km01"
    empty.write_bytes(b"")
    short = tmp_path / "short.km01"
    short.write_bytes(b"KM0")
    other = tmp_path / "other.km01"
    other.write_bytes(b"KM02\x61\x00\x00\x00")
    cases = [
        (tmp_path / "missing.km01", FileNotFoundError),
        ("", FileNotFoundError),
        (empty, ValueError),
        (short, ValueError),
        (other, ValueError),
        (tmp_path, IsADirectoryError),  # opens, then fails to read
    ]
    calls = [sampledump.read, sampledump.chunks, sampledump.summary, sampledump.locate,
             lambda path: sampledump.find(path, 0, above=0),
             lambda path: sampledump.cut(path, tmp_path / "piece.km01")]
    for path, error in cases:
        out, status = tool(path)
        assert status == 255
        for call in calls:
            with pytest.raises(error) as raised:
                call(path)
            if error is ValueError:
                # The tool's words, after the path that names the file among many.
                words = out.decode().rstrip("\n").removesuffix(f" [{path}]")
                assert str(raised.value) == f"{path}: {words}"
            else:
                # As Python's own open() raises it, the file named by its filename.
                number = raised.value.errno
                assert raised.type is type(OSError(number, "")) and number
                assert raised.value.filename == os.fspath(path)
                assert str(raised.value) == \
                    f"[Errno {number}] {os.strerror(number)}: {os.fspath(path)!r}"
    assert not (tmp_path / "piece.km01").exists()


def test_unreadable_file_raises_permission_error(tmp_path):
    path = tmp_path / "secret.km01"
    shutil.copy(DEMO, path)
    path.chmod(0)
    check = ("import sys, sampledump\n"
             "try:\n"
             "    sampledump.read(sys.argv[1])\n"
             "except PermissionError as error:\n"
             "    print(error.errno, error.filename)\n")
    command = [sys.executable, "-c", check, str(path)]
    if os.geteuid() == 0:  # root reads any file: check as nobody
        if not shutil.which("setpriv"):
            pytest.skip("setpriv not found: no way to drop root's right to read any file")
        tmp_path.chmod(0o755)
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    run = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.path.dirname(
                             os.path.dirname(sampledump.__file__))))
    assert run.stdout == f"{errno.EACCES} {path}\n"


class _Terminal:
    """A recording written into a pseudo-terminal that hangs up once it has been read: the
    reader's next read then fails with EIO, a read error after the first rows."""

    def __init__(self, data):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.writer = threading.Thread(target=self._write, args=(data,))

    def _write(self, data):
        os.write(self.master, data)
        waiting = array.array("i", [1])
        while waiting[0]:
            time.sleep(0.01)
            fcntl.ioctl(self.slave, termios.FIONREAD, waiting)
        time.sleep(0.1)
        os.close(self.master)

    def __enter__(self):
        self.hangup = signal.signal(signal.SIGHUP, signal.SIG_IGN)
        self.writer.start()
        return self

    def __exit__(self, *exc):
        self.writer.join()
        os.close(self.slave)
        signal.signal(signal.SIGHUP, self.hangup)


def test_read_error_after_rows_raises():
    data = b"KM01" + b"\x61\x01\x02\x03" * 2500
    with _Terminal(data) as terminal:
        with pytest.raises(OSError) as raised:
            sampledump.read(terminal.path)
        assert (raised.value.errno, raised.value.filename) == (errno.EIO, terminal.path)
    with _Terminal(data) as terminal:
        sizes = []
        with pytest.raises(OSError) as raised:
            for chunk in sampledump.chunks(terminal.path, rows=1000):
                sizes.append(len(chunk))
        assert (raised.value.errno, raised.value.filename) == (errno.EIO, terminal.path)
        # The two complete chunks come, the last 500 rows before the error do not.
        assert sizes == [1000, 1000]


def test_stubs_and_docstrings_name_the_module():
    stub = pathlib.Path(sampledump.__file__).with_name("__init__.pyi")
    assert (stub.parent / "py.typed").exists()
    tree = ast.parse(stub.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    assert set(sampledump.__all__) <= names
    for name in ["read", "chunks", "locate", "cut", "find", "summary", "seconds", "elapsed",
                 "between"]:
        assert getattr(sampledump, name).__doc__
        assert ast.get_docstring(next(n for n in tree.body
                                      if getattr(n, "name", None) == name))
