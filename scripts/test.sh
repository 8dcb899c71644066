#!/usr/bin/env bash
# The test command: installs what is missing, builds both presets (native
# Linux and 32-bit Windows) and runs every test of both; the Windows tests
# run under wine; then the sanitizer presets asan and tsan. Exits non-zero if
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
# After the two release builds, the sanitizer builds (clang, Linux): asan runs
# every test with AddressSanitizer and UndefinedBehaviorSanitizer, tsan the
# threads test with ThreadSanitizer.
for preset in native windows asan tsan; do
  echo "=== $preset ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    ctest --preset "$preset" || status=1
  else
    echo "build of $preset failed"
    status=1
  fi
done

if [ $status -eq 0 ]; then echo "all tests passed in every build"; else echo "FAILED"; fi
exit $status
