"""Every row's elapsed time, against a plain model of the rule written row by row, and the
rows between two times."""

import numpy as np
import pytest

import sampledump
from generated import PROFILES, generate


def timed(clock, samples=(0, 0, 0)):
    """An A record at "HH:MM:SS" with tick 0, or "HH:MM:SS.4999" with tick 32768."""
    whole, _, fraction = clock.partition(".")
    hour, minute, second = (int(field) for field in whole.split(":"))
    tick = {"": 0, "4999": 32768}[fraction]
    return bytes([0x41, hour, minute, second]) + tick.to_bytes(4, "big") + bytes(samples)


UNTIMED = b"\x61\x00\x00\x00"  # an a record


def recording(tmp_path, *records):
    path = tmp_path / "fixture.km01"
    path.write_bytes(b"KM01" + b"".join(records))
    return sampledump.read(path)


def model(rows):
    """Elapsed seconds row by row: a time of day more than 12 hours before the previous timed
    row's is the next day; untimed rows lie evenly between the timed rows around them."""
    times = [float("nan")] * len(rows)
    day = 0
    first = previous = None
    marks = []
    for i, row in enumerate(rows):
        if not row["timed"]:
            continue
        of_day = (row["hour"] * 3600 + row["minute"] * 60 + row["second"]
                  + row["subsecond"] / 10000)
        if previous is not None and of_day < previous - 43200:
            day += 1
        if first is None:
            first = of_day
        previous = of_day
        times[i] = day * 86400 + of_day - first
        marks.append(i)
    for i, j in zip(marks, marks[1:]):
        for k in range(i + 1, j):
            times[k] = times[i] + (times[j] - times[i]) * (k - i) / (j - i)
    return np.array(times)


def same(a, b):
    return a.shape == b.shape and np.allclose(a, b, rtol=0, atol=1e-6, equal_nan=True)


FIXTURES = {
    # name: records, expected elapsed seconds
    "midnight": ([timed("23:59:59"), UNTIMED, UNTIMED, timed("00:00:01")],
                 [0, 2 / 3, 4 / 3, 2]),
    "step back": ([timed("10:00:00"), UNTIMED, timed("09:59:58"), timed("10:00:01")],
                  [0, -1, -2, 1]),
    "twelve hours back, the same day": ([timed("12:00:00"), timed("00:00:00")], [0, -43200]),
    "more than twelve hours back, the next day": (
        [timed("12:00:00.4999"), timed("00:00:00")], [0, 43199.5001]),
    "gap": ([UNTIMED, UNTIMED, timed("08:00:00"), UNTIMED, UNTIMED, UNTIMED,
             timed("09:00:00"), UNTIMED],
            [np.nan, np.nan, 0, 900, 1800, 2700, 3600, np.nan]),
    "three days": ([timed("20:00:00"), timed("04:00:00"), timed("20:00:00"), timed("04:00:00"),
                    timed("03:00:00")],
                   [0, 28800, 86400, 115200, 111600]),
    "no timed row": ([UNTIMED, UNTIMED], [np.nan, np.nan]),
    "one timed row": ([UNTIMED, timed("01:02:03"), UNTIMED], [np.nan, 0, np.nan]),
    "no rows": ([], []),
}


@pytest.mark.parametrize("name", FIXTURES)
def test_elapsed_on_fixtures(tmp_path, name):
    records, expected = FIXTURES[name]
    rows = recording(tmp_path, *records)
    got = sampledump.elapsed(rows)
    assert got.dtype == np.float64
    assert same(got, np.array(expected, dtype=float)), got
    assert same(got, model(rows))


@pytest.mark.parametrize("profile", PROFILES)
def test_elapsed_on_generated_recordings(tmp_path, profile):
    path = tmp_path / f"{profile}.km01"
    generate(path, profile, 3, "400K")
    rows = sampledump.read(path)
    assert same(sampledump.elapsed(rows), model(rows))
    # A strided view is copied into rows first, and gives the model of those rows.
    assert same(sampledump.elapsed(rows[::3]), model(rows[::3]))


def numpy_model(rows):
    """The same rule over whole arrays, for arrays too long for the row-by-row model."""
    marks = np.flatnonzero(rows["timed"])
    times = np.full(len(rows), np.nan)
    if len(marks) == 0:
        return times
    timed_rows = rows[marks]
    of_day = (timed_rows["hour"] * 3600.0 + timed_rows["minute"] * 60.0 + timed_rows["second"]
              + timed_rows["subsecond"] / 10000)
    days = np.concatenate([[0], np.cumsum(of_day[1:] < of_day[:-1] - 43200)])
    at_marks = days * 86400 + of_day - of_day[0]
    inside = np.arange(marks[0], marks[-1] + 1)
    times[inside] = np.interp(inside, marks, at_marks)
    return times


