#!/usr/bin/env bash
# Builds and runs the benchmarks: the native x86-64 build, then the 32-bit
# and the 64-bit DLL builds under wine. Installs what they need first
# (OpenCV for the comparison columns, on top of what the tests need).
#   scripts/bench.sh [--quick] [--1080p | --24mp] [--no-opencv] [--sets A,B] [FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
# Builds and test runs use every core (the presets leave the job count to these).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

PX_SETUP_EXTRA="libopencv-dev" scripts/setup.sh

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
for preset in native windows windows64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target px_bench >/dev/null
done
echo "=== native (x86-64) ==="
build/native/bin/px_bench "$@"
echo "=== windows (32-bit DLL code under wine) ==="
wine build/windows/bin/px_bench.exe "$@"
echo "=== windows64 (64-bit DLL code under 64-bit wine) ==="
WINEPREFIX="$HOME/.wine-px64" WINEARCH=win64 wine build/windows64/bin/px_bench.exe "$@"
