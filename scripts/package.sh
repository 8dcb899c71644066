#!/usr/bin/env bash
# Builds the release archives, one per build, into dist/packages:
#   px-<version>-linux-x86_64.tar.gz  versioned libraries and their links,
#                                     headers, CMake and pkg-config files
#   px-<version>-win32.zip            32-bit DLLs, both import libraries
#   px-<version>-win64.zip            (lib/<name>.lib for Microsoft-style
#                                     linkers, lib/lib<name>.dll.a for mingw),
#                                     .def files, headers, CMake and
#                                     pkg-config files, README.md
# and the Python wheels, one per build, into dist/ (each also inside its
# archive):
#   px-<version>-py3-none-linux_x86_64.whl, -win32.whl, -win_amd64.whl
# Installs what is missing first, as scripts/setup.sh does. Each build is
# configured without tests (build/package/<preset>, the preset's settings
# otherwise), so packaging compiles the libraries, pxadjust and nothing
# else. Run scripts/test.sh to test the builds themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

scripts/setup.sh
mkdir -p dist/packages
for preset in native windows windows64; do
  build="build/package/$preset"
  cmake --preset "$preset" -B "$build" -DPX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build"
  cpack --config "$build/CPackConfig.cmake" -B dist/packages
  cp "$build"/wheel/px-*.whl dist/
done
rm -rf dist/packages/_CPack_Packages
ls -l dist/packages/*.tar.gz dist/packages/*.zip dist/*.whl
