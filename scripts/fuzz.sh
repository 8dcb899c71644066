#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang 14, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer halting on the first report) and runs each
# of them, one after the other. Installs clang first when it is missing.
#   scripts/fuzz.sh [SECONDS]  each target for SECONDS (without an argument
#                              60 s in all, split between the targets),
#                              starting from the committed corpus and growing
#                              a working corpus in build/fuzz/corpus/<target>
#                              that later runs start from as well.
#   scripts/fuzz.sh --short    the fixed short run of the test command: each
#                              target 12 s (about a minute in all) from the
#                              committed corpus, with a throw-away working
#                              corpus.
# An input that fails a check, crashes, leaks or hangs makes the script exit
# 1. The long runs copy it into the committed corpus as
# fuzz/corpus/<target>/crash-<sha1>, where the replay tests of the gcc builds
# run it from then on. The short run leaves the checkout as it was: it keeps
# the input as build/fuzz/failures/<target>/crash-<sha1> and prints the
# command that adds it to the corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
# Builds and test runs use every core (the presets leave the job count to these).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

short=0
per_target=
if [ "${1:-}" = "--short" ]; then
  short=1
  per_target=12
elif [ $# -ge 1 ]; then
  case "$1" in
    '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS | --short]" >&2; exit 2 ;;
  esac
  per_target=$1
fi

PX_SETUP_EXTRA="clang-14 libclang-rt-14-dev" scripts/setup.sh || exit 1

if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; }; then
  echo "build of the fuzz targets failed"
  exit 1
fi

build=build/fuzz
# The targets as fuzz/CMakeLists.txt lists them, written by the configure step.
targets=()
while read -r t; do
  [ -n "$t" ] && targets+=("$t")
done <"$build/fuzz/targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets listed in $build/fuzz/targets.txt"
  exit 1
fi
[ -n "$per_target" ] || per_target=$((60 / ${#targets[@]}))
[ "$per_target" -ge 1 ] || per_target=1
mkdir -p "$build/logs" "$build/artifacts"
if [ $short -eq 1 ]; then
  work_root=$(mktemp -d)
  trap 'rm -rf "$work_root"' EXIT
else
  work_root=$build/corpus
fi

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for t in "${targets[@]}"; do
  work=$work_root/$t
  artifacts=$build/artifacts/$t
  log=$build/logs/$t.log
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  # New inputs go to the first folder; the committed corpus is only read.
  # Standard output is closed: f_HSVAdjust prints on a null image.
  "$build/bin/fuzz_$t" -max_total_time="$per_target" -timeout=30 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 |
        sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/cov \1, features \2, corpus \3/p')
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ${execs:-?} inputs in ${per_target} s (${rate:-?}/s), ${cov:-no coverage line}"
    continue
  fi
  status=1
  echo "fuzz $t: FAILED (exit $rc) after ${execs:-?} inputs; log: $log"
  grep -E 'px fuzz check failed|call:|ERROR: |SUMMARY: |runtime error' "$log" | head -20
  for found in "$artifacts"/*; do
    [ -f "$found" ] || continue
    sum=$(sha1sum "$found" | cut -c1-40)
    if [ $short -eq 1 ]; then
      kept=$build/failures/$t/crash-$sum
      mkdir -p "$build/failures/$t"
      cp "$found" "$kept"
      echo "  input kept as $kept; to have the test builds replay it:"
      echo "    cp $kept fuzz/corpus/$t/"
    else
      cp "$found" "fuzz/corpus/$t/crash-$sum"
      echo "  input kept as fuzz/corpus/$t/crash-$sum (replayed by the test builds)"
    fi
  done
done

if [ $status -eq 0 ]; then echo "all fuzz targets passed"; else echo "FUZZ FAILED"; fi
exit $status
