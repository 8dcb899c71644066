#!/usr/bin/env bash
# The test command: installs what is missing, builds the three presets
# (native Linux, 32-bit and 64-bit Windows) and runs every test of each; the
# Windows tests run under wine (the 64-bit ones in a 64-bit wine prefix of
# their own, ~/.wine-px64, as the windows64 test preset says), then the
# sanitizer presets asan and tsan, then each fuzz target briefly. Every test
# has a timeout (tests/CMakeLists.txt; a default of 600 s here for the
# others), so that no test can hang the command. Exits non-zero if anything
# fails, or if the run changed the checkout: in a git work tree, the files
# git sees as changed or untracked, with their contents, must be the same at
# the end as at the start (so a developer's own uncommitted edits pass when
# the run leaves them alone; the build trees are ignored). The AVX-512 rows
# run for real: in every build on a host with AVX-512, else under bochs
# (scripts/avx512_bochs.sh --short).
set -uo pipefail
cd "$(dirname "$0")/.."
# Builds and test runs use every core (the presets leave the job count to these).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# Each changed or untracked file of the checkout with a hash of what it
# holds, one a line.
checkout_state() {
  git status --porcelain=v1 -z --untracked-files=all | while IFS= read -r -d '' entry; do
    case "$entry" in
      R* | C*) IFS= read -r -d '' _ ;;  # a rename's or copy's source follows
    esac
    printf '%s %s\n' "$entry" "$(git hash-object -- "${entry:3}" 2>/dev/null || echo deleted)"
  done
}
in_git=0
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_git=1
  state_at_start=$(checkout_state)
fi

scripts/setup.sh || exit 1

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Create the wine prefixes once, before tests start in parallel.
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 || true
fi
if [ ! -f "$HOME/.wine-px64/system.reg" ]; then
  WINEPREFIX="$HOME/.wine-px64" WINEARCH=win64 timeout 300 wineboot -i >/dev/null 2>&1 || true
fi

status=0
# After the three release builds, the sanitizer builds (clang, Linux): asan runs
# every test with AddressSanitizer and UndefinedBehaviorSanitizer, tsan the
# threads test with ThreadSanitizer.
for preset in native windows windows64 asan tsan; do
  echo "=== $preset ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    runner=()
    # clang 14's ThreadSanitizer cannot place its shadow memory on kernels
    # that randomise mmap with more bits than it expects; address-space
    # randomisation is turned off for its test run where the kernel allows.
    if [ "$preset" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
      runner=(setarch "$(uname -m)" -R)
    fi
    ${runner[@]+"${runner[@]}"} ctest --preset "$preset" --timeout 600 || status=1
  else
    echo "build of $preset failed"
    status=1
  fi
done

# On a host with AVX-512 (F, DQ, BW and VL) the builds above ran every test
# with the AVX-512 rows; on one without, their cases were named as not run
# there (the model of the intrinsics, tests/emu512, ran their logic), and
# the AVX-512 cases of the x86-64 and 32-bit Linux builds run now as real
# instructions under the bochs emulator.
host_avx512=1
for flag in avx512f avx512dq avx512bw avx512vl; do
  grep -qw "$flag" /proc/cpuinfo 2>/dev/null || host_avx512=0
done
if [ $host_avx512 -eq 0 ]; then
  echo "=== AVX-512 rows under bochs (short) ==="
  scripts/avx512_bochs.sh --short || status=1
fi

# Every fuzz target for a short fixed time (clang, ASan + UBSan).
echo "=== fuzz ==="
scripts/fuzz.sh --short || status=1

if [ $in_git -eq 1 ]; then
  state_at_end=$(checkout_state)
  if [ "$state_at_start" != "$state_at_end" ]; then
    echo "the run changed the checkout (git status with content hashes, < at the start, > at the end):"
    diff <(printf '%s\n' "$state_at_start") <(printf '%s\n' "$state_at_end") | grep '^[<>]'
    status=1
  fi
fi

if [ $status -eq 0 ]; then echo "all tests passed in every build and the fuzz run"; else echo "FAILED"; fi
exit $status
