#!/usr/bin/env bash
# The test command: installs what is missing, builds both presets (native
# Linux and 32-bit Windows) and runs every test of both; the Windows tests
# run under wine. Then runs each fuzz target briefly. Exits non-zero if
# anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Create the wine prefix once, before tests start in parallel.
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 || true
fi

status=0
for preset in native windows; do
  echo "=== $preset ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    ctest --preset "$preset" || status=1
  else
    echo "build of $preset failed"
    status=1
  fi
done

# Every fuzz target for a short fixed time (clang, ASan + UBSan).
echo "=== fuzz ==="
scripts/fuzz.sh --short || status=1

if [ $status -eq 0 ]; then echo "all tests passed in both builds"; else echo "FAILED"; fi
exit $status
