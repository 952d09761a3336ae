#!/usr/bin/env bash
# Writes the seed corpus with Python and the openssl command line (not with
# our own writer). Each seed starts with the harness's mode byte.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus
python3 - <<'PY'
import struct, zlib
def record(name, data, info=0):
    body = struct.pack('<IHB', len(data), info, len(name)) + name + data
    s1 = s2 = 0
    for b in body:
        s1 = (s1 + b) % 65536
        s2 = (s2 + s1) % 65536
    return body + struct.pack('<HH', s1, s2)
info = b'{"packagetype":"upgrade","packageversion":"1.0","2511":{"A-Z":{"xmega":{"version":"2.34.1","filename":"c.bin"}}}}'
records = record(b'packageinfo.json', info) + record(b'c.bin', bytes(range(200)), 7) + record(b'e', b'')
open('corpus/records-plain', 'wb').write(b'\x01' + records)
open('corpus/records-a-abc', 'wb').write(b'\x01' + record(b'a', b'abc'))
open('corpus/records-packed', 'wb').write(b'\x02' + records)
open('corpus/zlib-stream', 'wb').write(b'\x03' + zlib.compress(records))
open('corpus/archive-plain', 'wb').write(b'\x00VTFP\x00\x00' + records)
open('corpus/archive-zlib', 'wb').write(b'\x00VTFP\x00\x01' + zlib.compress(records))
open('/tmp/seed.zlib', 'wb').write(zlib.compress(records))
PY
openssl enc -aes-256-cbc -md sha1 -nosalt -pass pass:fuzz-password -in /tmp/seed.zlib -out /tmp/seed.aes 2>/dev/null
printf '\x00VTFP\x01\x01' | cat - /tmp/seed.aes > corpus/archive-full
rm -f /tmp/seed.zlib /tmp/seed.aes
