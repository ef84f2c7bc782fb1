"""An archive of recordings on dask, and one recording in blocks of bytes: with the local
scheduler and on a cluster of two worker processes, each file's partitions equal
sampledump.read of it."""

import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import dask
import numpy as np
import pandas
import pytest
from distributed import Client, LocalCluster

import sampledump
import sampledump.dask
from sampledump import _core
from generated import PROFILES, generate


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """Recordings of each profile and size, and one with no samples."""
    folder = tmp_path_factory.mktemp("archive")
    paths = []
    for seed, size in enumerate(["100K", "7K", "300K"]):
        for profile in PROFILES:
            path = folder / f"{profile}-{seed}.km01"
            generate(path, profile, seed, size)
            paths.append(path)
    empty = folder / "empty.km01"
    empty.write_bytes(b"KM01")
    paths.append(empty)
    return folder, sorted(str(path) for path in paths)


def expected_frame(path):
    rows = sampledump.read(path)
    frame = pandas.DataFrame(rows)
    frame["elapsed"] = sampledump.elapsed(rows)
    return frame


def check_partitions(frame, paths):
    """Each partition, computed alone, is its file's rows, file by file, in order."""
    assert frame.npartitions == len(paths)
    assert list(frame.columns) == list(sampledump.dask.COLUMNS)
    assert list(frame["path"].cat.categories) == paths
    for number, path in enumerate(paths):
        part = frame.get_partition(number).compute()
        assert part.index.name == "row"
        assert np.array_equal(part.index, np.arange(len(part)))
        assert (part["path"] == path).all() and part["path"].dtype == "category"
        pandas.testing.assert_frame_equal(part.drop(columns="path").reset_index(drop=True),
                                          expected_frame(path))


def test_local_scheduler(archive):
    folder, paths = archive
    with dask.config.set(scheduler="threads"):
        check_partitions(sampledump.dask.read(os.path.join(folder, "*.km01")), paths)
        # A list in its own order; a reduction over the whole archive.
        chosen = [paths[4], paths[1]]
        frame = sampledump.dask.read(chosen)
        assert list(frame["path"].cat.categories) == chosen
        assert frame["v1"].max().compute() == max(sampledump.read(p)["v1"].max() for p in chosen)
        assert len(frame) == sum(len(sampledump.read(p)) for p in chosen)


def test_cluster_of_two_worker_processes(archive):
    folder, paths = archive
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        frame = sampledump.dask.read(paths)
        check_partitions(frame, paths)
        # Per file on the workers; only the figures come back.
        figures = frame.groupby("path", observed=True).agg(
            {"v0": ["count", "min", "max", "mean"], "elapsed": ["max"]}).compute()
        assert len(figures) == len(paths) - 1  # the empty recording has no group
        for path in paths:
            rows = sampledump.read(path)
            if not len(rows):
                continue
            got = figures.loc[path]
            assert got[("v0", "count")] == len(rows)
            assert got[("v0", "min")] == rows["v0"].min()
            assert got[("v0", "max")] == rows["v0"].max()
            assert got[("v0", "mean")] == pytest.approx(rows["v0"].mean())
            assert got[("elapsed", "max")] == pytest.approx(np.nanmax(sampledump.elapsed(rows)),
                                                            nan_ok=True)
        # Both workers decoded files.
        workers = client.run(lambda: "sampledump._core" in __import__("sys").modules)
        assert len(workers) == 2 and all(workers.values())


def test_columns_projected(archive, monkeypatch):
    _, paths = archive
    frame = sampledump.dask.read(paths[:2])
    built = []
    elapsed = sampledump._core.elapsed
    monkeypatch.setattr(sampledump._core, "elapsed", lambda rows: built.append(1) or elapsed(rows))
    with dask.config.set(scheduler="sync"):
        assert frame[["v0", "path"]].compute().shape[1] == 2
        assert not built  # elapsed was not computed for a frame without it
        frame["elapsed"].sum().compute()
        assert len(built) == 2
        # Named at the start, in the DataFrame's order whatever the order asked.
        chosen = sampledump.dask.read(paths[:2], columns=["v1", "path"])
        assert list(chosen.columns) == ["v1", "path"]
        assert list(chosen.compute().columns) == ["v1", "path"]
        assert len(built) == 2
    with pytest.raises(ValueError):
        sampledump.dask.read(paths, columns=["v0", "v3"])


