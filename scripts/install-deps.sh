#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the benchmarks need.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache
  g++-mingw-w64-x86-64          # Windows cross compiler (posix thread model)
  wine64 xvfb xauth             # runs the Windows tests
  juce-modules-source-data      # the VST 3 SDK subset
  nlohmann-json3-dev            # the state document
  libgtest-dev googletest       # tests (googletest: sources for the Windows build)
  libbenchmark-dev              # benchmarks
  libsndfile1-dev               # benchmarks only: the reference WAV reader
  clang-14 libclang-rt-14-dev   # fuzzers and ThreadSanitizer
  sox                           # tests and the main job: a third-party reader of the takes
  sndfile-programs              # tests: sndfile-info, libsndfile's reading of a take's Broadcast WAV time stamp
  libsoxr-dev                   # Linux tests only: the reference the clip rate converter is held to
  python3                       # recompresses the editor pictures for docs/; the Windows installer's component list
  libx11-dev libcairo2-dev      # the Linux editor: its X11 window, drawing with cairo
  libfontconfig-dev             # the Linux editor: finds "Segoe UI" or the sans-serif face
  fonts-dejavu-core             # a sans-serif face for the Linux editor on a bare machine
  zenity                        # the Linux editor's file dialogs and message boxes
  libxtst-dev                   # tests: real pointer events for the Linux editor under Xvfb
  dpkg-dev                      # packages: dpkg-shlibdeps computes the Debian package's dependencies
  lintian                       # install tests: checks the Debian package
  zip unzip xz-utils            # packages: the Windows zip, the debug archives; install tests unpack them
  wixl msitools                 # packages: wixl builds the Windows installer (MSI), msibuild amends it; install tests: msiinfo reads it
  libgtk-3-dev                  # tests: GTK's GtkSocket, a real XEmbed embedder for the Linux editor
  ardour                        # tests: a real host, headless Ardour (ardour7-lua, ardour7-export)
  gdb                           # tests: the stacks of a hung Ardour, to tell its own hangs from the plug-ins'
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
