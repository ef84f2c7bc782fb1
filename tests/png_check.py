"""Checks what a chart by sampledump-plot shows, reading its PNG or SVG with the standard library.

  png_check.py panels PNG WIDTH HEIGHT
      the PNG is WIDTH x HEIGHT, and each channel's colour is drawn, in three bands of rows
      one below the other: channel 0 on top, channel 2 at the bottom.
  png_check.py spike PNG WIDTH HEIGHT FRACTION
      as panels, for a recording that is zero everywhere but for one high sample on channel 1
      at FRACTION of the x axis: channels 0 and 2 are flat lines; channel 1 is a flat line with
      a peak that rises nearly its panel's height, at FRACTION of the line's length.
  png_check.py colours PNG WIDTH HEIGHT
      as panels, in full colour (more than a palette's 256 colours), and each channel's band
      is in its own colour (the colour at 35% on white, as sampledump-plot.gp gives it), not a
      grey, over hundreds of pixels of its panel.
  png_check.py faults PNG WIDTH HEIGHT LINES LABELS
      the chart marks the clock's faults with LINES dashed lines (each a column of dashes, 2
      to 10 pixels long with gaps between) in the faults' colours, and at least LABELS labels,
      each on a box edged in a fault's colour; no two boxes overlap or touch.
  png_check.py density PNG WIDTH HEIGHT SHARE
      no fault is marked by a line or a label, and a strip of at least 6 rows at the top of
      the first panel shades at least SHARE of the plot's width in tints of the faults'
      colours, where the clock's faults lie.
  png_check.py svg SVG WIDTH HEIGHT LABEL...
      the SVG is WIDTH x HEIGHT, each channel's colour draws a line through the plot in its
      own band of heights, channel 0 on top, and each LABEL is a text of the chart.

A pixel belongs to a channel when it is coloured, not grey and not a fault's colour: channel
0's colour is blue, 1's red, 2's green, in every shade sampledump-plot uses (band, edge, mean,
antialiased edges).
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
            if r == g == b or fault_tint((r, g, b)):
                continue
            c = channel_of(r, g, b)
            if c is not None:
                found[c].setdefault(y, []).append(x)
    return found


# Each channel's band colour, and the colours of a gap and of a step back, as
# sampledump-plot.gp gives them.
BAND_COLOURS = [(0xB1, 0xCF, 0xE5), (0xF1, 0xB3, 0xB4), (0xB5, 0xDE, 0xB5)]
FAULT_COLOURS = [(0x8C, 0x56, 0x4B), (0x94, 0x67, 0xBD)]


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def pixel_at(rows, x, y):
    return tuple(rows[y][3 * x : 3 * x + 3])


def check_colours(width, rows, spans, check):
    """Full colour, more than the 256 of a palette, whose last colours would be the nearest
    ones it holds; each channel's band colour over hundreds of pixels, within its rows."""
    colours = {row[3 * x : 3 * x + 3] for row in rows for x in range(width)}
    check(len(colours) > 256, f"{len(colours)} colours")
    for c, colour in enumerate(BAND_COLOURS):
        ys = [y for y in range(spans[c][0], spans[c][1] + 1) for x in range(width) if near(pixel_at(rows, x, y), colour, 3)]
        check(len(ys) >= 300, f"channel {c}'s band colour #{bytes(colour).hex()} on {len(ys)} pixels of its panel")


def fault_mask(width, height, rows):
    """mask[y][x]: whether the pixel has one of the faults' colours."""
    return [[any(near(pixel_at(rows, x, y), f) for f in FAULT_COLOURS) for x in range(width)] for y in range(height)]


def runs_of(flags):
    """The (start, end) of each run of true values, end included."""
    runs, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            runs.append((start, i - 1))
            start = None
    return runs


