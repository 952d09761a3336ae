#!/usr/bin/env python3
# Writes the seed corpus of fuzz_lut_reader: byte 0 picks the extension
# (index into the target's list), byte 1 the unit's grid size, the rest is
# the file.
import os, struct

here = os.path.dirname(os.path.abspath(__file__))
exts = ["cube", "3dl", "dat", "lut", "m3d", "mga", "u16lergb", "u10lergb", "cdl", "CUBE"]

def seed(name, ext, grid, body):
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(bytes([exts.index(ext), grid]) + body)

n = 3
pts = [(i, j, k) for i in range(n) for j in range(n) for k in range(n)]
seed("cube3", "cube", 17, ("TITLE \"s\"\nLUT_3D_SIZE 3\nLUT_3D_INPUT_RANGE 0 2\n"
                           + "".join(f"{k/2:.3f} {j/2:.3f} {i/2:.3f}\n" for (i, j, k) in pts)).encode())
seed("cube1d", "cube", 5, ("LUT_1D_SIZE 4\n" + "".join(f"{e/3} {e/3} {e/3}\n" for e in range(4))).encode())
seed("dat", "dat", 9, "".join(f"{i/2} {j/2} {k/2}\n" for (i, j, k) in pts).encode())
seed("3dl", "3dl", 17, ("0 512 1023\n" + "".join(f"{i*2047} {j*2047} {k*2047}\n" for (i, j, k) in pts)).encode())
seed("lut", "lut", 3, "".join(f"{i*2047} {j*2047} {k*2047}\n" for (i, j, k) in pts).encode())
seed("m3d", "m3d", 17, ("in 27\nout 4\nvalues red green blue\n"
                        + "".join(f"{m} {i} {j} {k}\n" for m, (i, j, k) in enumerate(pts))).encode())
seed("mga", "mga", 33, ("in 27\nout 4\nvalues blue green red\n"
                        + "".join(f"{m} {i} {j} {k}\n" for m, (i, j, k) in enumerate(pts))).encode())
seed("cdl", "cdl", 17, b"<ColorCorrection><SOPNode><Slope>1.1 1 0.9</Slope><Offset>0 0.01 -0.02</Offset>"
                       b"<Power>1 1.2 0.8</Power></SOPNode><SatNode><Saturation>0.7</Saturation></SatNode>"
                       b"</ColorCorrection>")
seed("u16", "u16lergb", 17, b"".join(struct.pack("<HHH", i * 32767, j * 32767, k * 32767) for (i, j, k) in pts))
seed("u10", "u10lergb", 17, bytes(range(256)) * 4)
