"""Ranges by address in Python: locate() on every row of the table of addresses that every
program's test reads, and read() and chunks() of the same ranges against the whole recording's
rows."""

import os
import pathlib
import threading
import warnings

import numpy as np
import pytest

import sampledump

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def table():
    with open(DATA / "addresses.tsv") as lines:
        rows = [line.rstrip("\n").split("\t") for line in lines
                if line.strip() and not line.startswith("#")]
    return [(DATA / "addresses" / name, None if start == "-" else start,
             None if end == "-" else end, first, last, says)
            for name, start, end, first, last, says in rows]


CASES = table()


def test_the_table_is_read():
    assert len(CASES) > 30
    assert {case[3] == "error" for case in CASES} == {True, False}


def call(function, *args):
    """The function's result, and the messages of the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = function(*args)
    return result, [str(w.message) for w in caught]


@pytest.mark.parametrize("path, start, end, first, last, says", CASES,
                         ids=[f"{c[0].name} {c[1]} {c[2]}" for c in CASES])
def test_locate_and_read_give_the_tables_range(path, start, end, first, last, says):
    rows = sampledump.read(path)
    if first == "error":
        # The resolver's message, after the path; nothing is returned.
        for function, source in [(sampledump.locate, path), (sampledump.read, path),
                                 (lambda *a: list(sampledump.chunks(a[0], 5, *a[1:])), path)]:
            with pytest.raises(ValueError) as raised:
                function(source, start, end)
            assert str(raised.value).startswith(f"{path}: ")
            assert says in str(raised.value)
        # Over rows in memory: the same message, with no path to name.
        with pytest.raises(ValueError, match=None) as raised:
            sampledump.locate(rows, start, end)
        assert says in str(raised.value)
        return
    want = (int(first) - 1, int(last))

    def check_notes(notes, where=f"{path}: "):
        # A start in a gap: one warning that says so, after the path; otherwise none.
        assert len(notes) == (says != "-")
        assert all(says in note and note.startswith(where) for note in notes)

    located, notes = call(sampledump.locate, path, start, end)
    assert located == want
    check_notes(notes)
    located, notes = call(sampledump.locate, rows, start, end)
    assert located == want
    check_notes(notes, "")
    got, notes = call(sampledump.read, path, start, end)
    assert np.array_equal(got, rows[want[0]:want[1]])
    check_notes(notes)
    # Chunks of 5 rows, numbered as rows of the whole recording.
    chunks, notes = call(lambda: list(sampledump.chunks(path, 5, start, end, numbered=True)))
    check_notes(notes)
    assert [first_row for first_row, _ in chunks] == list(range(want[0], want[1], 5))
    assert np.array_equal(np.concatenate([c for _, c in chunks]), rows[want[0]:want[1]])


def through_open_pipe(function, data):
    """function(path) on a pipe that holds `data` and whose writer stays open: its result, or
    None when it waits for more after 20 s."""
    reader, writer = os.pipe()

    def feed():
        try:
            os.write(writer, data)
        except BrokenPipeError:  # the reader is done before the data is
            pass

    result = []
    feeding = threading.Thread(target=feed)
    reading = threading.Thread(target=lambda: result.append(function(f"/dev/fd/{reader}")))
    feeding.start()
    reading.start()
    reading.join(timeout=20)
    done = not reading.is_alive()
    os.close(reader)
    feeding.join()
    os.close(writer)  # ends a reader that waits, so the test ends either way
    reading.join()
    return result[0] if done else None


def test_a_range_by_sample_number_reads_no_further():
    """A pipe whose writer stays open after 50,000 samples: read() of the first 1000, locate()
    of sample 40,000 and chunks() of samples 7 to 1000 return, where reading to the end would
    wait for ever."""
    data = b"KM01" + b"\x61\x01\x02\x03" * 50_000
    cases = [
        (lambda path: len(sampledump.read(path, end="1000")), 1000),
        (lambda path: sampledump.locate(path, end="40000"), (0, 40000)),
        (lambda path: [len(c) for c in sampledump.chunks(path, 500, "7", "1000")], [500, 494]),
    ]
    for function, want in cases:
        assert through_open_pipe(function, data) == want


def test_malformed_addresses_raise_before_the_file_is_opened(tmp_path):
    missing = tmp_path / "missing.km01"
    for function in [sampledump.locate, sampledump.read, sampledump.chunks]:
        with pytest.raises(ValueError) as raised:
            function(missing, start="2/6:00 am")
        assert str(raised.value).startswith(f"{missing}: ") and "[D/]HH:MM" in str(raised.value)
    with pytest.raises(TypeError, match=r'seconds are written "\+S"'):
        sampledump.read(missing, 1000.0)  # a float is no address


GAP_START = "2/00:01"  # lies in a gap of the clock fixture's clock
CLOCK = DATA / "addresses" / "clock.km01"


def gap_calls(tmp_path):
    """Each function given a start in a gap, each call on a line of its own."""
    return [
        lambda: sampledump.read(CLOCK, GAP_START),
        lambda: sampledump.locate(CLOCK, GAP_START),
        lambda: list(sampledump.chunks(CLOCK, 5, GAP_START)),
        lambda: [chunk for chunk in sampledump.chunks(CLOCK, 1000, GAP_START)],
        lambda: sampledump.summary(CLOCK, GAP_START),
        lambda: sampledump.find(CLOCK, 0, above=0, start=GAP_START),
        lambda: sampledump.find(CLOCK, start=GAP_START, clock=True),
        lambda: sampledump.cut(CLOCK, tmp_path / "piece.km01", GAP_START, force=True),
    ]


def test_warnings_point_at_the_callers_line(tmp_path):
    for call in gap_calls(tmp_path):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        assert len(caught) == 1 and str(caught[0].message).startswith(f"{CLOCK}: {GAP_START} ")
        assert (caught[0].filename, caught[0].lineno) == (__file__, call.__code__.co_firstlineno)
