#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small recordings that reach every record kind, cut-short
records, stray bytes and bad headers. Run from anywhere; rewrites fuzz/corpus/."""
import pathlib

HEADER = b"KM01"
A = bytes([0x41, 0x0C, 0x05, 0x09, 0x00, 0x00, 0x80, 0x00, 0xFC, 0x02, 0x7F])
a = bytes([0x61, 0xFC, 0x02, 0x7F])
C = bytes([0x43, 0x01, 0xFE, 0x00])
G = bytes([0x47, 0x01, 0xFF, 0xF6, 0x00, 0x19, 0x17, 0x3B, 0x3A, 0xFF, 0xFE,
           0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04])
g = G[:11].replace(b"G", b"g", 1)
R = bytes([0x52, 0xA3, 0xA2, 0xA1, 0x01, 0x02, 0x03, 0x80, 0x01, 0x12, 0x34,
           0xDE, 0xAD, 0xBE, 0xEF, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04])
r = R[:9].replace(b"R", b"r", 1)
EVERY_KIND = HEADER + a + C + A + G + b" " + a + g + R + C + r + A + a

SEEDS = {
    "header_only": HEADER,
    "worked_example": HEADER + C + A + a,
    "every_kind": EVERY_KIND,
    "extremes": HEADER + bytes([0x43, 0x80, 0x7F, 0x00, 0x61, 0x80, 0x7F, 0x00,
                                0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0]),
    "stray_bytes": HEADER + b"\x00\xff " + C + b"B" + a + b"\x20",
    "cut_in_A_tick": HEADER + C + A[:6],
    "cut_in_a": HEADER + a[:2],
    "cut_in_G_long": HEADER + G[:15],
    "cut_in_R_word": HEADER + R[:10],
    "cut_after_tag": HEADER + a + b"A",
    "empty": b"",
    "short_header": b"KM0",
    "bad_header": b"KM02" + a,
    "lower_case_header": b"km01" + a,
}

corpus = pathlib.Path(__file__).resolve().parent / "corpus"
corpus.mkdir(exist_ok=True)
for name, data in SEEDS.items():
    (corpus / name).write_bytes(data)
