#!/usr/bin/env bash
# Copies the editor panels that the wine window test rendered into docs/editor,
# recompressed (the test writes uncompressed PNG; no image library exists for
# the Windows build). Run after the Windows tests: bash scripts/test-all.sh.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
from="$root/build/windows/editor-pictures"
to="$root/docs/editor"
mkdir -p "$to"
python3 - "$from" "$to" <<'PY'
import pathlib, struct, sys, zlib

def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

source, target = map(pathlib.Path, sys.argv[1:])
for picture in sorted(source.glob("*.png")):
    parts = list(chunks(picture.read_bytes()))
    raw = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    header = next(body for kind, body in parts if kind == b"IHDR")
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    (target / picture.name).write_bytes(out)
    print(f"{target / picture.name}: {len(out)} bytes")
PY
