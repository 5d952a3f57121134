# Shared helpers for the build scripts.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KORVALEST_JOBS:-2}"

# Rebuilds after a change, and the same sources in several presets, come from
# the compiler cache where there is one.
if command -v ccache >/dev/null; then
  # Paths below the checkout are hashed relative to it, so that every clone shares the cache.
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=1
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi

# build <preset>: configure (once) and build one preset.
build() {
  local preset="$1"
  cmake --preset "$preset" -S "$root" >/dev/null
  cmake --build "$root/build/$preset" -j "$jobs"
}

# A wine prefix of our own, made once; wine prints nothing unless asked.
setup_wine() {
  export WINEPREFIX="$root/build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
}
