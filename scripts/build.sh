#!/usr/bin/env bash
# Installs what is missing and builds the libraries of both presets:
# build/native/bin (libpx*.so) and build/windows/bin (px*.dll with import
# libraries), then installs each into dist/<preset>/{bin,lib,include}.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  cmake --install "build/$preset" --prefix "dist/$preset" >/dev/null
done
echo "libraries in dist/native and dist/windows"
