#!/usr/bin/env bash
# Installs the Korvalest VST 3 bundles that sit beside this script.
#
#   ./install.sh               into ~/.vst3
#   ./install.sh --system      into /usr/lib/vst3 (as root)
#   ./install.sh --uninstall   removes what this script installed (add --system for /usr/lib/vst3)
#
# Every file it installs is listed in <target>/.korvalest-installed; uninstalling
# removes exactly those files (and folders they leave empty), nothing else. It
# refuses, changing nothing, a target it cannot write and a bundle of the same
# name that is not Korvalest's.
set -euo pipefail

vendor="KORVALEST"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
target="${HOME:?HOME is not set}/.vst3"
uninstall=0
for arg in "$@"; do
  case "$arg" in
    --system) target="/usr/lib/vst3" ;;
    --uninstall) uninstall=1 ;;
    -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option $arg (use --system, --uninstall)" >&2; exit 2 ;;
  esac
done
manifest="$target/.korvalest-installed"

refuse() { echo "install.sh: $*; nothing was changed" >&2; exit 1; }

# The nearest folder that exists must be writable: the target or the one it will be made in.
writable_target() {
  local dir="$target"
  while [ ! -e "$dir" ]; do dir="$(dirname "$dir")"; done
  [ -d "$dir" ] && [ -w "$dir" ] && [ -x "$dir" ]
}

# The factory vendor a bundle declares in its moduleinfo.json (the first
# "Vendor" key: the factory information comes before the classes).
vendor_of() {
  local info="$1/Contents/Resources/moduleinfo.json"
  [ -f "$info" ] || return 0
  sed -n 's/.*"Vendor"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$info" | head -n 1
}

owned_by_package() {
  command -v dpkg-query >/dev/null && dpkg-query -S "$1" >/dev/null 2>&1
}

# Manifest lines are paths relative to the target, inside it.
safe_entry() {
  case "$1" in ""|/*|..|../*|*/../*|*/..) return 1 ;; esac
}

# Files of the listed bundles, relative to the bundles' folder.
bundles=()
for b in "$here"/*.vst3; do
  [ -d "$b" ] && bundles+=("$(basename "$b")")
done

if [ "$uninstall" = 1 ]; then
  [ -f "$manifest" ] || { echo "install.sh: nothing installed by this script in $target"; exit 0; }
  writable_target || refuse "cannot write to $target"
  removed=0
  while IFS= read -r entry; do
    safe_entry "$entry" || continue
    # A Debian package installed since then owns the file now.
    if owned_by_package "$target/$entry"; then continue; fi
    if [ -f "$target/$entry" ] || [ -L "$target/$entry" ]; then
      rm -f -- "$target/$entry"
      removed=$((removed + 1))
    fi
  done < "$manifest"
  # Folders of the installed files, deepest first, if nothing else is left in them.
  while IFS= read -r entry; do
    safe_entry "$entry" || continue
    dir="$(dirname "$entry")"
    while [ "$dir" != "." ]; do
      rmdir -- "$target/$dir" 2>/dev/null || break
      dir="$(dirname "$dir")"
    done
  done < <(sort -r "$manifest")
  rm -f -- "$manifest"
  echo "Removed $removed files installed by this script from $target"
  exit 0
fi

[ "${#bundles[@]}" -gt 0 ] || refuse "no .vst3 bundles beside $0"
writable_target || refuse "cannot write to $target"
for b in "${bundles[@]}"; do
  existing="$target/$b"
  [ -e "$existing" ] || [ -L "$existing" ] || continue
  found="$(vendor_of "$existing")"
  if [ -z "$found" ]; then
    refuse "$existing is not a $vendor plug-in (it names no vendor), not replaced"
  elif [ ! -d "$existing" ] || [ "$found" != "$vendor" ]; then
    refuse "$existing is another vendor's plug-in (vendor \"$found\"), not replaced"
  fi
  if owned_by_package "$existing"; then
    refuse "$existing belongs to an installed Debian package; change it with apt"
  fi
  [ -w "$existing" ] || refuse "cannot write to $existing"
done

mkdir -p "$target"
new_list="$(mktemp)"
trap 'rm -f "$new_list"' EXIT
(cd "$here" && find "${bundles[@]}" -type f | LC_ALL=C sort) > "$new_list"
for b in "${bundles[@]}"; do
  cp -R -- "$here/$b" "$target/"
done
# Files an earlier install put there that this version no longer has.
if [ -f "$manifest" ]; then
  while IFS= read -r entry; do
    safe_entry "$entry" || continue
    grep -qxF -- "$entry" "$new_list" || rm -f -- "$target/$entry"
  done < "$manifest"
fi
cp "$new_list" "$manifest"
echo "Installed ${#bundles[@]} bundles into $target"
