#!/usr/bin/env bash
# Builds the release archives, one per build, into dist/packages:
#   px-<version>-linux-x86_64.tar.gz  versioned libraries and their links,
#                                     headers, CMake and pkg-config files
#   px-<version>-win32.zip            32-bit DLLs, both import libraries
#   px-<version>-win64.zip            (lib/<name>.lib for Microsoft-style
#                                     linkers, lib/lib<name>.dll.a for mingw),
#                                     .def files, headers, CMake and
#                                     pkg-config files, README.md
# Installs what is missing first, as scripts/setup.sh does. Run
# scripts/test.sh to test the builds themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in native windows windows64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target pxtone pxvivid pxhue pxfocus
  cpack --preset "$preset"
done
rm -rf dist/packages/_CPack_Packages
ls -l dist/packages/*.tar.gz dist/packages/*.zip