def test_partitions_of_fields_alone(archive):
    """Without elapsed, a partition's fields are decoded into arrays of their own: the same
    values and types as read()'s rows, the empty recording too."""
    _, paths = archive
    fields = [name for name in sampledump.dask.COLUMNS if name != "elapsed"]
    frame = sampledump.dask.read(paths, columns=fields)
    with dask.config.set(scheduler="sync"):
        for number, path in enumerate(paths):
            part = frame.get_partition(number).compute()
            assert list(part.columns) == fields and part.index.name == "row"
            assert (part["path"] == path).all() and part["path"].dtype == "category"
            pandas.testing.assert_frame_equal(part.drop(columns="path").reset_index(drop=True),
                                              pandas.DataFrame(sampledump.read(path)))


def test_relative_paths_made_absolute(archive, monkeypatch):
    """Paths relative to the current folder, as a pattern and as a list with two spellings of
    one file, are read from there and held absolute in the column "path", as a worker with
    another current folder needs them."""
    folder, paths = archive
    monkeypatch.chdir(folder)
    names = [os.path.basename(path) for path in paths]
    absolute = [os.path.join(os.getcwd(), name) for name in names]
    with dask.config.set(scheduler="sync"):
        check_partitions(sampledump.dask.read("*.km01"), absolute)
        frame = sampledump.dask.read([names[2], os.path.join(".", names[2]), names[1]])
        assert list(frame["path"].cat.categories) == [absolute[2], absolute[1]]
        assert list(frame["path"].compute().unique()) == [absolute[2], absolute[1]]


def test_paths_that_name_no_recording(tmp_path):
    with pytest.raises(FileNotFoundError):
        sampledump.dask.read(tmp_path / "*.km01")
    with pytest.raises(ValueError):
        sampledump.dask.read([])
    # Read when computed.
    for columns in (None, ["v0"]):  # from whole rows, and field by field
        frame = sampledump.dask.read(tmp_path / "missing.km01", columns=columns)
        with dask.config.set(scheduler="sync"), pytest.raises(FileNotFoundError) as raised:
            frame.compute()
        assert raised.value.filename == str(tmp_path / "missing.km01")


def test_failing_partition_names_its_file(archive, tmp_path, monkeypatch):
    """A file that is no recording among good ones: the error of its partition names it by
    the absolute path the partition read, whichever way its columns are decoded."""
    folder, paths = archive
    bad = tmp_path / "r7.km01"
    bad.write_bytes(b"KM02" + b"\x61\x01\x02\x03" * 4)
    monkeypatch.chdir(tmp_path)
    for columns in (None, ["v0"]):
        frame = sampledump.dask.read([paths[0], "r7.km01", paths[1]], columns=columns)
        with dask.config.set(scheduler="threads"), pytest.raises(ValueError) as raised:
            frame.compute()
        assert str(raised.value) == f"{os.path.join(os.getcwd(), bad.name)}: Incorrect input file"


