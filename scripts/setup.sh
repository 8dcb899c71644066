#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, skipping what is already there.
#   scripts/setup.sh            everything the three builds and all their tests need
#   scripts/setup.sh --minimal  only what building the native libraries and
#                               pxadjust needs (cmake, make, a compiler, stb), as
#                               scripts/run.sh does: about 57 packages instead of 310
#   scripts/setup.sh --bochs    everything, and what scripts/avx512_bochs.sh needs
#                               to run the AVX-512 rows under the bochs emulator:
#                               bochs with its BIOS images, isolinux and genisoimage
#                               for the boot CD, the 32-bit (multilib) g++ and the
#                               32-bit ldd, 32-bit zlib (pxadjust in that build)
# The sanitizer builds need clang with its sanitizer runtimes (libclang-rt-14-dev) and
# llvm-symbolizer (llvm) for readable reports.
# PX_SETUP_EXTRA may name more packages (scripts/bench.sh adds OpenCV).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

minimal=0
bochs=0
case "${1:-}" in
  --minimal) minimal=1 ;;
  --bochs) bochs=1 ;;
esac

# Building the libraries and pxadjust natively (zlib for its PNG writer).
packages=(cmake make g++ libstb-dev zlib1g-dev)
if [ $minimal -eq 0 ]; then
  # GoogleTest and qemu for the tests; the 32- and 64-bit mingw-w64 compilers
  # and wine for both; llvm-dlltool (llvm) for the Microsoft-style import
  # libraries, clang and lld-link for the host linked that way; pkg-config for
  # the pkg-config host; Python with numpy, venv and Pillow, mono and Free
  # Pascal for the host declarations' tests (the wheel in a fresh venv).
  # zlib also as the mingw-w64 static library for the Windows pxadjust.exe.
  packages+=(googletest libgtest-dev qemu-user libz-mingw-w64-dev
             binutils-mingw-w64-i686 gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
             binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
             wine wine32:i386 wine64 llvm clang lld pkgconf
             python3 python3-numpy python3-venv python3-pil mono-mcs mono-runtime
             fp-compiler fp-units-rtl libclang-rt-14-dev)
fi
if [ $bochs -eq 1 ]; then
  # bochs-term is the smallest of the front ends bochs asks for; the runs use
  # its built-in VNC display with no client, so none is ever shown.
  packages+=(bochs bochs-term bochsbios vgabios isolinux syslinux-common genisoimage
             g++-multilib libc6-i386 zlib1g-dev:i386)
fi
for p in "${packages[@]}" ${PX_SETUP_EXTRA:-}; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${need[*]}"
if [ $minimal -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
