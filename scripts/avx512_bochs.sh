#!/usr/bin/env bash
# Runs the AVX-512 rows' real instructions on a CPU without AVX-512: the path
# tests (and the host-bytes, stack and choice tests) of the x86-64 and the
# 32-bit (i686) builds with the AVX-512 rows, each inside a small Linux
# machine under the bochs emulator as a Skylake-X CPU (AVX-512 F, DQ, BW, VL,
# CD). qemu has no AVX-512; bochs has, but is slow (some 50 million
# instructions a second, a few million in AVX-512 code, less in 32-bit
# code), so each test is filtered to its AVX-512 cases (the
# plain, SSE2 and AVX2 cases run natively in scripts/test.sh) plus the cases
# that show the run-time choice and the exports take AVX-512 there.
#
#   scripts/avx512_bochs.sh [--short | --full] [--parallel N] [--only REGEX]
#
#   --short      the AVX-512 cases without the exhaustive sweeps (every
#                colour, every table, pxfocus's long model comparisons),
#                the host-bytes test's export cases on x86-64 only, no
#                stack test: about 15 core-minutes in 5 machines; what
#                scripts/test.sh runs on a host without AVX-512
#   --full       (default) every AVX-512 case, the host-bytes and stack
#                tests in both builds, each long sweep in a machine of its
#                own: 24 machines, about 45 minutes on 15 cores (some 4
#                core-hours)
#   --parallel N machines at once (default: the number of cores)
#   --only REGEX only the machines whose name matches
#
# What it needs comes through scripts/setup.sh --bochs (bochs, its BIOS
# images, isolinux, genisoimage, the multilib g++); the kernel is Debian's
# cloud kernel, fetched with `apt-get download` and unpacked under
# build/bochs (never installed). Everything it makes lives under build/:
# the presets' build trees native and linux32, and
# build/bochs/runs-<mode>/<machine>/ with each machine's jobs, initial RAM disk,
# boot CD, bochs configuration and log, and serial.txt, the test output.
#
# Each machine boots the kernel with a RAM disk that holds tests/bochs/init.c
# as /init, the test programs and their libraries; /init runs the jobs one
# after the other and powers off. A machine has a wall-clock timeout; a job
# passes when it exits 0 and its output shows the AVX-512 cases ran (none
# named as not run on this CPU, at least one passed). The summary gives
# every job, and the exit status is non-zero if any failed or timed out.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=full
parallel=$(nproc)
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --short) mode=short ;;
    --full) mode=full ;;
    --parallel) parallel="$2"; shift ;;
    --only) only="$2"; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "avx512_bochs: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

start_time=$(date +%s)
B=$root/build/bochs
mkdir -p "$B"

scripts/setup.sh --bochs || exit 1