def test_the_recipes_of_the_docs_print_what_they_say(tmp_path):
    """docs/python.md's archive recipe, run as it is on a LocalCluster over an archive/ of a
    recording past an hour, a short one and one without samples: one row of figures for each
    recording with samples, and the largest v0 past an hour of the long one alone, no NaN."""
    docs = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md").read_text()
    recipe = next(block for block in re.findall(r"```python\n(.*?)```", docs, re.S)
                  if "LocalCluster" in block)
    (tmp_path / "archive").mkdir()
    long = generate(tmp_path / "archive" / "long.km01", "realistic", 4, "6M")
    short = generate(tmp_path / "archive" / "short.km01", "timed", 1, "50K")
    (tmp_path / "archive" / "empty.km01").write_bytes(b"KM01")
    (tmp_path / "recipe.py").write_text(recipe)
    # What the recipe prints, kept as the objects it prints.
    (tmp_path / "run.py").write_text(
        "import builtins, pickle, runpy\n"
        "printed = []\n"
        "builtins.print = lambda *values, **_: printed.extend(values)\n"
        "runpy.run_path('recipe.py', run_name='__main__')\n"
        "pickle.dump(printed, open('printed.pickle', 'wb'))\n")
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(sampledump.__file__)))
    subprocess.run([sys.executable, "run.py"], cwd=tmp_path, check=True,
                   env=dict(os.environ, PYTHONPATH=package_parent))
    figures, largest = pandas.read_pickle(tmp_path / "printed.pickle")
    rows = sampledump.read(long)
    late = rows["v0"][sampledump.elapsed(rows) > 3600]
    assert len(late) and np.nanmax(sampledump.elapsed(sampledump.read(short))) < 3600
    assert list(figures.index) == [str(long), str(short)] and not figures.isna().any().any()
    assert list(figures["count"]) == [len(rows), len(sampledump.read(short))]
    assert figures.loc[str(long), "v2_max"] == rows["v2"].max()
    assert list(largest.index) == [str(long)] and list(largest["v0"]) == [late.max()]


# One recording cut into blocks by byte range.

CLOCK = os.path.join(os.path.dirname(__file__), "..", "data", "addresses", "clock.km01")
BODY = {ord("A"): 10, ord("a"): 3, ord("C"): 3, ord("G"): 22, ord("g"): 10, ord("R"): 20,
        ord("r"): 8}  # each tag's body length; any other byte is a record of its own


def straddled_kinds(path, blocksize):
    """The record kinds, by tag, that some block boundary falls inside."""
    data = pathlib.Path(path).read_bytes()
    kinds = set()
    at = 4
    while at < len(data):
        length = 1 + BODY.get(data[at], 0)
        if (at + length - 1) // blocksize > at // blocksize:
            kinds.add(data[at])
        at += length
    return kinds