def fault_lines(width, height, mask, skip=(0, -1)):
    """Each line of the faults' colour down the chart: (x, its runs of pixels down the column,
    but for the rows `skip`, first to last, where the labels' boxes stand over the lines)."""
    tall = [sum(mask[y][x] for y in range(height)) >= height // 8 for x in range(width)]
    lines = []
    for x0, x1 in runs_of(tall):
        x = max(range(x0, x1 + 1), key=lambda x: sum(mask[y][x] for y in range(height)))
        lines.append((x, runs_of(mask[y][x] and not skip[0] <= y <= skip[1] for y in range(height))))
    return lines


def label_boxes(width, height, mask, check):
    """The labels' boxes, [(left, right)], checked to stand apart, from their edges in the
    faults' colours: a box's top is a run of 15 pixels or more with no such run above it, its
    bottom the next row below that is in those colours all across the run, and its sides the
    columns in those colours all the way from its top to its bottom. A box has exactly two
    sides, at its ends; two boxes that overlap or touch make one run along their tops that has
    no bottom all across it, or more sides. Returns the boxes and the rows they stand in."""
    boxes = []
    bottoms = []  # (row, left, right) of each box found
    rows_used = []
    for y in range(1, height):
        for a, b in runs_of(mask[y]):
            if b - a < 14 or sum(mask[y - 1][a : b + 1]) > (b - a) // 2:
                continue
            if any(row == y and left <= b and a <= right for row, left, right in bottoms):
                continue
            bottom = next((yy for yy in range(y + 4, min(height, y + 40)) if all(mask[yy][a : b + 1])), None)
            if not check(bottom is not None, f"the box edge at row {y}, x {a} to {b}, has a bottom edge all across it"):
                continue
            sides = [x for x in range(a, b + 1) if all(mask[yy][x] for yy in range(y, bottom + 1))]
            check(sides == [a, b], f"the box at x {a} to {b}, rows {y} to {bottom}, has its two sides at its ends: {sides}")
            boxes.append((a, b))
            bottoms.append((bottom, a, b))
            rows_used += [y, bottom]
    return boxes, (min(rows_used), max(rows_used)) if rows_used else (0, -1)


def check_faults(width, height, rows, want_lines, least_labels, check):
    mask = fault_mask(width, height, rows)
    boxes, box_rows = label_boxes(width, height, mask, check)
    check(len(boxes) >= least_labels, f"{len(boxes)} label boxes, at least {least_labels}: {boxes}")
    lines = fault_lines(width, height, mask, (box_rows[0] - 1, box_rows[1] + 1))
    check(len(lines) == want_lines, f"{len(lines)} fault lines at x {[x for x, _ in lines]}, expected {want_lines}")
    for x, runs in lines:
        lengths = [b - a + 1 for a, b in runs]
        check(len(runs) >= 15 and max(lengths) <= 10 and min(lengths) >= 2,
              f"the line at x {x} is dashed: {len(runs)} dashes of {min(lengths)} to {max(lengths)} pixels")


def fault_tint(pixel):
    """Whether the pixel is a fault's colour at 15% to 100% on white: a fault's line, label or
    shade, which is no channel's."""
    for colour in FAULT_COLOURS:
        share = (255 - pixel[1]) / (255 - colour[1])
        if 0.15 <= share <= 1.02 and near(pixel, [255 - (255 - c) * share for c in colour], 6):
            return True
    return False


def check_density(width, height, rows, spans, least_share, check):
    mask = fault_mask(width, height, rows)
    lines = fault_lines(width, height, mask)
    check(not lines, f"no fault lines: {[x for x, _ in lines]}")
    check(not label_boxes(width, height, mask, check)[0], "no label boxes")
    # The first panel's top: the rows above channel 0's highest pixel.
    shaded = [sum(fault_tint(pixel_at(rows, x, y)) for x in range(width)) for y in range(spans[0][0])]
    strip = [y for y, n in enumerate(shaded) if n >= least_share * width * 0.9]
    check(len(strip) >= 6 and strip[-1] - strip[0] == len(strip) - 1,
          f"a strip of {len(strip)} rows {strip[:1] + strip[-1:]} shaded over {least_share} of the width")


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
    extra = {"panels": 0, "spike": 1, "colours": 0, "faults": 2, "density": 1}
    if len(argv) < 5 or argv[1] not in extra or len(argv) != 5 + extra[argv[1]]:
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
    if mode == "faults":
        check_faults(width, height, rows, int(argv[5]), int(argv[6]), check)
        return 1 if failures else 0
    found = find_channels(width, rows)
    counts = [sum(len(xs) for xs in f.values()) for f in found]
    # A line across the plot leaves at least half the image's width in pixels.
    if not check(all(n >= width // 2 for n in counts), f"pixels per channel colour: {counts}"):
        return 1
    spans = [(min(f), max(f)) for f in found]
    check(spans[0][1] < spans[1][0] and spans[1][1] < spans[2][0],
          f"channels stacked top to bottom: rows {spans}")

    if mode == "colours":
        check_colours(width, rows, spans, check)
    if mode == "density":
        check_density(width, height, rows, spans, float(argv[5]), check)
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