# --- the kernel ---------------------------------------------------------
# Debian's cloud kernel: small, boots from an initial RAM disk with the
# serial console and ACPI power-off built in, and runs 32-bit programs
# (IA32 emulation), with no module needed.
kernel=$B/kernel/vmlinuz
if [ ! -s "$kernel" ]; then
  echo "=== fetching the kernel ==="
  meta=linux-image-cloud-amd64
  pkg=$(apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-cloud-amd64\)$/\1/p' | head -n 1)
  if [ -z "$pkg" ]; then
    apt-get update -q >/dev/null || true
    pkg=$(apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-cloud-amd64\)$/\1/p' | head -n 1)
  fi
  if [ -z "$pkg" ]; then echo "avx512_bochs: no package behind $meta" >&2; exit 1; fi
  rm -rf "$B/kernel" && mkdir -p "$B/kernel/deb"
  # apt's download user cannot write under build/: fetch into a folder it
  # owns, then move the package here.
  dl=$(mktemp -d)
  chmod 777 "$dl"
  if ! (cd "$dl" && apt-get download -q "$pkg" >/dev/null); then
    echo "avx512_bochs: apt-get download $pkg failed" >&2; rm -rf "$dl"; exit 1
  fi
  mv "$dl"/*.deb "$B/kernel/deb/" && rm -rf "$dl"
  dpkg -x "$B"/kernel/deb/*.deb "$B/kernel/root" || exit 1
  cp "$B"/kernel/root/boot/vmlinuz-* "$B/kernel/vmlinuz.new" &&
    cp "$B"/kernel/root/boot/config-* "$B/kernel/config" &&
    mv "$B/kernel/vmlinuz.new" "$kernel" || exit 1
fi
if ! grep -qx 'CONFIG_IA32_EMULATION=y' "$B/kernel/config"; then
  echo "avx512_bochs: the kernel runs no 32-bit programs (CONFIG_IA32_EMULATION)" >&2
  exit 1
fi

# --- the builds ---------------------------------------------------------
tests=(pxtone_paths_test pxvivid_paths_test pxhue_paths_test pxfocus_path_test
       pxtone_isa_choice_test pxvivid_isa_choice_test pxhue_isa_choice_test
       pxfocus_isa_choice_test px_host_bytes_test px_stack_test)
for preset in native linux32; do
  echo "=== build $preset ==="
  if ! { cmake --preset "$preset" >/dev/null &&
         cmake --build --preset "$preset" --target "${tests[@]}" >"$B/build-$preset.log" 2>&1; }; then
    tail -n 40 "$B/build-$preset.log"
    echo "avx512_bochs: build of $preset failed" >&2
    exit 1
  fi
done
bin64=$root/build/native/bin
bin32=$root/build/linux32/bin
gcc -static -O2 -Wall -Wextra -Werror -o "$B/init" tests/bochs/init.c || exit 1

# --- the machines and their jobs ----------------------------------------
# machine NAME TIMEOUT [CPUS]: the jobs that follow run in one machine, NAME,
# with CPUS processors (1 unless given), stopped after TIMEOUT seconds of
# wall time.
# job NAME BITS CHECK PROGRAM [ARGS...]: PROGRAM of the 64- or 32-bit build,
# under the name NAME.BITS; CHECK says what its output must show besides
# exit status 0: "rows" (the AVX-512 cases ran: none named as not run on
# this CPU, at least one passed), "cases" (at least one case passed, none
# was skipped) or "choice" (the choice test found AVX-512 the newest set
# this CPU runs).
runs=$B/runs-$mode
mkdir -p "$runs"
machines=()
current=""
machine() {
  current=""
  if [ -n "$only" ] && ! [[ "$1" =~ $only ]]; then return; fi
  current=$runs/$1
  rm -rf "$current"
  mkdir -p "$current"
  echo "$2" >"$current/timeout"
  echo "${3:-1}" >"$current/cpus"
  : >"$current/jobs"
  : >"$current/files"
  : >"$current/checks"
  machines+=("$1")
}
job() {
  [ -n "$current" ] || return 0
  local name=$1.$2 bits=$2 check=$3 program=$4
  shift 4
  local dir=$bin64
  [ "$bits" = 32 ] && dir=$bin32
  printf '%s\t%s/%s %s\n' "$name" "$dir" "$program" "$*" >>"$current/jobs"
  echo "$dir/$program" >>"$current/files"
  printf '%s %s\n' "$name" "$check" >>"$current/checks"
}

# The exhaustive sweeps (every colour, every table, pxfocus's long model
# comparisons), left out of the short mode.
sweeps='*EveryColour*:*EveryTable*:*AllColours*'
focus_sweeps='*SeededSweep*:*OverTheTable*:*WideKernels*:*AcrossStrips*'
# The sweeps first, each in a machine of its own: the longest runs start
# first.
if [ $mode = full ]; then
  for bits in 64 32; do
    # The longest: 34 minutes on x86-64 here, more in 32-bit code.
    machine "pxhue-colours.$bits" 7200
    job pxhue_paths $bits rows pxhue_paths_test '--gtest_filter=*AllColours*/AVX512'
    machine "pxtone-colours.$bits" 3600
    job pxtone_paths $bits rows pxtone_paths_test '--gtest_filter=*EveryColour*/AVX512'
    machine "pxtone-tables.$bits" 3600
    job pxtone_paths $bits rows pxtone_paths_test '--gtest_filter=*EveryTable*/AVX512'
    machine "pxvivid-colours.$bits" 3600
    job pxvivid_paths $bits rows pxvivid_paths_test '--gtest_filter=*EveryColour*/AVX512'
    for t in BlurMatchesTheModelOverTheTable UsmMatchesTheModelOverTheTable \
             SeededSweepMatchesTheModel WideKernelsMatchTheModel; do
      machine "pxfocus-$t.$bits" 3600
      job pxfocus_path $bits rows pxfocus_path_test "--gtest_filter=*.$t/AVX512"
    done
  done
