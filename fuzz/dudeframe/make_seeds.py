#!/usr/bin/env python3
# Writes the seeds: flags, command, room (BE16), chunk/4, then the reply
# stream as the controller sends it (12 34 cmd len(BE16) data 00 00).
import os, struct

def reply(cmd, data):
    return bytes([0x12, 0x34, cmd]) + struct.pack(">H", len(data)) + data + b"\0\0"

def seed(name, flags, cmd, room, chunk, stream):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([flags, cmd]) + struct.pack(">H", room) + bytes([chunk]) + stream)

seed("version", 0, 0x05, 64, 15, reply(0x05, bytes(range(12))))
seed("split-reply", 0, 0x21, 32, 0, reply(0x21, b"\x01\x02\x03\x04"))
seed("noise-before", 0, 0x10, 16, 3, b"\x00\x12\x99\x34\x11" + reply(0x10, b"abc"))
seed("too-long", 0, 0x07, 4, 50, reply(0x07, bytes(200)) + reply(0x07, b"ok"))
seed("empty-reply", 0, 0x30, 0, 10, reply(0x30, b""))
seed("short-read", 0, 0x02, 8, 0, b"\x12\x34\x02\x00")
seed("lpc-padded", 1, 0x40, 100, 20, reply(0x40, bytes(range(60))) + bytes(8))
