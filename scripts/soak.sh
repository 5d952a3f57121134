#!/usr/bin/env bash
# The long soak: 1000 randomized takes through the optimised Linux modules.
# usage: scripts/soak.sh [TAKES] [SEED]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build linux >/dev/null
cd "$root/build/linux"
KORVALEST_BUNDLE_DIR=bundles ./tests/soak/korvalest-soak --takes "${1:-1000}" --seed "${2:-2026}" --dir soak-long
