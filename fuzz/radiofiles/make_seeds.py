#!/usr/bin/env python3
# Writes the seeds: reader (0 trace definitions, 1 XML tokenizer, 2 RIR
# upgrade), the side the stand-in radio reports, then the file.
import os, struct

def seed(name, reader, side, body):
    with open(os.path.join(os.path.dirname(__file__), "corpus", name), "wb") as f:
        f.write(bytes([reader, side]) + body)

defs = (b'<?xml version="1.0"?><root>'
        b'<t><index>1</index><string>a %d %u %x %c</string></t>'
        b'<t><index>2</index><string>%s|%-5i|%%|%08x</string></t>'
        b'<t><index>3</index><string>%llu %hhd %p %n %.3s %*d</string></t>'
        b'<t><index>4</index><string>&lt;&#65;&#x42;&amp;&gt; %s</string></t></root>')
seed("trace-definitions", 0, 0, defs)
seed("trace-broken", 0, 0, b"<root><t><index>1</index><string>%s %s %s")
seed("xml-config", 1, 0, b'<?xml version="1.0"?><!DOCTYPE c [<!ENTITY e "v">]><config a="1" b=\'2\'>'
     b'<cell id="7">&e;&#x41;&#66;<![CDATA[x<y]]></cell><!-- note --><empty/></config>')
seed("xml-long-token", 1, 0, b"<" + b"a" * 700 + b">")

def section(kind, device, size):
    return bytes([kind, device, 0, 0, 0, 0, 1]) + struct.pack("<I", size) + bytes(4)

xml = b'<config><cell id="1">01 02</cell></config>'
sections = [section(0, 1, 64), section(1, 1, 64), section(2, 1, 0), section(4, 1, len(xml))]
header = bytes([1, 7, 8, 13, 0]) + b"TAVRIN-PRODUCT".ljust(16, b"\0") + bytes([0, 0]) + struct.pack("<I", len(sections))
block = (header + b"".join(sections)).ljust(256, b"\0")
seed("rir", 2, 1, block + bytes(range(64)) + bytes(range(64, 128)) + xml)
seed("rir-too-many", 2, 1, (header[:23] + struct.pack("<I", 15)).ljust(256, b"\0"))
seed("rir-short", 2, 1, block[:100])
