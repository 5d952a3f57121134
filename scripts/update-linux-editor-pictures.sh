#!/usr/bin/env bash
# Renders the Linux editor's panel pictures in docs/editor/linux/ with
# korvalest-host snapshot (cairo, no display): the PLAYER with a 2-second tone
# that swells and fades, the FADER BANK with a few faders moved and a strip
# muted, and that FADER BANK again at display scale 2.0; live panels: the
# FADER BANK with its meters moving and a RECORDER mid-take.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build linux
host="$root/build/linux/cli/korvalest-host"
out="$root/docs/editor/linux"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
python3 - "$root/tests/entry/data/fresh_state_documents.txt" "$work/fader-bank.json" "$work/tone.wav" <<'EOF'
import json, math, struct, sys, wave
with wave.open(sys.argv[3], 'wb') as tone:
    tone.setnchannels(2), tone.setsampwidth(2), tone.setframerate(44100)
    frames = bytearray()
    for f in range(88200):
        left = int(32000 * (0.15 + 0.8 * abs(math.sin(math.pi * 2.5 * f / 88200))) * math.sin(f * 0.031))
        frames += struct.pack('<hh', left, int(left * 0.6))
    tone.writeframes(bytes(frames))
for line in open(sys.argv[1]):
    name, _, text = line.partition(' ')
    if name == 'KorvalestFaderBank':
        document = json.loads(text)
        for index, value in {101: 0.6, 102: 1.0, 104: 0.3, 106: 0.8, 203: 1.0}.items():
            document['parameters'][index] = value
        open(sys.argv[2], 'w').write(json.dumps(document))
EOF
for kind in input output summing breakout recorder distributor; do
  "$host" snapshot --kind "$kind" --out "$out/korvalest-$kind.png"
done
"$host" snapshot --kind player --wav "$work/tone.wav" --out "$out/korvalest-player.png"
"$host" snapshot --kind fader-bank --state "$work/fader-bank.json" --out "$out/korvalest-fader-bank.png"
"$host" snapshot --kind fader-bank --state "$work/fader-bank.json" --scale 2 \
  --out "$out/korvalest-fader-bank-2.0x.png"
"$host" snapshot --kind fader-bank --state "$work/fader-bank.json" --levels -4,-11,-2,-60,-16,-8,-23,-6 \
  --out "$out/korvalest-fader-bank-meters.png"
"$host" snapshot --kind recorder --take "$work/Vocal.wav" --out "$out/korvalest-recorder-take.png"
ls "$out"