fi
for bits in 64 32; do
  # The host-bytes test with two processors, so that the host's writers
  # run between the row's loads and stores rather than only where the one
  # processor switches threads. Its Library cases call the exports, which
  # take the AVX-512 rows on this CPU.
  # The short mode: one case of each export, x86-64 only (some six
  # core-minutes).
  if [ $mode = short ]; then
    if [ $bits = 64 ]; then
      machine "hostbytes.$bits" 1200 2
      job host_bytes $bits cases px_host_bytes_test \
        '--gtest_filter=*BrightContrast_25_m40_Library:*HSVAdjust*Library:*Saturation_55_Library:*USM_2_180_0_Library'
    fi
  else
    machine "hostbytes.$bits" 3600 2
    job host_bytes $bits rows px_host_bytes_test '--gtest_filter=*AVX512:*Library'
  fi
  # The choice (IsaChoice.ThisCpu prints the set the exports take), the
  # path tests' AVX-512 cases but the sweeps, and (full mode) the stack
  # test.
  machine "pixel.$bits" 900
  for p in pxtone pxvivid pxhue; do
    job "${p}_isa_choice" $bits choice ${p}_isa_choice_test
    job "${p}_paths" $bits rows ${p}_paths_test \
      "--gtest_filter=*/AVX512:Paths.*:HueRows.EachCompiledSetHasItsOwnTable:-$sweeps"
  done
  machine "focus.$bits" 900
  job pxfocus_isa_choice $bits choice pxfocus_isa_choice_test
  job pxfocus_path $bits rows pxfocus_path_test \
    "--gtest_filter=*/AVX512:Paths.EachSetThisCpuHasIsTested:-$focus_sweeps"
  if [ $mode = full ]; then
    # Every set's calls, on guarded thread stacks: over 15 minutes in
    # 32-bit code.
    machine "stack.$bits" 3600
    job stack $bits rows px_stack_test
  fi
done
if [ ${#machines[@]} -eq 0 ]; then echo "avx512_bochs: no machine matches $only" >&2; exit 2; fi

# --- one machine ----------------------------------------------------------
# run_machine NAME: builds its RAM disk and boot CD, runs bochs until the
# machine powers off or its timeout, and leaves bochs's exit status in
# `status` and the wall time in `seconds`.
run_machine() {
  local d=$runs/$1
  local timeout
  timeout=$(cat "$d/timeout")
  mkdir -p "$d/iso/isolinux"
  # shellcheck disable=SC2046
  python3 tests/bochs/mkinitrd.py "$d/iso/initrd.img" "$B/init" "$d/jobs" $(cat "$d/files") ||
    { echo 1 >"$d/status"; return; }
  cp "$kernel" "$d/iso/vmlinuz"
  cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$d/iso/isolinux/"
  # clearcpuid: XSAVEC and XSAVES (bits 321 and 323 of the kernel's
  # feature list) are left unused, the kernel saves the vector state with
  # XSAVEOPT. vdso32=0: no 32-bit vDSO, so 32-bit programs enter the kernel
  # with int 0x80; bochs 2.7 returns from the vDSO's sysenter path in
  # threaded 32-bit programs with a 16-bit stack pointer, which faults
  # (the host-bytes test died so on every set). The environment variables
  # after the options reach /init.
  cat >"$d/iso/isolinux/isolinux.cfg" <<EOF
SERIAL 0 115200
DEFAULT t
TIMEOUT 1
PROMPT 0
LABEL t
  KERNEL /vmlinuz
  APPEND initrd=/initrd.img console=ttyS0,115200 loglevel=3 mitigations=off nokaslr panic=-1 clearcpuid=321,323 vdso32=0 GTEST_COLOR=no
EOF
  genisoimage -quiet -o "$d/boot.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table -J -R "$d/iso" || { echo 1 >"$d/status"; return; }
  # clock sync=none: the machine's clock follows the instructions run (at
  # the nominal ips), so its timings do not depend on the host's load. The
  # VNC display (rfb) is the one front end that needs neither a terminal
  # nor an X server; no client is awaited.
  cat >"$d/bochsrc" <<EOF
plugin_ctrl: unmapped=1, biosdev=1, speaker=0, extfpuirq=1, parallel=0, serial=1
config_interface: textconfig
display_library: rfb, options="timeout=0"
memory: guest=1024, host=1024
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
cpu: model=corei7_skylake_x, count=$(cat "$d/cpus"), ips=400000000
ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14
ata0-master: type=cdrom, path=$d/boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=$d/serial.txt
clock: sync=none
log: $d/bochs.log
panic: action=report
error: action=report
EOF
  # This bochs starts in its debugger: "c" lets the machine run. Its VNC
  # display listens on a TCP port (5900 and up) of every address: where
  # the system allows, bochs runs in a network namespace of its own, with
  # no interface but a loopback that is down, so nothing can reach it.
  echo c >"$d/debugger.rc"
  local t0 t1
  t0=$(date +%s)
  # The processor time bochs took (the subshell's children's, from
  # `times`), in whole seconds.
  (
    cd "$d" || exit 1
    timeout --kill-after=10 "$timeout" ${isolated[@]+"${isolated[@]}"} bochs-bin -q -f bochsrc -rc debugger.rc \
      </dev/null >bochs.out 2>&1
    echo $? >status
    times >times
    tail -n 1 times | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] }
                             printf "%d\n", t }' >cpu
  )
  t1=$(date +%s)
  echo $((t1 - t0)) >"$d/seconds"
  # The boot CD and RAM disk are large and made again on each run.
  rm -rf "$d/iso" "$d/boot.iso"
}

