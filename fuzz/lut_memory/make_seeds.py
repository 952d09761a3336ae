#!/usr/bin/env python3
# Writes the seed corpus of fuzz_lut_memory: byte 0 picks the name (index
# into the target's list), byte 1 the grid size (low bits) and the 1D table
# length (high nibble), the rest is the text. Grid index: 2, 3, 5, 9, 17,
# 3, 5, 2, 33, 0, 1, 34, 35, 4, 7, 3.
import os, struct

here = os.path.dirname(os.path.abspath(__file__))
names = ["a.cube", "a.3dl", "a.dat", "a.lut", "a.m3d", "a.mga", "a.u16lergb",
         "a.u10lergb", "a.cdl", "a.cal", "cube", "X.CUBE", "noext"]
os.makedirs(os.path.join(here, "corpus"), exist_ok=True)

def seed(file, name, grid, body):
    with open(os.path.join(here, "corpus", file), "wb") as f:
        f.write(bytes([names.index(name), grid]) + body)

n = 3
pts = [(i, j, k) for i in range(n) for j in range(n) for k in range(n)]
red_fastest = [(i, j, k) for k in range(n) for j in range(n) for i in range(n)]
seed("cube3", "a.cube", 4, ("TITLE \"s\"\nLUT_3D_SIZE 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
                             + "".join(f"{i/2:.6f} {j/2:.6f} {k/2:.6f}\n" for (i, j, k) in red_fastest)).encode())
seed("cube1d", "a.cube", 0x12, ("LUT_1D_SIZE 4\nLUT_1D_INPUT_RANGE 0 1\n"
                                + "".join(f"{e/3} {1-e/3} 0.5\n" for e in range(4))).encode())
seed("cubename", "cube", 3, ("LUT_3D_SIZE 2\r\n" + "".join(f"{i} {j} {k}\r\n" for k in range(2) for j in range(2) for i in range(2))).encode())
seed("dat", "a.dat", 3, "".join(f"{i/2} {j/2} {k/2}\n" for (i, j, k) in pts).encode())
seed("3dl", "a.3dl", 4, ("0 512 1023\n" + "".join(f"{i*511} {j*511} {k*511}\n" for (i, j, k) in pts)).encode())
seed("lut", "a.lut", 1, "".join(f"{i*2047} {j*2047} {k*2047}\n" for (i, j, k) in pts).encode())
seed("m3d", "a.m3d", 4, ("in 27\nout 4\nvalues red green blue\n"
                          + "".join(f"{m} {i} {j} {k}\n" for m, (i, j, k) in enumerate(pts))).encode())
seed("mga", "a.mga", 8, ("in 27\nout 4\nvalues blue green red\n"
                          + "".join(f"{m} {i} {j} {k}\n" for m, (i, j, k) in enumerate(pts))).encode())
seed("cdl", "a.cdl", 0x31, b"<ColorCorrection><SOPNode><Slope>1.1 1 0.9</Slope><Offset>0 0.01 -0.02</Offset>"
                            b"<Power>1 1.2 0.8</Power></SOPNode><SatNode><Saturation>0.7</Saturation></SatNode>"
                            b"</ColorCorrection>")
seed("cal", "a.cal", 0x21, ("NUMBER_OF_SETS 5\n" + "".join(f"{e} {e/4} {e/4} {1-e/4}\n" for e in range(5))).encode())
seed("u16", "a.u16lergb", 4, b"".join(struct.pack("<HHH", i * 32767, j * 32767, k * 32767) for (i, j, k) in pts))
seed("u16_1d", "a.u16lergb", 0x11, b"".join(struct.pack("<HHH", e * 4000, 65535 - e * 4000, 0) for e in range(16)))
seed("u10", "a.u10lergb", 4, bytes(range(256)) * 16)
