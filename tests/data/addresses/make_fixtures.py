"""Writes the recordings that addresses.tsv resolves addresses on, beside this script.

  python3 make_fixtures.py

clock.km01, 120 samples, four a second, the odd-numbered ones timed (A records), the even ones
not (a records); channel 0 holds the sample number, channel 1 its negative, channel 2 zero:
  samples   1 to  40: 23:59:55.0000 on day 1 on, 0.5 s a timed sample: midnight at sample 21
  samples  41 to  80: a gap of 300.5 s, then 00:05:05.0000 on, to 00:05:14.5000 at sample 79
  samples  81 to 120: a step back of 1.5 s to 00:05:13.0000, then on to 00:05:22.5000 at 119;
                      sample 120, the last, untimed; sample 109, at 00:05:20.0000, has a tick
                      past 65535, so that its line prints 00:05:14.60000
untimed_start.km01, 17 samples: 5 untimed, then 10 timed a second apart from 12:00:00.0000
  (samples 6 to 15), then 2 untimed.
untimed.km01: 10 untimed samples, no timed one.
"""

import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def timed(units, values, late=0):
    """An A record at `units` ten-thousandths of a second after midnight; with `late`, its
    seconds `late` fewer and its sub-second digits as many seconds more, a tick of 65536 or more
    whose line prints five sub-second digits for the same time."""
    seconds, fraction = divmod(units, 10000)
    seconds -= late
    fraction += late * 10000
    seconds %= 86400
    tick = (fraction * 65537 + 9999) // 10000  # the least tick that prints `fraction`
    assert tick * 10000 % 2**32 // 65537 == fraction
    return b"A" + bytes([seconds // 3600, seconds // 60 % 60, seconds % 60]) + struct.pack(">I", tick) + values


def untimed(values):
    return b"a" + values


def values(n):
    return struct.pack("bbb", n % 128, -(n % 128), 0)


def clock():
    out = [b"KM01"]
    for n in range(1, 121):
        if n % 2 == 0:
            out.append(untimed(values(n)))
            continue
        k = (n - 1) // 2  # the timed sample's index in its part
        if n < 41:
            at = (23 * 3600 + 59 * 60 + 55) * 10000 + k * 5000
        elif n < 81:
            at = (5 * 60 + 5) * 10000 + (k - 20) * 5000
        else:
            at = (5 * 60 + 13) * 10000 + (k - 40) * 5000
        out.append(timed(at, values(n), 6 if n == 109 else 0))
    return b"".join(out)


def untimed_start():
    out = [b"KM01"]
    for n in range(1, 18):
        if 6 <= n <= 15:
            out.append(timed((12 * 3600 + n - 6) * 10000, values(n)))
        else:
            out.append(untimed(values(n)))
    return b"".join(out)


def no_time():
    return b"KM01" + b"".join(untimed(values(n)) for n in range(1, 11))


for name, content in (("clock.km01", clock()), ("untimed_start.km01", untimed_start()),
                      ("untimed.km01", no_time())):
    with open(os.path.join(here, name), "wb") as f:
        f.write(content)
