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
#    the saved ones; one more roll, from 2.5 s into the session, must add one
#    take per RECORDER, into the restored destination, changing no earlier
#    take. Every take's Broadcast WAV time reference is where its roll began
#    (where Ardour's pre-roll reached 0, or began before the locate point).
# 4. Another process loads a preset into the running PLAYER and RECORDER of
#    "Follow", naming another clip and another destination, and rolls once:
#    the new destination must hold the new clip; the RECORDER's prepared,
#    unused take must be gone.
# 5. ardour7-export renders the session as 32-bit float: the clip must be in
#    it from the session's first frame.
#
# Ardour 7.3 sometimes fails on its own: its export aborts ("double free or
# corruption"; also without plug-ins) or, more rarely, hangs while starting.
# A step whose Ardour process died of a signal, or hung with none of its
# threads in the plug-ins' code, is run again from its own inputs, at most
# five times, each retry printed; a failed check is never retried.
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
# The reopened session's roll starts here (2.5 s), not at the session's start.
roll_start=120000

fail() { echo "FAIL: $*"; exit 1; }
for tool in ardour7-lua ardour7-export sox sndfile-info python3 gdb; do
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
clip2="$work/clip2.wav"
sox -R -n -r "$rate" -c 2 -b 32 -e floating-point "$clip2" synth "$((clip_frames / 2))s" pinknoise gain -3

# attempt STEP: runs the function STEP; again, from the start, while Ardour
# failed on its own inside it (exit status 128 or more, see below).
attempt() {
  local step="$1" rc tries=0
  while true; do
    "$step"
    rc=$?
    [ "$rc" -lt 128 ] && return "$rc"
    tries=$((tries + 1))
    [ "$tries" -gt 5 ] && fail "$step: Ardour failed on its own six times"
    echo "$step: Ardour failed on its own; retry $tries of 5"
  done
}

# ardour LOG PROGRAM ARGS...: one Ardour process, its output in LOG, shown
# when it fails. Returns the process's exit status: 128 + N when it died of
# signal N. One still running after 90 s is stopped, the stacks of its
# threads kept in LOG.stacks; that returns 255 when no thread was in our
# plug-ins' code (Ardour hung on its own, as seen in its export's start),
# else 124.
ardour() {
  local log="$1" pid rc child waited=0
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 900 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    # The Debian commands are shell wrappers that exec Ardour's program.
    child="$(pgrep -P "$pid" | head -n 1)"
    gdb -p "${child:-$pid}" -batch -ex "thread apply all bt" >"$log.stacks" 2>&1
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "--- $(basename "$log"): Ardour still ran after 90 s; stopped; the stacks of its threads in $log.stacks"
    tail -n 3 "$log"
    if grep -q '^Thread ' "$log.stacks" && ! grep -qi korvalest "$log.stacks"; then
      echo "no thread was in the plug-ins' code"
      return 255
    fi
    grep -i -m 5 korvalest "$log.stacks"
    return 124
  fi
  wait "$pid"
  rc=$?
  if [ "$rc" -ge 128 ]; then
    echo "--- $(basename "$log"): Ardour died of signal $((rc - 128)):"
    grep -v '^lua/' "$log" | tail -n 3
  elif [ "$rc" -ne 0 ]; then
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
  cp "$work/with-state.ardour" "$session/$name.ardour"
  rm -rf "$work/takes" "$work"/first-process-roll* "$work/after-rolls-takes"
  mkdir -p "$work/takes"
  ardour "$work/rolls.log" ardour7-lua "$here/roll_takes.lua" "$session" "$name" 2 "$work/takes" \
    "$work/first-process"
}

step_reopen() {
  cp "$work/after-rolls.ardour" "$session/$name.ardour"
  rm -f "$session/reopened.ardour"
  rm -rf "$work/takes" "$work"/reopened-roll* "$work/after-reopen-takes"
  cp -r "$work/after-rolls-takes" "$work/takes"
  KORVALEST_ROLL_START="$roll_start" ardour "$work/reopen.log" ardour7-lua "$here/roll_takes.lua" "$session" "$name" 1 \
    "$work/takes" "$work/reopened" reopened
}

