#!/usr/bin/env python3
# Writes the seeds: mode (0 reply scan, 1 name scan, 2 drain, 3 controller
# exchange), awaited command, room (LE, 10 bits), read size - 1 (bit 7: empty
# reads between), firmware type, controller type, version byte, then the
# bytes the unit sends.
import os, struct

def reply(cmd, payload, kind=1):
    length = len(payload) if payload else 0x8E
    return bytes([0x00, 0x24, 0x00, kind, 0x00, cmd, 0x00, length]) + payload

def report(records):
    body = bytes([0xB7, 0xBB, 0x01, 0x02, 0x03, records, 0x00])
    return body + bytes(7 * records)

def dude(cmd, data):
    return bytes([0x12, 0x34, cmd]) + struct.pack(">H", len(data)) + data + b"\0\0"

def seed(name, mode, cmd, room, chunk, fw, ctrl, ver, stream):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([mode, cmd, room & 0xFF, room >> 8, chunk, fw, ctrl, ver]) + stream)

seed("reply", 0, 0x21, 64, 127, 0, 0, 0, reply(0x21, b"\x01\x02\x03"))
seed("reply-after-report", 0, 0x21, 64, 9, 0, 0, 0, report(2) + reply(0x30, b"x") + reply(0x21, b"\x05"))
seed("reply-empty", 0, 0x40, 8, 3, 0, 0, 0, reply(0x40, b""))
seed("nak", 0, 0x21, 8, 127, 0, 0, 0, reply(0x21, b"", kind=2))
seed("upgrade-status", 0, 0x8C, 4, 127, 0, 0, 0, reply(0x8C, b"") + bytes([0, 0x24, 0, 1, 0, 0x8C, 0, 4, 0, 0, 0, 0, 0]))
seed("long-reply-small-room", 0, 0x22, 2, 31, 0, 0, 0, reply(0x22, bytes(range(200))))
seed("name", 1, 0x50, 30, 127, 0, 0, 0, b"\x00\x24\x00\x01" * 3 + reply(0x50, b"Tavrin-TX".ljust(30, b"\0")))
names = b"".join(bytes([0x10 + i]) for i in range(11))
seed("name-12th-read", 1, 0x50, 30, 0x80, 0, 0, 0, names + b"\x00\x00\x00\x1e" + b"Unit".ljust(30, b"\0"))
seed("drain", 2, 0, 0, 127, 0, 0, 0, bytes(600))
seed("dude-strict", 3, 0x05, 16, 63, 1, 3, 0xF9, dude(0x05, b"\x07\x08\x0d"))
seed("dude-lenient", 3, 0x05, 16, 63, 0, 0, 0x10, dude(0x05, b"\x07\x08\x0d"))
# The radio requests (modes 4 to 9) read the reply after a drain that the
# first read's time-out ends.
seed("side", 4, 0x7A, 0, 127, 0, 0, 0, reply(0x7A, b"\x02"))
seed("app-version", 5, 0, 8, 127, 0, 0, 0, reply(0xE2, b"\x01\x02\x03\x04"))
seed("storage-cell", 6, 0x10, 3, 60, 0, 0, 0, reply(0xD2, bytes(range(20))))
seed("mac-version", 7, 0, 16, 127, 0, 0, 0, reply(0x1D, b"\x07\x01\x09"))
seed("name-get", 8, 0, 30, 127, 0, 0, 0, reply(0x1D, b"Tavrin-RX".ljust(30, b"\0")))
seed("api-read", 9, 0x21, 5, 127, 0, 0, 0, reply(0x03, b"\x00\x21\x01\xaa\xbb\xcc"))
