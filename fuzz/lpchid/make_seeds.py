#!/usr/bin/env python3
# Writes the seeds: operation (0 identity, 1 image write, 2 restart, 3 one
# answer checked alone), image size - 1 or command tag, then the HID reads,
# each a length byte and that many bytes of the bootloader's answer.
import os, struct

def report(kind, packet):
    return bytes([kind, 0]) + struct.pack("<H", len(packet)) + packet.ljust(32, b"\0")

def generic(tag, status=0):
    return report(3, bytes([0xA0, 0, 0, 2]) + struct.pack("<II", status, tag))

def read(r):
    return bytes([len(r)]) + r

def seed(name, op, arg, reads):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([op, arg]) + reads)

ident = struct.pack("<IB3xH", 4200017, 3, 42) + bytes(14)
seed("identity", 0, 0, read(generic(0x03)) + read(report(4, ident)) + read(generic(0x03)))
seed("identity-short", 0, 0, read(generic(0x03)) + read(report(4, ident[:6])))
seed("upgrade", 1, 99, read(generic(0x02)) + read(generic(0x04)) + read(generic(0x04)))
seed("upgrade-refused", 1, 31, read(generic(0x02)) + read(generic(0x04, status=10000)))
seed("upgrade-cable-pulled", 1, 200, read(generic(0x02)) + b"\xff")
seed("reset", 2, 0, read(generic(0x0B)))
seed("answer", 3, 0x04, generic(0x04))
