#!/usr/bin/env bash
# The main job: installs what the picture needs if it is missing (cmake,
# make, a compiler, stb and zlib: scripts/setup.sh --minimal, not the test tools),
# builds pxadjust and the libraries if needed, and runs pxadjust on its
# built-in test chart once per adjustment. Each picture shows the chart
# before (left) and after (right).
# Usage: scripts/run.sh [OUTPUT-DIRECTORY]   (default: out)
# It builds in build/native when that is configured already (scripts/test.sh
# or build.sh did), else in build/run with the native preset's settings and
# no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

out="${1:-out}"
scripts/setup.sh --minimal
if [ -f build/native/CMakeCache.txt ]; then
  build=build/native
  cmake --preset native >/dev/null
else
  build=build/run
  cmake --preset native -B "$build" -DPX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target pxadjust >/dev/null
mkdir -p "$out"

pxadjust=$build/bin/pxadjust
run() {  # run NAME ADJUSTMENT...
  local name="$1"
  shift
  "$pxadjust" "$out/$name.png" --compare "$@"
  echo "  $out/$name.png: $*"
}

echo "pxadjust on the built-in chart, before | after:"
run tone-brighter       --tone 30,0
run tone-contrast-up    --tone 0,60
run tone-contrast-down  --tone 0,-60
run vivid-more          --vivid 70
run vivid-grey          --vivid -100
run hsv-hue-120         --hsv 120,0,0
run hsv-paler-darker    --hsv 0,-0.5,-0.3
run blur-1.5            --blur 1.5
run blur-4              --blur 4
run usm-2-200           --usm 2,200,0
run usm-threshold-40    --usm 3,300,40
run all-five            --usm 2,150,10 --hsv 30,0.1,0 --tone 10,20 --vivid 40 --blur 1.5
echo "pictures written to $out/"
