#!/usr/bin/env python3
# Writes the seeds: mode (low: 0 read, 1 write, 2 device type, 3 bootloader
# query, 4 RIR version; bit 7: answers framed by the fuzzer), command id
# (LE16), reply room, parameter count, then one answer per request, each a
# length byte and the answer: destination, type, token, id (LE16),
# parameters. Raw answers are whole application frames.
import os, struct

def answer(kind, token, cmd, params):
    return bytes([0x00, kind, token]) + struct.pack("<H", cmd) + params

def piece(b):
    return bytes([len(b)]) + b

def seed(name, mode, cmd, room, count, answers):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([mode]) + struct.pack("<H", cmd) + bytes([room, count]) + b"".join(piece(a) for a in answers))

seed("read", 0x80, 98, 16, 2, [answer(3, 0, 98, b"\x01\x02\x03")])
seed("read-room-too-small", 0x80, 98, 2, 0, [answer(3, 0, 98, bytes(40))])
seed("read-wrong-token", 0x80, 98, 16, 0, [answer(3, 7, 98, b"\x01"), answer(3, 0, 98, b"\x02")])
seed("write", 0x81, 88, 4, 1, [answer(4, 0, 88, b"")])
seed("nack-size", 0x80, 87, 4, 0, [b"\x05"])
seed("short-answer", 0x80, 87, 4, 0, [b"\x00\x03"])
seed("device-type", 0x82, 0, 0, 0, [answer(3, 0, 122, b"\x02")])
seed("rir-version", 0x84, 40, 0, 0, [answer(3, 0, 1002, b"\x07\x08\x0d")])
seed("bootloader", 0x83, 0, 0, 0, [answer(3, 0, 148, b"\x00")])
raw = open(os.path.join(os.path.dirname(__file__), "..", "radiostream", "corpus", "answer"), "rb").read()[1:]
seed("raw-answer", 0x00, 0x0105, 16, 0, [raw])