def check_blocks(path, blocksize, columns=None):
    """The blocks' partitions, computed together, are read(path) row for row: every field, the
    elapsed seconds bit for bit, the row numbers as the index."""
    frame = sampledump.dask.read(path, blocksize=blocksize, columns=columns)
    assert frame.npartitions == max(1, -(-os.path.getsize(path) // blocksize))
    got = frame.compute()
    expected = expected_frame(path)
    assert got.index.name == "row"
    assert np.array_equal(got.index, np.arange(len(expected)))
    assert (got["path"] == os.path.abspath(path)).all()
    pandas.testing.assert_frame_equal(got.drop(columns="path").reset_index(drop=True),
                                      expected[[c for c in got.columns if c != "path"]],
                                      check_exact=True)
    return frame


def check_summary(path, blocksize):
    """The blocks' overview folded is sampledump.summary(path), figure for figure: the clock's
    days, steps and faults, the channels' figures with the offsets in force, the records."""
    path = os.path.abspath(path)
    assert sampledump.dask.summary(path, blocksize=blocksize).compute() == sampledump.summary(
        path, threads=1), blocksize


QUERIES = [dict(channel=0, above=10), dict(channel=1, outside=(-20, 20), hysteresis=5),
           dict(channel=2, below=-3, min_samples=3)]


def check_find(path, blocksize):
    """The blocks' events folded are sampledump.find(path)'s, number for number and time for
    time, runs across blocks joined; and, from the core's fold, the clock's faults too."""
    path = os.path.abspath(path)
    # Blocks of a few bytes are thousands of partitions, which cost dask's frames more than
    # they show: the core's fold below takes those.
    for query in QUERIES if blocksize >= 64 else []:
        got = sampledump.dask.find(path, **query, blocksize=blocksize).compute()
        expected = sampledump.dask.find(path, **query).compute()
        pandas.testing.assert_frame_equal(got, expected, check_exact=True)
    size = os.path.getsize(path)
    plans = _core.plan_blocks([_core.block_summary(path, size, blocksize, block)
                               for block in range(_core.block_count(size, blocksize))])
    query = (0, 10, None, None, 2, 1, True)  # channel 0 above 10, hysteresis 2, the clock
    parts = [_core.block_find(path, size, plan, query) for plan in plans if plan[2]]
    found_runs, found_faults, ends, own = _core.fold_block_finds(
        path, size, plans, [state for state, _, _ in parts], query)
    runs, faults, start = [], [], (0, 0)
    for (_, own_runs, own_faults), end, stands in zip(parts, ends, own):
        runs += [found_runs[start[0]:end[0]], *([own_runs] if stands else [])]
        faults += [found_faults[start[1]:end[1]], *([own_faults] if stands else [])]
        start = end
    runs = np.concatenate(runs + [found_runs[start[0]:]])
    faults = np.concatenate(faults + [found_faults[start[1]:]])
    one_runs, one_faults = sampledump.find(path, 0, above=10, hysteresis=2, clock=True)
    assert np.array_equal(runs, one_runs) and np.array_equal(faults, one_faults), blocksize


@pytest.mark.parametrize("profile", PROFILES + ["clock fixture"])
def test_blocks_equal_read(profile, tmp_path):
    path = CLOCK if profile == "clock fixture" else generate(
        tmp_path / "r.km01", profile, 5, "30K")
    with dask.config.set(scheduler="sync"):
        # Blocks shorter than the longest record, shorter than a join's walks, and longer.
        for blocksize in (17, 97, 1000, 8192):
            check_blocks(path, blocksize)
            check_summary(path, blocksize)
            check_find(path, blocksize)
        check_blocks(path, 97, columns=["v0", "v2", "path"])  # decoded field by field


def test_a_block_boundary_inside_every_record_kind(tmp_path):
    path = generate(tmp_path / "mix.km01", "mix", 2, "40K")
    assert straddled_kinds(path, 97) == set(BODY)
    with dask.config.set(scheduler="sync"):
        check_blocks(path, 97)
        check_summary(path, 97)
        check_find(path, 97)


def test_blocks_of_a_recording_cut_short_at_every_length(tmp_path):
    """A last record that the end of the file cuts short keeps fields of the state before it:
    its block is decoded from where that state is known, whatever the length."""
    data = pathlib.Path(generate(tmp_path / "mix.km01", "mix", 3, "3K")).read_bytes()
    path = tmp_path / "cut.km01"
    with dask.config.set(scheduler="sync"):
        for length in range(4, 700):
            path.write_bytes(data[:length])
            check_blocks(str(path), 64)
            check_summary(path, 64)


@pytest.mark.parametrize("unit", [b"a", b"C", b"aC", b"A"])
def test_blocks_of_a_file_no_walk_joins(unit, tmp_path):
    """One repeated byte, or records of one length whatever byte they start at: no block has a
    start of its own, so the first block's partition holds every row, the others none."""
    path = tmp_path / "hostile.km01"
    path.write_bytes(b"KM01" + unit * (6000 // len(unit)) + b"a")
    with dask.config.set(scheduler="sync"):
        frame = check_blocks(str(path), 500)
        check_summary(path, 500)
        check_find(path, 500)
        lengths = [len(part) for part in dask.compute(*frame.to_delayed())]
        assert lengths[0] == len(sampledump.read(path)) and not any(lengths[1:])


def test_blocks_on_a_cluster_of_two_worker_processes(tmp_path):
    """Summaries, plans and rows travel between worker processes as the tasks' results."""
    path = generate(tmp_path / "realistic.km01", "realistic", 6, "2M")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        check_blocks(str(path), 256 * 1024)
        check_summary(path, 256 * 1024)
        events = sampledump.dask.find(path, 1, above=5, hysteresis=3, blocksize="300KiB")
        pandas.testing.assert_frame_equal(
            events.compute(), sampledump.dask.find(path, 1, above=5, hysteresis=3).compute(),
            check_exact=True)
        blocks = sampledump.dask.read(path, blocksize="300KiB", columns=["v1"])
        assert blocks.npartitions == 7
        assert blocks["v1"].sum().compute() == sampledump.read(path)["v1"].sum()
        workers = client.run(lambda: "sampledump._core" in __import__("sys").modules)
        assert len(workers) == 2 and all(workers.values())


def test_blocks_of_an_archive_and_their_errors(archive, tmp_path):
    """Each file of a list is cut into blocks of its own, its rows numbered from 0; a block
    size that is no positive number of bytes is refused."""
    _, paths = archive
    chosen = [paths[2], paths[-1], paths[5]]  # the empty recording between two
    with dask.config.set(scheduler="sync"):
        got = sampledump.dask.read(chosen, blocksize=4096).compute()
    for path in chosen:
        part = got[got["path"] == path]
        assert np.array_equal(part.index, np.arange(len(sampledump.read(path))))
        pandas.testing.assert_frame_equal(part.drop(columns="path").reset_index(drop=True),
                                          expected_frame(path), check_exact=True)
    for blocksize in (0, -5, "0B", "lots", 2.5, True):
        with pytest.raises(ValueError):
            sampledump.dask.read(paths[0], blocksize=blocksize)
    bad = tmp_path / "bad.km01"
    bad.write_bytes(b"KM02" + b"a\x01\x02\x03" * 3000)
    with dask.config.set(scheduler="sync"), pytest.raises(ValueError) as raised:
        sampledump.dask.read(bad, blocksize=1000).compute()
    assert str(raised.value) == f"{bad}: Incorrect input file"
    with dask.config.set(scheduler="sync"), pytest.raises(ValueError) as raised:
        sampledump.dask.summary(bad, blocksize=1000).compute()
    assert str(raised.value) == f"{bad}: Incorrect input file"
    with pytest.raises(ValueError):
        sampledump.dask.summary(paths[0], blocksize=0)
    with pytest.raises(ValueError, match="range"):
        sampledump.dask.find(paths[0], 0, above=1, start=5, blocksize=1000)


def test_blocks_are_those_of_the_bytes_at_the_call(tmp_path):
    """A file that grows after read() is cut as it was, its last record as the end of the
    bytes then cut it; one that shrinks raises when computed."""
    data = pathlib.Path(generate(tmp_path / "mix.km01", "mix", 4, "20K")).read_bytes()
    path = tmp_path / "growing.km01"
    path.write_bytes(data[:9001])
    expected = sampledump.dask.read(path).compute()
    figures = sampledump.summary(path)
    frame = sampledump.dask.read(path, blocksize=1000)
    overview = sampledump.dask.summary(path, blocksize=1000)
    path.write_bytes(data)
    with dask.config.set(scheduler="sync"):
        pandas.testing.assert_frame_equal(frame.compute(), expected, check_exact=True)
        assert overview.compute() == figures
        path.write_bytes(data[:5000])
        with pytest.raises(ValueError, match="shorter"):
            frame.compute()
        with pytest.raises(ValueError, match="shorter"):
            overview.compute()


def test_the_stub_gives_every_name_and_parameter():
    stub = ast.parse(pathlib.Path(sampledump.dask.__file__).with_suffix(".pyi").read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    names = set(functions) | {node.target.id for node in stub.body
                              if isinstance(node, ast.AnnAssign)}
    assert set(sampledump.dask.__all__) <= names
    for name, node in functions.items():
        assert [a.arg for a in node.args.args] == list(
            inspect.signature(getattr(sampledump.dask, name)).parameters)
        assert ast.get_docstring(node)
