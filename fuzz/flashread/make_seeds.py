#!/usr/bin/env python3
# Writes the seed corpus of fuzz_flashread: a mode byte (bit 0 a micro-flash
# unit, bit 1 short block replies by the mask that follows, bit 2 the micro
# unit's table at 16 MiB erased), the mask, the
# 256-byte partition table, 30 directory records of 64 bytes, then the files
# area from the table's start address.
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

def seed(name, mode, mask, tbl, records, files):
    directory = b"".join(records).ljust(30 * 64, b"\xff")
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(bytes([mode, mask]) + tbl + directory + files)

lut = b"Rec709".ljust(16, b"\0") + bytes([33, 17, 0]) + b"\xff" * 27
freq = b"Cine".ljust(16, b"\0") + bytes([0]) + be32(5825000) + b"\xff" * 25
f1 = bytes((i * 7) & 255 for i in range(300))
f2 = bytes((i * 3) & 255 for i in range(100))
os.makedirs(os.path.join(here, "corpus"), exist_ok=True)
seed("luts", 0, 0, table(0x1000000, 0x2000000),
     [record(1, 0, 300, sum(f1), lut), record(2, 0, 0, 0, freq), record(1, 512, 100, sum(f2), lut)],
     f1 + b"\xff" * 212 + f2)
seed("short-replies", 2, 0x55, table(0x1000000, 0x2000000), [record(1, 0, 300, sum(f1), lut)], f1)
seed("erased", 0, 0, b"\xff" * 256, [], b"")
# A micro unit with nothing valid at 16 MiB: the 8 MiB layout is moved.
seed("micro-old-layout", 5, 0, table(0x320000, 0x800000), [record(1, 0, 300, sum(f1), lut)], f1)
