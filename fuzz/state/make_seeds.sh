#!/usr/bin/env bash
# Writes the seeds of fuzz_state into fuzz/corpus/state: the fresh document of
# every kind (kept by the module test), and variants with a path beyond ASCII,
# the WAV file the fuzzer creates for the PLAYER, extra members, a raw frame
# and a restore while processing. Byte 0 is the kind, byte 1 the mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
documents="$root/tests/entry/data/fresh_state_documents.txt"
out="$root/fuzz/corpus/state"
rm -rf "$out"
mkdir -p "$out"
seed() { # name kind mode document
  { printf "\\x$(printf %02x "$(($2 - 1))")\\x0$3"; printf '%s' "$4"; } >"$out/$1"
}
utf8_path=$'C:/Takes/J\xc3\xbcrgen/\xe6\xbc\xa2\xf0\x9f\x8e\xb5.wav'
kind=0
while read -r module document; do
  kind=$((kind + 1))
  seed "$module" "$kind" 1 "$document"
  seed "$module-path" "$kind" 1 "${document/\"path\":\"\"/\"path\":\"$utf8_path\"}"
  case "$module" in
    KorvalestPlayer)
      seed "$module-wav" "$kind" 1 "${document/\"path\":\"\"/\"path\":\"/tmp/korvalest-state-fuzz.wav\"}" ;;
    KorvalestRecorder)
      seed "$module-extra" "$kind" 1 "${document%\}},\"zz\":{\"a\":[1,2.5e-3,null,true]}}" ;;
    KorvalestFaderBank)
      seed "$module-processing" "$kind" 3 "$document" ;;
    KorvalestSumming)
      # The length prefix comes from the input itself.
      len=${#document}
      { printf '\x02\x00'
        printf "\\x$(printf %02x $((len & 255)))\\x$(printf %02x $((len >> 8 & 255)))\\x00\\x00"
        printf '%s' "$document"; } >"$out/$module-raw" ;;
  esac
done <"$documents"
ls "$out" | wc -l