step_preset() {
  cp "$work/after-reopen.ardour" "$session/$name.ardour"
  rm -rf "$work/takes" "$work"/preset-roll*
  cp -r "$work/after-reopen-takes" "$work/takes"
  ardour "$work/preset.log" ardour7-lua "$here/roll_takes.lua" "$session" "$name" 1 "$work/takes" \
    "$work/preset" - daw-test
}

step_export() {
  rm -f "$work/export.wav"
  ardour "$work/export.log" ardour7-export -b float -o "$work/export.wav" "$session" "$name"
}

failures=()
failed=0
check() { "$@" || failed=1; }

# check_takes DIR NAMES... [-- PREPARED...]: DIR holds exactly the files
# NAMES, each the clip from its first frame and then silence, and PREPARED,
# each a take prepared for the next roll and still empty.
check_takes() {
  local dir="$1" found take kept=() prepared=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do kept+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  prepared=("$@")
  found="$(cd "$dir" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
  echo "takes: $found"
  [ "$found" = "$(printf '%s\n' "${kept[@]}" "${prepared[@]}" | sort | tr '\n' ' ' | sed 's/ $//')" ] ||
    { echo "expected the takes ${kept[*]}${prepared:+ and the prepared ${prepared[*]}}"; failed=1; }
  for take in "${kept[@]}"; do
    [ -f "$dir/$take" ] || continue
    case "$take" in
      preset.wav) check "$compare" "$clip2" "$dir/$take" ;;
      *) check "$compare" "$clip" "$dir/$take" ;;
    esac
  done
  for take in "${prepared[@]}"; do
    [ -f "$dir/$take" ] || continue
    [ "$(soxi -s "$dir/$take" 2>/dev/null)" = 0 ] || { echo "$take: the prepared take is not empty"; failed=1; }
  done
}

# check_stamps DIR LOW HIGH NAMES...: each take's Broadcast WAV time reference,
# as libsndfile reads it, lies in [LOW, HIGH], and all NAMES have the same one.
# Echoes it.
check_stamps() {
  local dir="$1" low="$2" high="$3" take got first=""
  shift 3
  for take in "$@"; do
    got="$(sndfile-info --broadcast "$dir/$take" 2>/dev/null | sed -n 's/^Time ref *: \(0x[0-9A-Fa-f]*\|[0-9]*\).*/\1/p')"
    if [ -z "$got" ]; then
      echo "$take: no time reference"; failed=1; continue
    fi
    got=$((got))
    echo "$take: time reference $got"
    [ "$got" -ge "$low" ] && [ "$got" -le "$high" ] || { echo "expected $low to $high"; failed=1; }
    [ -z "$first" ] || [ "$got" -eq "$first" ] || { echo "expected the same as the others, $first"; failed=1; }
    first="$got"
  done
}

