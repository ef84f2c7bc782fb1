"""spectrum() and sampledump-spectrum against scipy.signal.welch(), on recordings of known rate
written here: tones, noise and offset changes, and a gap of the clock; the rate against the
stretches' samples and elapsed time; the refusals; and on threads against one thread."""

import json
import math
import os
import struct
import shutil
import subprocess
import sys

import numpy as np
import pytest
from scipy import signal

import sampledump
from generated import PROFILES, generate

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import png_check  # noqa: E402  (tests/png_check.py, the charts' pixel reader)

SPECTRUM = os.environ.get("SAMPLEDUMP_SPECTRUM") or None
CLOCK = os.path.join(os.path.dirname(__file__), "..", "data", "addresses", "clock.km01")
RATE = 200  # samples a second in the recordings written here: 50 ten-thousandths a sample
TONES = (12.5, 31.25, 75.0)  # Hz, one a channel, each on a bin of every segment length below
WINDOWS = ("hann", "hamming", "blackman", "flattop", "boxcar")
# Segment and overlap: even and odd lengths, no overlap to three quarters.
SEGMENTS = ((256, 0.5), (512, 0.25), (400, 0.75), (255, 0.0), (1024, 0.6))


def record(time_units, values, timed):
    """An A record at `time_units` after midnight, or an a record; values are signed bytes."""
    body = struct.pack("bbb", *values)
    if not timed:
        return b"a" + body
    seconds, fraction = divmod(time_units % (86400 * 10000), 10000)
    tick = (fraction * 65537 + 9999) // 10000  # the least tick that prints `fraction`
    clock = bytes([seconds // 3600, seconds // 60 % 60, seconds % 60]) + struct.pack(">I", tick)
    return b"A" + clock + body


def write_recording(path, count, seed, gap_at=None):
    """`count` samples at RATE from 10:00 on, every 8th timed: a tone a channel, noise, and an
    offset change (C record) every 3000 samples; with `gap_at`, a gap of 300 s in the clock
    before the sample of index `gap_at` (sample gap_at + 1, timed), where the tones' phase jumps
    too."""
    rng = np.random.default_rng(seed)
    n = np.arange(count)
    jump = np.zeros(count) if gap_at is None else np.where(n >= gap_at, 1.9, 0.0)
    waves = [40 * np.sin(2 * np.pi * f * n / RATE + (c + 1) * jump) for c, f in enumerate(TONES)]
    noisy = [np.clip(np.round(w + rng.normal(0, 6, count)), -100, 100).astype(int) for w in waves]
    out = [b"KM01"]
    start = 10 * 3600 * 10000
    for i in range(count):
        if i % 3000 == 0:
            offsets = rng.integers(-16, 16, 3)
            out.append(b"C" + struct.pack("bbb", *offsets))
        units = start + i * 50 + (300 * 10000 if gap_at is not None and i >= gap_at else 0)
        timed = i % 8 == 0 or i == gap_at
        out.append(record(units, [noisy[c][i] for c in range(3)], timed))
    with open(path, "wb") as f:
        f.write(b"".join(out))
    return path


@pytest.fixture(scope="module")
def steady(tmp_path_factory):
    return write_recording(tmp_path_factory.mktemp("spectrum") / "steady.km01", 30000, 1)


@pytest.fixture(scope="module")
def gapped(tmp_path_factory):
    return write_recording(tmp_path_factory.mktemp("spectrum") / "gapped.km01", 24000, 2,
                           gap_at=11001)


def values(path):
    rows = sampledump.read(path)
    return np.stack([rows["v0"], rows["v1"], rows["v2"]]).astype(float)


def tool_spectrum(path, *args):
    run = subprocess.run([SPECTRUM, "--json", *map(str, args), "--", str(path)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    got = json.loads(run.stdout)
    return np.array(got["frequencies"]), np.array([c["psd"] for c in got["channels"]]), got


def assert_close(got, want):
    """1e-4 relative on every bin above 1e-6 of the channel's peak (a float transform)."""
    assert got.shape == want.shape
    for g, w in zip(got, want):
        big = w > 1e-6 * w.max()
        np.testing.assert_allclose(g[big], w[big], rtol=1e-4)


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("segment,overlap", SEGMENTS)
def test_equals_welch(steady, window, segment, overlap):
    noverlap = math.floor(overlap * segment)
    freqs, want = signal.welch(values(steady), fs=RATE, window=window, nperseg=segment,
                               noverlap=noverlap)
    f, psd, rate = sampledump.spectrum(steady, segment=segment, overlap=overlap, window=window)
    assert rate == RATE
    np.testing.assert_allclose(f, freqs, rtol=1e-12)
    assert_close(psd, want)
    # The strongest peak of each channel lies in its tone's bin.
    for c, tone in enumerate(TONES):
        assert abs(f[np.argmax(psd[c])] - tone) <= RATE / segment / 2
    if SPECTRUM:
        tf, tpsd, got = tool_spectrum(steady, "--segment", segment, "--overlap", overlap,
                                      "--window", window)
        np.testing.assert_allclose(tf, freqs, rtol=1e-12)
        assert_close(tpsd, want)
        assert got["segments"] == (30000 - segment) // (segment - noverlap) + 1
        assert [c["peaks"][0]["frequency"] for c in got["channels"]] == \
            [f[np.argmax(p)] for p in psd]


@pytest.mark.parametrize("detrend,scaling", [("linear", "density"), ("none", "spectrum"),
                                             ("constant", "spectrum")])
def test_detrend_and_scaling(steady, detrend, scaling):
    detrend_arg = False if detrend == "none" else detrend
    _, want = signal.welch(values(steady), fs=RATE, nperseg=300, detrend=detrend_arg,
                           scaling=scaling)
    _, psd, _ = sampledump.spectrum(steady, segment=300, detrend=detrend, scaling=scaling)
    assert_close(psd, want)


def test_range_and_channel(steady):
    """A range by sample numbers, one channel: welch() over those samples of that channel."""
    x = values(steady)[1, 4000:20000]
    _, want = signal.welch(x, fs=RATE, nperseg=512)
    _, psd, _ = sampledump.spectrum(steady, start=4001, end=20000, channel=1, segment=512)
    assert psd.shape == (1, 257)
    assert_close(psd, want[np.newaxis])


def test_gap_is_two_stretches(gapped):
    """No segment straddles the gap: the mean of welch() over the two stretches, weighted by
    their segment counts, which a transform across the gap would not give."""
    x = values(gapped)
    segment, step = 512, 256
    parts = (x[:, :11001], x[:, 11001:])
    counts = [(p.shape[1] - segment) // step + 1 for p in parts]
    spectra = [signal.welch(p, fs=RATE, nperseg=segment)[1] for p in parts]
    want = (counts[0] * spectra[0] + counts[1] * spectra[1]) / sum(counts)
    _, psd, rate = sampledump.spectrum(gapped, segment=segment)
    assert rate == RATE
    assert_close(psd, want)
    _, across = signal.welch(x, fs=RATE, nperseg=segment)
    assert not np.allclose(across, want, rtol=1e-2)
    if SPECTRUM:
        _, tpsd, got = tool_spectrum(gapped, "--segment", segment)
        assert (got["segments"], got["stretches"]) == (sum(counts), 2)
        assert_close(tpsd, want)


def test_rate_of_the_clock_fixture():
    """Three stretches (a gap, then a step back), each of timed samples 0.5 s and 2 samples
    apart, one with a tick past 65535: 4 samples a second."""
    _, _, rate = sampledump.spectrum(CLOCK, segment=8)
    assert rate == 4


def model_rate(path):
    """The rate from the rows and the clock's faults, as find() lists them: per stretch the
    samples between its first and last timed row over the elapsed time between them; None when
    no stretch has two timed rows apart in time or they differ by more than 1%."""
    rows = sampledump.read(path)
    elapsed = sampledump.elapsed(rows)
    timed = np.flatnonzero(rows["timed"])
    faults = sampledump.find(path, clock=True)
    cuts = np.concatenate(([0], np.sort(faults["sample"]) - 1, [len(rows)]))
    samples, seconds, rates = 0, 0.0, []
    for a, b in zip(cuts[:-1], cuts[1:]):
        inside = timed[(timed >= a) & (timed < b)]
        if len(inside) < 2 or elapsed[inside[-1]] <= elapsed[inside[0]]:
            continue
        n, t = inside[-1] - inside[0], elapsed[inside[-1]] - elapsed[inside[0]]
        samples, seconds = samples + n, seconds + t
        rates.append(n / t)
    if not rates or max(rates) > 1.01 * min(rates):
        return None
    return samples / seconds


@pytest.mark.parametrize("profile", PROFILES)
def test_rate_of_each_profile(tmp_path, profile):
    path = generate(tmp_path / f"{profile}.km01", profile, 7, "200K")
    want = model_rate(path)
    if want is None:
        with pytest.raises(ValueError, match="give the rate with rate=HZ"):
            sampledump.spectrum(path, segment=2)
        return
    _, _, rate = sampledump.spectrum(path, segment=2)
    assert rate == pytest.approx(want, rel=1e-9)


def test_given_rate(steady):
    f, _, rate = sampledump.spectrum(steady, segment=256, rate=1)
    assert rate == 1 and f[-1] == 0.5  # cycles a sample


def run_tool(*args):
    run = subprocess.run([SPECTRUM, *map(str, args)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    return run.returncode, run.stdout, run.stderr


# What the program prints on threads, byte for byte as on one: the table, the peaks, the JSON,
# a range (or its refusal) and a stretch too short, on recordings of a few thousand segments.
THREADED_RUNS = (
    ("--segment", "64", "--rate", "1"),
    ("--segment", "33", "--overlap", "0.75", "--detrend", "linear", "--peaks", "4"),
    ("--segment", "16", "--window", "flattop", "--channel", "1", "--json"),
    ("--segment", "128", "--from", "300", "--to", "20000", "--json", "--rate", "1"),
    ("--segment", "5000"),
)


@pytest.mark.skipif(SPECTRUM is None, reason="the build has no sampledump-spectrum")
@pytest.mark.parametrize("profile", PROFILES + ["clock"])
def test_threads_print_as_one(tmp_path, profile):
    path = CLOCK if profile == "clock" else generate(tmp_path / "r.km01", profile, 5, "400K")
    runs = (("--segment", "3"), ("--segment", "2", "--json")) if profile == "clock" \
        else THREADED_RUNS
    for args in runs:
        one = run_tool("--threads", "1", *args, path)
        for threads in (2, 8):
            assert run_tool("--threads", threads, *args, path) == one, (args, threads)


@pytest.mark.skipif(SPECTRUM is None or shutil.which("gnuplot") is None,
                    reason="no sampledump-spectrum or no gnuplot")
def test_threads_draw_as_one(gapped, tmp_path):
    """gnuplot draws the same bytes from the same data: the pictures on threads are those of one
    thread, the spectrogram's columns and their marks among them."""
    pictures = {}
    for threads in (1, 8):
        chart, image = tmp_path / f"chart{threads}.png", tmp_path / f"image{threads}.png"
        subprocess.run([SPECTRUM, "--threads", str(threads), "--segment", "64", "--plot",
                        str(chart), "--spectrogram", str(image), str(gapped)], check=True,
                       stdout=subprocess.DEVNULL)
        pictures[threads] = (chart.read_bytes(), image.read_bytes())
    assert pictures[8] == pictures[1]


@pytest.mark.parametrize("profile", ["mix", "faulty"])
def test_python_threads_as_one(tmp_path, profile):
    path = generate(tmp_path / "r.km01", profile, 6, "300K")
    one = sampledump.spectrum(path, segment=8, rate=1, threads=1)
    for threads in (None, 3):
        got = sampledump.spectrum(path, segment=8, rate=1, threads=threads)
        assert got[0].tobytes() == one[0].tobytes() and got[1].tobytes() == one[1].tobytes()
    with pytest.raises(ValueError, match="threads must be a whole number from 1"):
        sampledump.spectrum(path, segment=8, rate=1, threads=0)


# The refusals: each a message, status 1 (the recording) or 2 (the command line), no picture.
REFUSALS = [
    (["--segment", "20000"], 1, "longer than the range's longest stretch of 12999 samples"),
    (["--overlap", "1"], 2, "--overlap takes a share of a segment"),
    (["--segment", "1"], 2, "--segment takes a count of samples more than 1"),
    (["--window", "kaiser"], 2, "unknown window 'kaiser'"),
    (["--from", "10:00:56", "--to", "10:01:20"], 1, "no timed sample lies from 10:00:56 to 10:01:20"),
    (["--rate", "0"], 2, "--rate takes samples a second, more than 0"),
    (["--rate", "-3"], 2, "--rate takes samples a second, more than 0"),
    (["--threads", "0"], 2, "--threads: not a number from 1 to 1024"),
    (["--chunk-size", "4096"], 2, "unknown option '--chunk-size'"),
]


@pytest.mark.skipif(SPECTRUM is None, reason="the build has no sampledump-spectrum")
@pytest.mark.parametrize("args,status,message", REFUSALS)
def test_refusals(gapped, tmp_path, args, status, message):
    chart = tmp_path / "chart.png"
    run = subprocess.run([SPECTRUM, *args, "--plot", str(chart), str(gapped)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == status, run.stderr
    assert run.stderr.startswith("sampledump-spectrum: ") and message in run.stderr, run.stderr
    assert not chart.exists() and run.stdout == ""


@pytest.mark.parametrize("keywords,message", [
    ({"segment": 13000}, "longest stretch of 12999 samples"),
    ({"overlap": 1}, "the overlap must be at least 0 and less than 1"),
    ({"segment": 1}, "segment must be more than 1"),
    ({"window": "kaiser"}, "unknown window"),
    ({"rate": 0}, "the rate must be more than 0"),
])
def test_python_refusals(gapped, keywords, message):
    with pytest.raises(ValueError, match=message):
        sampledump.spectrum(gapped, **keywords)


@pytest.mark.skipif(SPECTRUM is None or shutil.which("gnuplot") is None,
                    reason="no sampledump-spectrum or no gnuplot")
def test_pictures(gapped, tmp_path):
    """The chart: each channel's line in its colour, in its own panel, top to bottom. The
    spectrogram: the gap marked by a line in a fault's colour where the gap lies among the
    columns, and each channel's tone the brightest row of its panel."""
    chart, image = tmp_path / "chart.png", tmp_path / "spectrogram.png"
    subprocess.run([SPECTRUM, "--segment", "256", "--width", "800", "--plot", str(chart),
                    "--spectrogram", str(image), str(gapped)], check=True,
                   stdout=subprocess.DEVNULL)
    width, height, rows = png_check.read_png(chart)
    found = png_check.find_channels(width, rows)
    assert width == 800 and all(len(f) > 50 for f in found), [len(f) for f in found]
    assert max(found[0]) < min(found[1]) and max(found[1]) < min(found[2])
    width, height, rows = png_check.read_png(image)
    assert width == 800
    mask = png_check.fault_mask(width, height, rows)
    columns = [x for x in range(width) if sum(mask[y][x] for y in range(height)) > height // 4]
    assert columns, "no fault's line"
    # The image's columns of segments run from the left of the plot to its right edge, where
    # the colour scale stands beside them: the gap, after 11001 of 24000 samples, lies between
    # a third and two thirds across.
    assert width / 3 < columns[0] < 2 * width / 3
    yellow = [[png_check.near(png_check.pixel_at(rows, x, y), (0xFD, 0xE7, 0x25), 60)
               for x in range(width)] for y in range(height)]
    bright = [y for y in range(height) if sum(yellow[y]) > width // 3]
    assert len(bright) >= 3, "no row of bright pixels: the tones"
