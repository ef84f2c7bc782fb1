"""Every function's arguments by type: a path as str, bytes, os.PathLike, a name that is not
UTF-8 in each of these (as glob gives it, too), a NUL, an int; an address as str, int, numpy int,
float. Each gives what a plain path and text addresses give, or raises the error that says what
is wrong, never pybind's own."""

import glob
import os
import pathlib
import shutil

import numpy as np
import pytest

import sampledump

DEMO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "demo.km01"
BAD = b"bad\xff name.km01"  # not UTF-8


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The demo as demo.km01 and under a name that is not UTF-8."""
    folder = tmp_path_factory.mktemp("arguments")
    shutil.copy(DEMO, folder / "demo.km01")
    shutil.copy(DEMO, os.path.join(os.fsencode(folder), BAD))
    return folder


def piece_of(path):
    """A destination beside `path`, of its type."""
    if isinstance(path, bytes):
        return path + b".piece"
    if isinstance(path, pathlib.Path):
        return path.with_name(path.name + ".piece")
    if isinstance(path, str):
        return path + ".piece"
    return "never-written.piece"  # the source, of no path's type, is refused first


def cut(path, start, end):
    dest = piece_of(path)
    report = sampledump.cut(path, dest, start, end)
    with open(dest, "rb") as piece:
        data = piece.read()
    os.remove(dest)
    return report, data


# Each function of a path and a range, its result as something that compares with ==.
FUNCTIONS = {
    "read": lambda path, start, end: sampledump.read(path, start, end).tolist(),
    "chunks": lambda path, start, end: [
        chunk.tolist() for chunk in sampledump.chunks(path, 5, start, end)],
    "locate": sampledump.locate,
    "summary": lambda path, start, end: {
        key: value for key, value in sampledump.summary(path, start, end).items()
        if key != "path"},
    "find": lambda path, start, end: sampledump.find(
        path, 0, above=75, start=start, end=end).tolist(),
    "find clock": lambda path, start, end: sampledump.find(
        path, start=start, end=end, clock=True).tolist(),
    "cut": cut,
}

PATHS = [
    ("str", lambda folder: str(folder / "demo.km01"), None),
    ("bytes", lambda folder: os.fsencode(folder / "demo.km01"), None),
    ("PathLike", lambda folder: folder / "demo.km01", None),
    ("non-UTF-8 bytes", lambda folder: os.path.join(os.fsencode(folder), BAD), None),
    ("non-UTF-8 str from glob", lambda folder: glob.glob(os.path.join(folder, "bad*"))[0], None),
    ("non-UTF-8 PathLike", lambda folder: folder / os.fsdecode(BAD), None),
    ("NUL", lambda folder: str(folder / "demo.km01") + "\0.km01",
     (ValueError, r"demo\.km01\\0\.km01: a path cannot hold a NUL byte$")),
    ("int", lambda folder: 3, (TypeError, "str, bytes or os.PathLike")),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("kind, make, raises", PATHS, ids=[p[0] for p in PATHS])
def test_paths(folder, function, kind, make, raises):
    call = FUNCTIONS[function]
    if raises:
        with pytest.raises(raises[0], match=raises[1]):
            call(make(folder), "28", "58")
        assert sorted(os.listdir(os.fsencode(folder))) == sorted([b"demo.km01", BAD])
        return
    assert call(make(folder), "28", "58") == call(str(DEMO), "28", "58")


@pytest.mark.parametrize("function", FUNCTIONS)
def test_messages_name_a_path_that_is_not_utf8(folder, function):
    """A range that does not resolve, and a start in a gap, on a name that is not UTF-8: the
    message names it as os.fsdecode does, whatever type it was given as."""
    path = os.path.join(os.fsencode(folder), BAD)
    for given in [path, os.fsdecode(path), pathlib.Path(os.fsdecode(path))]:
        with pytest.raises(ValueError) as raised:
            FUNCTIONS[function](given, "50", "40")
        assert str(raised.value).startswith(os.fsdecode(path) + ": ")
        assert "comes before the start" in str(raised.value)


def sample_range(start, end):
    """What int addresses stand for, as text."""
    return (None if start is None else str(int(start)), None if end is None else str(int(end)))


ADDRESSES = [
    ("int", 28, 58, None),
    ("numpy int", np.int64(28), np.uint32(58), None),
    ("int start", 28, None, None),
    ("int end", None, 58, None),
    ("float", 1.5, None, (TypeError, r'start=1.5: a float is no address; seconds are written '
                                      r'"\+S" \(start="\+1.5"\), a sample number as an int')),
    ("whole float", None, 58.0, (TypeError, r'end=58.0: .* "\+S" \(end="\+58.0"\)')),
    ("numpy float", np.float32(2.5), None, (TypeError, r'"\+S" \(start="\+2.5"\)')),
    ("negative float", -1.0, None, (TypeError, r'start=-1.0: .* "\+S", a sample')),
    ("bool", True, None, (TypeError, "not a bool")),
    ("bytes", b"28", None, (TypeError, "not bytes")),
    ("zero", 0, None, (ValueError, "samples count from 1")),
    ("text not UTF-8", None, "5\udcff", (ValueError, r"'5\\udcff': not an address")),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("kind, start, end, raises", ADDRESSES, ids=[a[0] for a in ADDRESSES])
def test_addresses(function, kind, start, end, raises):
    """An int is a sample number, as its text is; a float is refused, naming "+S"."""
    call = FUNCTIONS[function]
    if raises:
        with pytest.raises(raises[0], match=raises[1]) as raised:
            call(DEMO, start, end)
        assert str(raised.value).startswith(f"{DEMO}: ")
        return
    assert call(DEMO, start, end) == call(DEMO, *sample_range(start, end))


@pytest.mark.parametrize("kind, start, end, raises", ADDRESSES, ids=[a[0] for a in ADDRESSES])
def test_between_takes_addresses_as_every_function_does(kind, start, end, raises):
    rows = sampledump.read(DEMO)
    if raises:
        with pytest.raises(raises[0], match=raises[1].replace(f"{DEMO}: ", "")):
            sampledump.between(rows, start, end)
        return
    mask = sampledump.between(rows, start, end)
    assert np.array_equal(mask, sampledump.between(rows, *sample_range(start, end)))
    assert mask.any()


BINDING_WORDS = ("Invoked with", "incompatible function arguments", "Unable to cast", "_core",
                 "find_runs", "find_events")

WRONG_CALLS = [
    (lambda: sampledump.read(DEMO, 1, 2, 3), TypeError, "positional arguments"),
    (lambda: sampledump.read(DEMO, begin=1), TypeError, "unexpected keyword argument 'begin'"),
    (lambda: sampledump.chunks(DEMO, rows=1.5), TypeError, "rows is a whole number, not 1.5"),
    (lambda: sampledump.chunks(DEMO, rows=0), ValueError, "rows is a whole number at least 1"),
    (lambda: sampledump.find(DEMO, 0, above=1.5), TypeError, "above is a whole number, not 1.5"),
    (lambda: sampledump.find(DEMO, 0, above=99999999999), ValueError,
     "above takes a whole number from -1048576 to 1048576"),
    (lambda: sampledump.find(DEMO, 3, above=0), ValueError, "channel takes 0, 1 or 2"),
    (lambda: sampledump.find(DEMO, "0", above=0), TypeError, "channel is a whole number"),
    (lambda: sampledump.find(DEMO, 0, outside=5), TypeError, r"outside is a pair \(LO, HI\)"),
    (lambda: sampledump.find(DEMO, 0), ValueError, "one condition"),
    (lambda: sampledump.find(DEMO), ValueError, "a channel and a condition, or clock=True"),
    (lambda: sampledump.find(DEMO, above=3, clock=True), ValueError, "a condition needs channel"),
    (lambda: sampledump.cut(DEMO, None), TypeError, "str, bytes or os.PathLike"),
    (lambda: sampledump.seconds([1, 2]), TypeError, "an array of row_dtype"),
    (lambda: sampledump.elapsed(np.zeros(3)), TypeError, "an array of row_dtype, .* not an array "
                                                         "of float64"),
    (lambda: sampledump.locate(np.zeros(3), 1), TypeError, "source is an array of row_dtype"),
    (lambda: sampledump.between(np.zeros(3), 1, 2), TypeError, "an array of row_dtype"),
    (lambda: sampledump.summary(DEMO, 5.0), TypeError, r'"\+S"'),
]


@pytest.mark.parametrize("call, error, says", WRONG_CALLS)
def test_wrong_calls_say_what_is_wrong(call, error, says):
    with pytest.raises(error, match=says) as raised:
        call()
    assert not any(word in str(raised.value) for word in BINDING_WORDS)
