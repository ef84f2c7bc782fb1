"""Checks what a chart by sampledump-plot shows, reading its PNG or SVG with the standard library.

  png_check.py panels PNG WIDTH HEIGHT
      the PNG is WIDTH x HEIGHT, and each channel's colour is drawn, in three bands of rows
      one below the other: channel 0 on top, channel 2 at the bottom.
  png_check.py spike PNG WIDTH HEIGHT FRACTION
      as panels, for a recording that is zero everywhere but for one high sample on channel 1
      at FRACTION of the x axis: channels 0 and 2 are flat lines; channel 1 is a flat line with
      a peak that rises nearly its panel's height, at FRACTION of the line's length.
  png_check.py svg SVG WIDTH HEIGHT LABEL...
      the SVG is WIDTH x HEIGHT, each channel's colour draws a line through the plot in its
      own band of heights, channel 0 on top, and each LABEL is a text of the chart.

A pixel belongs to a channel when it is coloured, not grey: channel 0's colour is blue, 1's
red, 2's green, in every shade sampledump-plot uses (band, edge, mean, antialiased edges).
Prints one line per finding; exits 1 when a check fails, 2 on wrong usage or an unreadable PNG.
"""

import re
import struct
import sys
import xml.etree.ElementTree
import zlib


def read_png(path):
    """Returns (width, height, rows), rows a list of bytes objects of RGB triples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    idat = []
    palette = None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    channels = {2: 3, 6: 4, 3: 1}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + stride])
        unfilter(kind, line, previous, channels)
        rows.append(to_rgb(line, channels, palette))
        previous = line
    return width, height, rows


def unfilter(kind, line, previous, bpp):
    """Undoes a row's PNG filter in place."""
    if kind == 0:
        return
    if kind == 2:
        line[:] = bytes((a + b) & 0xFF for a, b in zip(line, previous))
        return
    n = len(line)
    for i in range(n):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
        elif kind == 4:
            corner = previous[i - bpp] if i >= bpp else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            line[i] = (line[i] + pred) & 0xFF
        else:
            raise ValueError(f"unknown filter {kind}")


