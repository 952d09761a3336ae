#!/usr/bin/env python3
# Writes the seed corpus of fuzz_flashfs: a big-endian u16 directory length,
# the 256-byte partition table, the directory records, then the files data.
import os, struct

here = os.path.dirname(os.path.abspath(__file__))

def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)

def table(start, flash):
    t = bytes([0xAA, 1]) + struct.pack(">HHH", (flash - 0x10000) >> 16, start >> 16,
                                       (flash >> 16) - (start >> 16)) + b"\xff" * 244
    return t + be32(sum(t))

def record(kind, offset, size, file_sum, attributes):
    r = bytes([0xA5, kind]) + be32(offset) + be32(size) + be32(file_sum) + attributes
    return r + be32(sum(r))

def seed(name, tbl, directory, files):
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(struct.pack(">H", len(directory)) + tbl + directory + files)

lut = b"Rec709".ljust(16, b"\0") + bytes([33, 17, 0]) + b"\xff" * 27
freq = b"Cine".ljust(16, b"\0") + bytes([0]) + be32(5825000) + b"\xff" * 25
f1 = bytes((i * 7) & 255 for i in range(300))
f2 = bytes((i * 3) & 255 for i in range(100))
# Two LUT files around a record of a type the program does not know.
seed("luts", table(0x1000000, 0x2000000),
     record(1, 0, 300, sum(f1), lut) + record(7, 512, 50, 0, lut) + record(1, 1024, 100, sum(f2), lut), f1 + f2)
seed("freq", table(0x1FF0000, 0x2000000), record(2, 0, 0, 0, freq) * 3 + b"\xff" * 64, b"")
seed("erased", b"\xff" * 256, b"\xff" * 64, b"")
