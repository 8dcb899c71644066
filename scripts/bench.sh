#!/usr/bin/env bash
# Builds and runs the benchmarks: the native x86-64 build, then the 32-bit
# DLL build under wine. Installs what they need first (OpenCV for the
# comparison columns, on top of what the tests need).
#   scripts/bench.sh [--quick] [FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."

PX_SETUP_EXTRA="libopencv-dev" scripts/setup.sh

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target px_bench >/dev/null
done
echo "=== native (x86-64) ==="
build/native/bin/px_bench "$@"
echo "=== windows (32-bit DLL code under wine) ==="
wine build/windows/bin/px_bench.exe "$@"