def to_rgb(line, channels, palette):
    """Drops alpha and resolves a palette: 3 bytes per pixel."""
    if channels == 3:
        return bytes(line)
    if channels == 4:
        out = bytearray(len(line) // 4 * 3)
        out[0::3] = line[0::4]
        out[1::3] = line[1::4]
        out[2::3] = line[2::4]
        return bytes(out)
    return b"".join(palette[3 * i : 3 * i + 3] for i in line)


def channel_of(r, g, b):
    """The channel whose colour this pixel has, or None for grey."""
    if max(r, g, b) - min(r, g, b) < 40:
        return None
    if b >= r and b >= g:
        return 0
    if r >= g:
        return 1
    return 2


def find_channels(width, rows):
    """Per channel: {row: [x, ...]} of the pixels in its colour."""
    found = [{}, {}, {}]
    for y, row in enumerate(rows):
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r == g == b:
                continue
            c = channel_of(r, g, b)
            if c is not None:
                found[c].setdefault(y, []).append(x)
    return found


# The channels' line colours as sampledump-plot.gp gives them, in SVG's rgb() form.
SVG_COLOURS = ["31,119,180", "214,39,40", "44,160,44"]


def check_svg(path, want_w, want_h, labels, check):
    """The SVG's size, its three channels' lines stacked in order, and its texts."""
    root = xml.etree.ElementTree.parse(path).getroot()
    check(root.tag.endswith("svg"), f"the root element is svg: {root.tag}")
    check((root.get("width"), root.get("height")) == (str(want_w), str(want_h)),
          f"size {root.get('width')}x{root.get('height')}, expected {want_w}x{want_h}")
    rows = []
    for c, colour in enumerate(SVG_COLOURS):
        ys = []
        for element in root.iter():
            stroke = (element.get("stroke") or "").replace(" ", "")
            if element.tag.endswith("path") and stroke == f"rgb({colour})":
                points = re.findall(r"[ML]\s*([-\d.]+),([-\d.]+)", element.get("d") or "")
                if len(points) >= 10:
                    ys.extend(float(y) for _, y in points)
        check(len(ys) >= 10, f"channel {c} draws a line of {len(ys)} points")
        rows.append((min(ys), max(ys)) if ys else (0, 0))
    check(rows[0][1] < rows[1][0] and rows[1][1] < rows[2][0], f"channels stacked top to bottom: {rows}")
    texts = {"".join(t.itertext()).strip() for t in root.iter() if t.tag.endswith("text")}
    for label in labels:
        check(label in texts, f"the chart says {label!r}")


def main(argv):
    if len(argv) >= 5 and argv[1] == "svg":
        failures = []

        def check_line(ok, text):
            print(("ok: " if ok else "FAIL: ") + text)
            if not ok:
                failures.append(text)

        try:
            check_svg(argv[2], int(argv[3]), int(argv[4]), argv[5:], check_line)
        except (OSError, xml.etree.ElementTree.ParseError) as e:
            print(f"FAIL: cannot read {argv[2]}: {e}")
            return 2
        return 1 if failures else 0
    if len(argv) < 5 or argv[1] not in ("panels", "spike") or (argv[1] == "spike") != (len(argv) == 6):
        print(__doc__, file=sys.stderr)
        return 2
    mode, path, want_w, want_h = argv[1], argv[2], int(argv[3]), int(argv[4])
    try:
        width, height, rows = read_png(path)
    except (OSError, ValueError, zlib.error, struct.error) as e:
        print(f"FAIL: cannot read {path}: {e}")
        return 2
    failures = []

    def check(ok, text):
        print(("ok: " if ok else "FAIL: ") + text)
        if not ok:
            failures.append(text)
        return ok

    if not check((width, height) == (want_w, want_h), f"size {width}x{height}, expected {want_w}x{want_h}"):
        return 1
    found = find_channels(width, rows)
    counts = [sum(len(xs) for xs in f.values()) for f in found]
    # A line across the plot leaves at least half the image's width in pixels.
    if not check(all(n >= width // 2 for n in counts), f"pixels per channel colour: {counts}"):
        return 1
    spans = [(min(f), max(f)) for f in found]
    check(spans[0][1] < spans[1][0] and spans[1][1] < spans[2][0],
          f"channels stacked top to bottom: rows {spans}")

    if mode == "spike":
        fraction = float(argv[5])
        # The flat lines: channels 0 and 2 in a few rows only.
        for c in (0, 2):
            check(spans[c][1] - spans[c][0] <= 4, f"channel {c} is a flat line: rows {spans[c]}")
        # Channel 1: its zero line is the row with the most pixels; the peak is its topmost pixel.
        line_row = max(found[1], key=lambda y: len(found[1][y]))
        x0, x1 = min(found[1][line_row]), max(found[1][line_row])
        top = spans[1][0]
        # Channels 0 and 2 lie mid-panel, two panels apart: half that is one panel's height.
        panel = (spans[2][0] - spans[0][0]) / 2
        height_ratio = (line_row - top) / panel
        check(height_ratio >= 0.75,
              f"channel 1 rises from row {line_row} to row {top}: {height_ratio:.2f} of a panel's height")
        high = [x for y, xs in found[1].items() if y < line_row - (line_row - top) / 2 for x in xs]
        peak_x = (min(high) + max(high)) / 2
        expected_x = x0 + fraction * (x1 - x0)
        check(abs(peak_x - expected_x) <= 3 + 0.01 * (x1 - x0),
              f"the peak stands at x {peak_x:.0f}, expected {expected_x:.0f} (line from {x0} to {x1})")
        check(max(high) - min(high) <= 6, f"the peak is narrow: x {min(high)} to {max(high)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
