"""find() and dask.find() against sampledump-find --json: the same events, field for field, on
every generated profile and a table of conditions."""

import json
import os
import subprocess

import numpy as np
import pytest

import sampledump
from generated import PROFILES, generate

FIND = os.environ["SAMPLEDUMP_FIND"]
CLOCK = os.path.join(os.path.dirname(__file__), "..", "data", "addresses", "clock.km01")


def tool_find(path, channel=None, above=None, below=None, outside=None, hysteresis=0,
              min_samples=1, start=None, end=None, clock=False):
    args = [FIND, "--json"] + ["--clock"] * clock
    if channel is not None:
        args += ["--channel", str(channel), "--hysteresis", str(hysteresis),
                 "--min-samples", str(min_samples)]
    if start is not None:
        args += ["--from", start]
    if end is not None:
        args += ["--to", end]
    if above is not None:
        args += ["--above", str(above)]
    if below is not None:
        args += ["--below", str(below)]
    if outside is not None:
        args += ["--outside", f"{outside[0]}:{outside[1]}"]
    run = subprocess.run(args + ["--", str(path)], stdout=subprocess.PIPE, check=True, text=True)
    return [json.loads(line) for line in run.stdout.splitlines()]


def as_dicts(events, path=None, condition=None):
    """The events as the tool's JSON lines: the times as text or None, and the path and the
    condition, which the array leaves to the call, first where they are given."""
    lines = []
    for event in events.tolist():
        line = {} if path is None else {"path": str(path)}
        for name, value in zip(events.dtype.names, event):
            if isinstance(value, bytes):
                value = value.decode() or None
            line[name] = value
            if name == "channel" and condition is not None:
                line["condition"] = condition
        lines.append(line)
    return lines


def condition_text(condition):
    for name in ("above", "below"):
        if name in condition:
            return f"{name} {condition[name]}"
    return "outside {}:{}".format(*condition["outside"])


