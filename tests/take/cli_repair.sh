#!/bin/sh
# cli_repair.sh HOST DIR: korvalest-host repair leaves alone a good WAV, a file
# that is not a WAV and a WAV without a data chunk, says why for each, and
# refuses the last two with status 1.
host="$1"
dir="$2"
rm -rf "$dir" && mkdir -p "$dir" || exit 1
"$host" test-signal "$dir/good.wav" || exit 1
printf 'not a wav file at all\n' >"$dir/text.wav"
# RIFF, WAVE and a 16-bit mono format chunk, no data chunk.
printf 'RIFF\034\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\200\273\000\000\000\167\001\000\002\000\020\000' \
  >"$dir/nodata.wav"
for f in good text nodata; do cp "$dir/$f.wav" "$dir/$f.orig"; done

"$host" repair "$dir/good.wav" || { echo "repair refused a good file"; exit 1; }
for f in text nodata; do
  "$host" repair "$dir/$f.wav"
  status=$?
  [ "$status" -eq 1 ] || { echo "$f.wav: exit status $status, not 1"; exit 1; }
done
for f in good text nodata; do
  cmp "$dir/$f.wav" "$dir/$f.orig" || { echo "$f.wav changed"; exit 1; }
done
echo "all unchanged"