isolated=()
if unshare --net true 2>/dev/null; then isolated=(unshare --net); fi
echo "=== ${#machines[@]} machines, $parallel at once ($mode mode) ==="
for m in "${machines[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  echo "start $m ($(cut -f1 "$runs/$m/jobs" | tr '\n' ' '))"
  run_machine "$m" &
done
wait

# --- the results ----------------------------------------------------------
# One job's output: the serial lines between its BEGIN and END lines.
job_output() {
  tr -d '\r' <"$1" | awk -v n="$2" '$0 == "PXBOCHS BEGIN " n {on=1; next}
                                     index($0, "PXBOCHS END " n " ") == 1 {on=0}
                                     on'
}
failures=0
passed=0
core_seconds=0
summary=()
for m in "${machines[@]}"; do
  d=$runs/$m
  serial=$d/serial.txt
  [ -f "$serial" ] || : >"$serial"
  status=$(cat "$d/status" 2>/dev/null || echo 1)
  seconds=$(cat "$d/seconds" 2>/dev/null || echo 0)
  core_seconds=$((core_seconds + $(cat "$d/cpu" 2>/dev/null || echo 0)))
  while read -r name check; do
    bits=${name##*.}
    arch=x86-64
    [ "$bits" = 32 ] && arch=i686
    end=$(tr -d '\r' <"$serial" | grep -m1 "^PXBOCHS END $name " | sed "s/^PXBOCHS END $name //")
    out=$(job_output "$serial" "$name")
    result=passed
    why=""
    if [ -z "$end" ]; then
      if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        result="timed out"; why="after ${seconds}s"
      else
        result=failed; why="machine ended (bochs status $status) before the job did"
      fi
    elif [ "$end" != "exit 0" ]; then
      result=failed; why="$end"
    elif [ "$check" = rows ]; then
      if grep -qE 'AVX512 not (on this CPU|built)|not run on this CPU:.*AVX512' <<<"$out"; then
        result=failed; why="AVX-512 named as not run"
      elif ! grep -qE '^\[ +OK \] .*AVX512' <<<"$out" &&
           ! grep -q 'every stack case ran within its limit' <<<"$out"; then
        result=failed; why="no AVX-512 case passed"
      fi
    elif [ "$check" = cases ]; then
      if grep -qE '^\[  SKIPPED \] ' <<<"$out" || ! grep -qE '^\[ +OK \] ' <<<"$out"; then
        result=failed; why="cases skipped, or none passed"
      fi
    elif [ "$check" = choice ]; then
      if ! grep -qE '^CPUID .*: AVX512$' <<<"$out"; then
        result=failed; why="the choice is not AVX-512"
      fi
    fi
    if [ "$result" = passed ]; then
      passed=$((passed + 1))
      ran=$(grep -cE '^\[ +OK \] ' <<<"$out")
      why="$ran cases"
    else
      failures=$((failures + 1))
      echo "--- $m: $name ($arch) $result: $why; its output (from $serial):"
      grep -E '^\[  FAILED  \]|Failure|Actual|Which is|differ' <<<"$out" | head -n 24
    fi
    summary+=("$(printf '%-10s %-28s %-6s %-30s %s' "$result" "${name%.*}" "$arch" "$m" "$why")")
  done <"$d/checks"
done

end_time=$(date +%s)
echo "=== AVX-512 under bochs ($mode mode): results ==="
printf '%s\n' "${summary[@]}"
total=$((end_time - start_time))
echo "bochs's processor time: $((core_seconds / 60)) min $((core_seconds % 60)) s;" \
     "whole script: $((total / 60)) min $((total % 60)) s"
echo "bochs: $passed passed, $failures failed"
[ $failures -eq 0 ]