# check_unchanged BEFORE AFTER NAMES...: the files NAMES are the same in both.
check_unchanged() {
  local before="$1" after="$2" take
  shift 2
  for take in "$@"; do
    if [ -f "$before/$take" ]; then
      check cmp "$before/$take" "$after/$take" && echo "$take: unchanged"
    else
      echo "$take: missing"; failed=1
    fi
  done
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
cp "$file" "$work/with-state.ardour"

echo "=== Two rolls in one process, the RECORDERs set through their saved state"
attempt step_rolls || fail "the rolls did not run"
grep -E '^(roll|\[ERROR\])' "$work/rolls.log"
# While the session is open, the next take is ready after each roll.
check_takes "$work/first-process-roll1" follow.wav sync.wav -- follow-take1.wav sync-take1.wav
check_takes "$work/first-process-roll2" follow-take1.wav follow.wav sync-take1.wav sync.wav \
  -- follow-take2.wav sync-take2.wav
# Closed, no empty take is left.
check_takes "$work/takes" follow-take1.wav follow.wav sync-take1.wav sync.wav
check_unchanged "$work/first-process-roll1" "$work/takes" follow.wav sync.wav
[ "$failed" -eq 0 ] || failures+=("the takes of two rolls in one process")
cp "$file" "$work/after-rolls.ardour"
cp -r "$work/takes" "$work/after-rolls-takes"

echo "=== The saved session reopened in a new process, then one more roll"
failed=0
attempt step_reopen || fail "Ardour cannot reopen the session"
grep -E '^(roll|\[ERROR\])' "$work/reopen.log"
for track in Follow Sync; do
  for plugin in "$(player)" "$(recorder)"; do
    saved="$(python3 "$state" get "$work/after-rolls.ardour" "$track" "$plugin")" || exit 1
    restored="$(python3 "$state" get "$session/reopened.ardour" "$track" "$plugin")" || exit 1
    echo "$track, $plugin: saved $saved; restored $restored"
    case "$saved" in "path= "*) echo "the saved path is empty"; failed=1 ;; esac
    [ "$saved" = "$restored" ] || failed=1
  done
done
check_takes "$work/takes" follow-take1.wav follow-take2.wav follow.wav sync-take1.wav sync-take2.wav sync.wav
check_unchanged "$work/after-rolls-takes" "$work/takes" follow-take1.wav follow.wav sync-take1.wav sync.wav
# Rolls from the session's start, then the roll from $roll_start: each take
# says where it began. From 0, the plug-ins start where Ardour's pre-roll
# reaches project time 0; elsewhere Ardour's pre-roll (1776 frames here) runs
# at positive project times before the locate point, and the transport, the
# PLAYER's clip and both takes start with it.
check_stamps "$work/takes" 0 0 follow.wav follow-take1.wav sync.wav sync-take1.wav
check_stamps "$work/takes" $((roll_start - 4096)) "$roll_start" follow-take2.wav sync-take2.wav
[ "$failed" -eq 0 ] || failures+=("the session reopened in a new process")
cp "$file" "$work/after-reopen.ardour"
cp -r "$work/takes" "$work/after-reopen-takes"

echo "=== A preset loaded into the running PLAYER and RECORDER, then one more roll"
failed=0
for plugin in "$(player)" "$(recorder)"; do
  mkdir -p "$HOME/.vst3/presets/KORVALEST/$plugin"
done
python3 "$state" preset "$file" Follow "$(player)" "$clip2" 1 "$HOME/.vst3/presets/KORVALEST/$(player)/daw-test.vstpreset" &&
  python3 "$state" preset "$file" Follow "$(recorder)" "$work/takes/preset.wav" 1 \
    "$HOME/.vst3/presets/KORVALEST/$(recorder)/daw-test.vstpreset" || fail "cannot write the presets"
attempt step_preset || failed=1
grep -E '^(roll|KORVALEST|\[ERROR\])' "$work/preset.log"
check_takes "$work/takes" follow-take1.wav follow-take2.wav follow.wav preset.wav \
  sync-take1.wav sync-take2.wav sync-take3.wav sync.wav
check_unchanged "$work/after-reopen-takes" "$work/takes" follow-take1.wav follow-take2.wav follow.wav \
  sync-take1.wav sync-take2.wav sync.wav
[ "$failed" -eq 0 ] || failures+=("the presets loaded into running plug-ins")

echo "=== A 32-bit float export of the session from its first frame"
# The session as the reopened process saved it: the presets are not in it.
cp "$work/after-reopen.ardour" "$file"
attempt step_export || fail "the export did not run"
"$compare" "$clip" "$work/export.wav" 0 || failures+=("the PLAYER's clip in the export")

[ ${#failures[@]} -eq 0 ] || fail "$(IFS=';'; echo "${failures[*]}" | sed 's/;/; /g')"
echo "=== Ardour: all checks passed"