def big_rows(marks):
    """Rows of which only those at `marks` (row: "HH:MM:SS") are timed: long enough that
    elapsed() writes them with two threads."""
    rows = np.zeros(3 << 20, dtype=sampledump.row_dtype)
    for at, clock in marks.items():
        hour, minute, second = (int(field) for field in clock.split(":"))
        rows[at] = (True, hour, minute, second, 0, 0, 0, 0)
    return rows


# Where elapsed() hands the rows of big_rows to its second thread: at the first timed row from
# 40% of the rows on.
SPLIT = (3 << 20) * 4 // 10
LAYOUTS = {
    # name: timed rows
    "midnight across the split": {5: "23:00:00", SPLIT - 1: "23:59:59",
                                  SPLIT + 7: "00:00:03", SPLIT + 90: "23:00:00",
                                  (3 << 20) - 9: "01:00:00"},
    "the first timed row after the split": {SPLIT + 1000: "10:00:00",
                                            SPLIT + 5000: "10:00:10"},
    "no timed row after the split": {0: "10:00:00", SPLIT - 2: "09:00:00"},
    "one timed row, the last": {(3 << 20) - 1: "10:00:00"},
}


@pytest.mark.parametrize("name", LAYOUTS)
def test_elapsed_of_large_arrays(name):
    rows = big_rows(LAYOUTS[name])
    assert same(sampledump.elapsed(rows), numpy_model(rows))


@pytest.mark.parametrize("profile", ["realistic", "timed"])
def test_elapsed_of_large_recordings(tmp_path, profile):
    path = tmp_path / f"{profile}.km01"
    generate(path, profile, 5, "16M")
    rows = sampledump.read(path)
    assert len(rows) > 1 << 20
    assert same(sampledump.elapsed(rows), numpy_model(rows))


def test_elapsed_wants_one_dimensional_rows():
    with pytest.raises(TypeError):
        sampledump.elapsed(np.arange(3.0))
    with pytest.raises(ValueError):
        sampledump.elapsed(np.zeros((2, 2), dtype=sampledump.row_dtype))


def test_between(tmp_path):
    # The clock passes midnight, then steps back 15 s.
    rows = recording(tmp_path, timed("23:59:00"), UNTIMED, timed("23:59:40"), UNTIMED,
                     timed("00:00:20"), timed("00:00:05"), UNTIMED, timed("00:01:00"))
    assert same(sampledump.elapsed(rows), np.array([0, 20, 40, 60, 80, 65, 92.5, 120]))
    cases = [
        ("+0", "+40", [0, 1, 2]),
        ("+59", "+70", [3, 5]),                  # before and after the step back
        ("23:59:50", "00:00:20", [3, 4, 5]),     # 50 to 80 s: day 1, then day 2
        ("1/23:59:50", "2/00:00:20", [3, 4, 5]),
        ("00:00:00", "2/00:01", [3, 4, 5, 6, 7]),  # midnight: the first one after the start
        ("1/00:00", "1/23:59", [0]),             # day 1 from its midnight
        ("+20", "+65", [1, 2, 3, 5]),            # elapsed seconds
        ("2", "5", [1, 2, 3, 4, 5]),             # the times of samples 2 and 5: 20 and 80 s
        (2, 5, [1, 2, 3, 4, 5]),                 # an int is a sample number too
        (None, "+40", [0, 1, 2]),                # None is no bound
        (7, None, [6, 7]),                       # from 92.5 s on
        ("+121", "+200", []),
    ]
    for start, end, expected in cases:
        mask = sampledump.between(rows, start, end)
        assert mask.dtype == np.bool_ and len(mask) == len(rows)
        assert list(np.flatnonzero(mask)) == expected, (start, end)


def test_between_leaves_out_rows_without_a_time(tmp_path):
    rows = recording(tmp_path, UNTIMED, timed("08:00:00"), UNTIMED)
    assert list(sampledump.between(rows, None, None)) == [False, True, False]
    none = recording(tmp_path, UNTIMED)
    assert not sampledump.between(none, "00:00", "23:59").any()


def test_between_rejects_what_is_no_time(tmp_path):
    rows = recording(tmp_path, timed("08:00:00"))
    # Days count from 1, and "D HH:MM" is no address; sample 8 is past the rows.
    for text in ["noon", "08:00:00 1", "1:2:3:4", "0/08:00", "1 08:00", "8"]:
        with pytest.raises(ValueError):
            sampledump.between(rows, text, "+10")
