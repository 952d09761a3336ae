#!/usr/bin/env python3
# Writes the seeds: read size / 4, then the controller's IN stream of frames
# 12 34 type len(BE16) payload; type 0 carries radio application bytes, the
# others MAC records B7 BB|AA channel bytes D9.
import os, struct

def frame(kind, payload):
    return bytes([0x12, 0x34, kind]) + struct.pack(">H", len(payload)) + payload

def record(channel, body):
    return bytes([0xB7, 0xBB, channel]) + body + b"\xd9"

def seed(name, chunk, stream):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([chunk]) + stream)

seed("application", 20, frame(0, bytes(range(40))))
seed("mac-records", 3, frame(1, record(0, b"\x02\x01\x00\x05\x00\x00\x00") + record(2, b"\xd9\x01") + b"\xb7"))
seed("mixed", 0, b"\x00\x12" + frame(0, b"\x55" * 10) + frame(2, record(1, b"abc")) + frame(2, b"\xb7"))
seed("too-long", 100, frame(0, bytes(600)) + frame(0, b"\x01"))
seed("zero-length", 1, frame(0, b"") + frame(1, b"\xb7\xaa\x03\xd9\xb7"))
