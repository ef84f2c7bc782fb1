"""export() and sampledump-export against read() and elapsed(): HDF5 read back with h5py and
CSV with pandas give the rows of the range, on the table of addresses and on generated
recordings; the module writes the program's bytes; and what it refuses, with nothing written."""

import subprocess

import h5py
import numpy as np
import pandas as pd
import pytest

import sampledump
from generated import PROFILES, generate
from test_addresses import CASES, call

EXPORT = __import__("os").environ["SAMPLEDUMP_EXPORT"]

OK_CASES = [case for case in CASES if case[3] != "error"]


def same_elapsed(got, want):
    """Equal float64 arrays, NaN where the other is NaN."""
    assert got.dtype == np.float64 and got.shape == want.shape
    assert np.array_equal(np.isnan(got), np.isnan(want))
    assert np.array_equal(got[~np.isnan(got)], want[~np.isnan(want)])


def check_hdf5(path, rows, first, last):
    with h5py.File(path, "r") as f:
        samples = f["samples"][:]
        assert samples.dtype.names == sampledump.row_dtype.names
        assert np.array_equal(samples, rows)
        assert np.array_equal(f["sample"][:], np.arange(first, last + 1, dtype=np.uint64))
        same_elapsed(f["elapsed"][:], sampledump.elapsed(rows))
        assert (f.attrs["from_sample"], f.attrs["to_sample"]) == (first, last)
        assert f.attrs["format_version"] == 1
        return dict(f.attrs)


@pytest.mark.parametrize("path, start, end, first, last, says", OK_CASES,
                         ids=[f"{c[0].name} {c[1]} {c[2]}" for c in OK_CASES])
def test_hdf5_of_each_range_of_the_table_reads_back_as_read(tmp_path, path, start, end, first,
                                                            last, says):
    dest = tmp_path / "range.h5"
    _, notes = call(sampledump.export, path, dest, None, start, end)
    assert len(notes) == (says != "-")
    rows = sampledump.read(path, start, end)
    attrs = check_hdf5(dest, rows, int(first), int(last))
    timed = rows[rows["timed"]]
    assert (attrs["first_time"] == "") == (len(timed) == 0)


@pytest.mark.parametrize("profile", PROFILES)
def test_every_profile_in_hdf5_and_csv(tmp_path, profile):
    source = generate(tmp_path / "rec.km01", profile, 4, "200K")
    for start, end in [(None, None), (50, 1000)]:
        rows = sampledump.read(source, start, end)
        if len(rows) == 0:
            continue
        first = 1 if start is None else start
        check_hdf5(sampledump.export(source, tmp_path / "a.h5", None, start, end, force=True)
                   or tmp_path / "a.h5", rows, first, first + len(rows) - 1)
        sampledump.export(source, tmp_path / "a.csv", None, start, end, force=True)
        table = pd.read_csv(tmp_path / "a.csv", float_precision="round_trip")
        assert list(table.columns) == ["sample", "time", "elapsed", "v0", "v1", "v2"]
        for channel in ("v0", "v1", "v2"):
            assert np.array_equal(table[channel].to_numpy(), rows[channel])
        same_elapsed(table["elapsed"].to_numpy(dtype=np.float64), sampledump.elapsed(rows))
        assert table["time"].isna().to_numpy().tolist() == (~rows["timed"]).tolist()


@pytest.mark.parametrize("options", [
    {},
    {"threads": 1},
    {"threads": 3, "format": "tsv", "columns": ["v2", "timed", "sample"]},
    {"threads": 2, "start": "+1", "end": "+3", "date": "2026-02-28"},
    {"envelope": 1000},
    {"format": "hdf5"},
    {"format": "hdf5", "envelope": 333, "start": 10},
], ids=str)
def test_the_module_writes_the_programs_bytes(tmp_path, options):
    source = generate(tmp_path / "rec.km01", "realistic", 2, "300K")
    ours = tmp_path / "ours.out"
    options = dict(options)
    fmt = options.pop("format", "csv")
    sampledump.export(source, ours, fmt, **options)
    args = [EXPORT, "--format", fmt, str(source), "-o", str(tmp_path / "theirs.out")]
    for name, value in options.items():
        if name == "start":
            args += ["--from", str(value)]
        elif name == "end":
            args += ["--to", str(value)]
        else:
            args += [f"--{name}", ",".join(value) if isinstance(value, list) else str(value)]
    subprocess.run(args, check=True)
    assert ours.read_bytes() == (tmp_path / "theirs.out").read_bytes()


def test_hdf5_of_many_chunks_from_the_program_and_the_module(tmp_path):
    """Rows past several whole chunks and a part, which the writer writes while it gathers
    the next: the program's loaded writer and the module's linked one write the same bytes,
    which read back as read()."""
    source = generate(tmp_path / "rec.km01", "mix", 5, "5M")
    rows = sampledump.read(source)
    assert len(rows) > 3 * 256 * 1024
    subprocess.run([EXPORT, str(source), "-o", str(tmp_path / "program.h5")], check=True)
    sampledump.export(source, tmp_path / "module.h5")
    assert (tmp_path / "program.h5").read_bytes() == (tmp_path / "module.h5").read_bytes()
    check_hdf5(tmp_path / "module.h5", rows, 1, len(rows))


def test_the_envelope_in_hdf5(tmp_path):
    source = generate(tmp_path / "rec.km01", "mix", 3, "100K")
    sampledump.export(source, tmp_path / "e.h5", envelope=100)
    rows = sampledump.read(source)
    with h5py.File(tmp_path / "e.h5", "r") as f:
        env = f["envelope"][:]
    assert env["first_sample"].tolist() == list(range(1, len(rows) + 1, 100))
    assert env["samples"].sum() == len(rows)
    for k, column in enumerate(env):
        part = rows[k * 100:(k + 1) * 100]
        for channel in ("v0", "v1", "v2"):
            assert column[channel + "_min"] == part[channel].min()
            assert column[channel + "_max"] == part[channel].max()
            assert column[channel + "_mean"] == part[channel].astype(np.int64).sum() / len(part)


@pytest.mark.parametrize("options, error", [
    ({"date": "2026-02-30"}, ValueError),
    ({"columns": "sample,volts"}, ValueError),
    ({"envelope": 0}, ValueError),
    ({"start": 10 ** 9}, ValueError),
    ({"format": "xls"}, ValueError),
    ({"threads": 0}, ValueError),
], ids=str)
def test_what_it_refuses_leaves_nothing(tmp_path, options, error):
    source = generate(tmp_path / "rec.km01", "timed", 1, "20K")
    with pytest.raises(error):
        sampledump.export(source, tmp_path / "out.csv", **options)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rec.km01"]


def test_an_existing_dest_needs_force(tmp_path):
    source = generate(tmp_path / "rec.km01", "timed", 1, "20K")
    (tmp_path / "out.csv").write_text("mine")
    with pytest.raises(FileExistsError):
        sampledump.export(source, tmp_path / "out.csv")
    assert (tmp_path / "out.csv").read_text() == "mine"
    sampledump.export(source, tmp_path / "out.csv", force=True)
    assert (tmp_path / "out.csv").read_text().startswith("sample,")
    with pytest.raises(ValueError, match="is the input"):
        sampledump.export(source, source, format="csv", force=True)
