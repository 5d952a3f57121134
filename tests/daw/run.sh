#!/usr/bin/env bash
# run.sh BUILD_DIR: the PLAYER and the RECORDER of BUILD_DIR/bundles in a real
# host, headless Ardour 7 (Debian's ardour7-lua and ardour7-export).
#
# 1. A Lua script makes a session: track "Follow" (strict I/O, Ardour's
#    default) and track "Sync" (strict I/O off), each a PLAYER followed by a
#    RECORDER. The plug-ins get their file paths through their saved state,
#    written into the session file: a clip for the PLAYERs, a destination for
#    the RECORDERs; the "Sync" RECORDER does not follow the transport.
# 2. A new process loads the session and rolls the transport twice without
#    deactivating anything. Each RECORDER must have made one take per roll,
#    each holding the clip from its first frame, bit for bit, then silence;
#    the first take must be unchanged by the second roll; no other file.
#    The "Sync" RECORDER records only if the PLAYER's messages reach it.
# 3. Another process reopens the saved session: the restored paths must be
#    the saved ones.
# 4. ardour7-export renders the session as 32-bit float: the clip must be in
#    it from the session's first frame.
#
# Ardour 7.3 sometimes dies on its own (an abort inside its export code,
# with or without plug-ins). A step whose Ardour process died of a signal is
# run again from its own inputs, at most five times, each retry printed; a
# failed check is never retried.
set -uo pipefail
shopt -s nullglob

build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$build/daw"
compare="$build/tests/daw/daw_compare"
state="$here/session_state.py"
session="$work/session"
name=daw
rate=48000
clip_frames=24000

fail() { echo "FAIL: $*"; exit 1; }
for tool in ardour7-lua ardour7-export sox python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -x "$compare" ] || fail "$compare is not built"

rm -rf "$work"
mkdir -p "$work/vst3" "$work/home"
# Ardour keeps its configuration and plug-in cache under HOME and looks for
# VST 3 modules along VST3_PATH as well as ~/.vst3: a HOME of our own leaves
# the user's folders alone.
export HOME="$work/home" VST3_PATH="$work/vst3"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
for kind in Player Recorder; do
  [ -d "$build/bundles/Korvalest$kind.vst3" ] || fail "$build/bundles/Korvalest$kind.vst3 is not built"
  cp -r "$build/bundles/Korvalest$kind.vst3" "$work/vst3/"
done
# Ardour takes a scanned module only if the module is older than its cache
# entry, and loads nothing unscanned in a session.
find "$work/vst3" -type f -exec touch -d '1 minute ago' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$work"/vst3/*.vst3 \
  || fail "Ardour's scanner refuses the modules"

clip="$work/clip.wav"
sox -R -n -r "$rate" -c 2 -b 32 -e floating-point "$clip" synth "${clip_frames}s" whitenoise gain -6

# attempt STEP: runs the function STEP; again, from the start, while Ardour
# died of a signal inside it.
attempt() {
  local step="$1" rc tries=0
  while true; do
    "$step"
    rc=$?
    [ "$rc" -lt 128 ] && return "$rc"
    tries=$((tries + 1))
    [ "$tries" -gt 5 ] && fail "$step: Ardour died of signal $((rc - 128)) six times"
    echo "$step: Ardour died of signal $((rc - 128)); retry $tries of 5"
  done
}

# ardour LOG PROGRAM ARGS...: one Ardour process, its output in LOG, shown
# when it fails. Returns the process's exit status.
ardour() {
  local log="$1" rc
  shift
  timeout 300 "$@" >"$log" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "--- $(basename "$log") (exit $rc):"
    grep -v '^lua/' "$log" | tail -n 20
  fi
  return "$rc"
}

recorder() { echo "KORVALEST RECORDER"; }
player() { echo "KORVALEST PLAYER"; }

step_create() {
  rm -rf "$session"
  ardour "$work/create.log" ardour7-lua "$here/create_session.lua" "$session" "$name"
}

step_rolls() {
  cp "$work/restored.ardour" "$session/$name.ardour"
  rm -rf "$work/takes" "$work"/takes.after-roll*
  mkdir -p "$work/takes"
  ardour "$work/rolls.log" ardour7-lua "$here/roll_takes.lua" "$session" "$name" 2 "$work/takes"
}

step_reopen() {
  rm -f "$session/reopened.ardour"
  ardour "$work/reopen.log" ardour7-lua "$here/reopen.lua" "$session" "$name" reopened
}

step_export() {
  rm -f "$work/export.wav"
  ardour "$work/export.log" ardour7-export -b float -o "$work/export.wav" "$session" "$name"
}

echo "=== Ardour $(ardour7-lua --version 2>/dev/null | head -n 1 | sed 's/^ardour-lua version //')"
attempt step_create || fail "Ardour cannot make the session with the PLAYER and the RECORDER"

# The state documents, as a user's choices in the editors would leave them.
file="$session/$name.ardour"
python3 "$state" set "$file" Follow "$(player)" "$clip" 1 &&
  python3 "$state" set "$file" Sync "$(player)" "$clip" 1 &&
  python3 "$state" set "$file" Follow "$(recorder)" "$work/takes/follow.wav" 1 &&
  python3 "$state" set "$file" Sync "$(recorder)" "$work/takes/sync.wav" 0 &&
  python3 "$state" range "$file" $((clip_frames * 2)) || fail "cannot write the plug-ins' state"
cp "$file" "$work/restored.ardour"

echo "=== Two rolls in one process, the RECORDERs set through their saved state"
attempt step_rolls || fail "the rolls did not run"
grep -E '^(roll|\[ERROR\])' "$work/rolls.log"
failures=()
failed=0
check() { "$@" || failed=1; }
expected="follow-take1.wav follow.wav sync-take1.wav sync.wav"
found="$(cd "$work/takes" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
echo "takes: $found"
[ "$found" = "$expected" ] || { echo "expected the takes $expected"; failed=1; }
for take in "$work"/takes/*.wav; do
  check "$compare" "$clip" "$take"
done
for first in follow.wav sync.wav; do
  if [ -f "$work/takes.after-roll1/$first" ]; then
    check cmp "$work/takes.after-roll1/$first" "$work/takes/$first" && echo "$first: unchanged by the second roll"
  else
    echo "$first: no take after the first roll"; failed=1
  fi
done
[ "$failed" -eq 0 ] || failures+=("the takes recorded in Ardour")

echo "=== The saved session reopened in a new process"
failed=0
attempt step_reopen || fail "Ardour cannot reopen the session"
for track in Follow Sync; do
  for plugin in "$(player)" "$(recorder)"; do
    saved="$(python3 "$state" get "$file" "$track" "$plugin")" || exit 1
    restored="$(python3 "$state" get "$session/reopened.ardour" "$track" "$plugin")" || exit 1
    echo "$track, $plugin: saved $saved, restored $restored"
    case "$saved" in "path= "*) echo "the saved path is empty"; failed=1 ;; esac
    [ "$saved" = "$restored" ] || failed=1
  done
done
[ "$failed" -eq 0 ] || failures+=("the paths after reopening the session")

echo "=== A 32-bit float export of the session from its first frame"
attempt step_export || fail "the export did not run"
"$compare" "$clip" "$work/export.wav" 0 || failures+=("the PLAYER's clip in the export")

[ ${#failures[@]} -eq 0 ] || fail "$(IFS=';'; echo "${failures[*]}" | sed 's/;/; /g')"
echo "=== Ardour: all checks passed"
