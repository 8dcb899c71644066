#!/usr/bin/env bash
# Installs what is missing and builds the libraries of the three presets:
# build/native/bin (libpx*.so), build/windows/bin and build/windows64/bin
# (32- and 64-bit px*.dll with their import libraries), then installs each
# into dist/<preset>/{bin,lib,include}.
set -euo pipefail
cd "$(dirname "$0")/.."
# Builds and test runs use every core (the presets leave the job count to these).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

scripts/setup.sh
for preset in native windows windows64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  cmake --install "build/$preset" --prefix "dist/$preset" >/dev/null
done
echo "libraries in dist/native, dist/windows and dist/windows64"