def conditions(rows):
    """Conditions that give runs on these rows: thresholds at the quantiles of each channel,
    with and without hysteresis and a least length."""
    for channel in range(3):
        values = rows[f"v{channel}"]
        low, mid, high = (int(np.percentile(values, q)) for q in (10, 50, 90))
        for hysteresis, min_samples in [(0, 1), (max(1, (high - low) // 4), 3)]:
            common = dict(hysteresis=hysteresis, min_samples=min_samples)
            yield dict(channel=channel, above=high, **common)
            yield dict(channel=channel, below=low, **common)
            yield dict(channel=channel, outside=(low, high), **common)
            yield dict(channel=channel, above=mid, **common)


@pytest.mark.parametrize("profile", PROFILES + ["clock fixture"])
def test_find_equals_the_tool(tmp_path, profile):
    path = CLOCK if profile == "clock fixture" else generate(
        tmp_path / f"{profile}.km01", profile, 5, "300K")
    rows = sampledump.read(path)
    found_some = False
    for condition in conditions(rows):
        events = sampledump.find(path, **condition)
        assert events.dtype == sampledump.event_dtype
        want = tool_find(path, **condition)
        assert as_dicts(events, path, condition_text(condition)) == want, condition
        found_some = found_some or len(want) > 0
    assert found_some


def test_find_within_a_range_equals_the_tool(tmp_path):
    """Runs cut at the range's ends, ranges by sample number and by time, and the tool's
    refusals as ValueError with its message."""
    noisy = generate(tmp_path / "noisy.km01", "noisy", 3, "100K")
    cases = [(CLOCK, dict(channel=0, above=0), "3", "2/00:00"),
             (CLOCK, dict(channel=1, below=0, hysteresis=2), "+2", None),
             (CLOCK, dict(channel=0, outside=(10, 30)), None, "40"),
             (noisy, dict(channel=0, above=50, min_samples=2), "1000", "5000"),
             (noisy, dict(channel=1, outside=(-60, 60), hysteresis=10), "17", None)]
    for path, condition, start, end in cases:
        events = sampledump.find(path, start=start, end=end, **condition)
        want = tool_find(path, start=start, end=end, **condition)
        assert as_dicts(events, path, condition_text(condition)) == want, \
            (path, condition, start, end)
        assert len(want) > 0
        if start and start.isdigit():
            assert all(e["from_sample"] >= int(start) for e in want)
        if end and end.isdigit():
            assert all(e["to_sample"] <= int(end) for e in want)
    for start, end, says in [("999999", None, "past the last sample"),
                             ("40", "3", "before the start"), ("25:00", None, "a time of day runs")]:
        with pytest.raises(ValueError, match=f"^{CLOCK}: .*{says}"):
            sampledump.find(CLOCK, 0, above=0, start=start, end=end)


def test_find_refuses_what_is_no_condition(tmp_path):
    for kwargs, says in [
        (dict(channel=3, above=0), "channel"),
        (dict(channel=0), "one condition"),
        (dict(channel=0, above=1, below=0), "one condition"),
        (dict(channel=0, outside=(5, -5)), "LO <= HI"),
        (dict(channel=0, above=1, hysteresis=-1), "hysteresis"),
        (dict(channel=0, above=1, min_samples=0), "min_samples"),
    ]:
        with pytest.raises(ValueError, match=says):
            sampledump.find(CLOCK, **kwargs)
    other = tmp_path / "other.km01"
    other.write_bytes(b"KM02")
    with pytest.raises(ValueError, match=f"^{other}: Incorrect input file$"):
        sampledump.find(other, 0, above=0)
    with pytest.raises(FileNotFoundError) as raised:
        sampledump.find(tmp_path / "missing.km01", 0, above=0)
    assert raised.value.filename == str(tmp_path / "missing.km01")


def test_dask_find(tmp_path, monkeypatch):
    dask = pytest.importorskip("dask")
    import sampledump.dask

    paths = [generate(tmp_path / f"{profile}.km01", profile, 2, "100K") for profile in PROFILES]
    monkeypatch.chdir(tmp_path)
    condition = dict(channel=1, outside=(-20, 20), hysteresis=3, min_samples=2)
    frame = sampledump.dask.find("*.km01", **condition)
    assert frame.npartitions == len(paths)
    with dask.config.set(scheduler="sync"):
        whole = frame.compute()
    assert list(whole.columns) == list(sampledump.dask.EVENT_COLUMNS)
    assert whole.index.name == "event"
    names = sorted(str(path) for path in paths)
    assert list(whole["path"].cat.categories) == names  # absolute, as dask.read holds them
    for number, path in enumerate(names):
        part = whole[whole["path"] == path]
        want = tool_find(path, **condition)
        assert len(part) == len(want) and list(part.index) == list(range(len(want)))
        assert part.drop(columns="path").to_dict("records") == \
            [{k: v for k, v in event.items() if k != "path"} for event in want]
        assert len(want) == 0 or list(want[0]) == list(whole.columns)


def test_events_are_records_of_fixed_size(tmp_path):
    """No Python object per event: the array's memory is all there is of it."""
    path = generate(tmp_path / "noisy.km01", "noisy", 4, "300K")
    events = sampledump.find(path, 0, above=0)
    assert len(events) > 1000
    assert not events.dtype.hasobject and events.dtype.itemsize < 100
    faults = sampledump.find(CLOCK, clock=True)
    assert not faults.dtype.hasobject and len(faults) == 2


def faults_as_dicts(faults, path):
    return [{"path": str(path), **as_dicts(faults[i:i + 1])[0]} for i in range(len(faults))]


@pytest.mark.parametrize("profile", PROFILES + ["clock fixture"])
def test_clock_faults_equal_the_tool(tmp_path, profile):
    """find(clock=True) against sampledump-find --clock --json, whole and by range; with a
    condition too, the runs and the faults as the tool gives them together."""
    path = CLOCK if profile == "clock fixture" else generate(
        tmp_path / f"{profile}.km01", profile, 6, "300K")
    samples = len(sampledump.read(path))
    ranges = [(None, None), ("2", None), (None, str(samples // 2)), (samples // 3, samples)]
    if profile == "clock fixture":
        ranges += [("2/00:00", "2/00:05:14"), ("+5", None)]
    for start, end in ranges:
        faults = sampledump.find(path, start=start, end=end, clock=True)
        assert faults.dtype == sampledump.fault_dtype
        want = tool_find(path, start=start and str(start), end=end and str(end), clock=True)
        assert faults_as_dicts(faults, path) == want, (start, end)
    condition = dict(channel=1, outside=(-10, 10), min_samples=2)
    runs, faults = sampledump.find(path, **condition, clock=True)
    both = tool_find(path, **condition, clock=True)
    assert as_dicts(runs, path, "outside -10:10") == [e for e in both if "channel" in e]
    assert faults_as_dicts(faults, path) == [e for e in both if "channel" not in e]
    if profile in ("faulty", "clock fixture"):
        assert len(faults) > 0


@pytest.mark.parametrize("profile", PROFILES)
def test_threads_give_the_events_of_one(tmp_path, profile):
    """The parallel pass, with chunk boundaries every few hundred bytes, against one thread:
    the same runs and faults, in the same order."""
    from sampledump import _core
    path = generate(tmp_path / f"{profile}.km01", profile, 3, "200K")
    query = (0, 10, None, None, 4, 2, True, None, None)
    one = _core.find_events(path, *query, 1)
    for threads, chunk_size in [(3, 311), (2, 5000)]:
        runs, faults = _core.find_events(path, *query, threads, chunk_size)
        assert runs.tobytes() == one[0].tobytes() and faults.tobytes() == one[1].tobytes()
    assert sampledump.find(path, 1, below=-20, threads=2).tobytes() == \
        sampledump.find(path, 1, below=-20, threads=1).tobytes()
