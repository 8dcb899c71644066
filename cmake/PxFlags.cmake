# Compiler and linker settings shared by every target of the project, and
# how the libraries' sources are compiled (PxLibrary.cmake builds the
# libraries, PxPackage.cmake installs them).

set(PX_WINDOWS OFF)
if(WIN32)
  set(PX_WINDOWS ON)
endif()

# Floating point is computed exactly as written: no contraction into FMA,
# no fast-math, and SSE2 rather than x87 on i686 (x87 keeps excess precision).
add_compile_options(-ffp-contract=off -fno-fast-math)
include(${CMAKE_CURRENT_LIST_DIR}/PxSanitize.cmake)

# Warnings for the project's own code (not for third-party sources such as
# GoogleTest): link px_warnings.
add_library(px_warnings INTERFACE)
target_compile_options(px_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)

# The C and C++ runtimes linked into each Windows program and DLL of the
# project, so that it needs no mingw DLL beside it (nor on a host's PATH):
# link px_static_runtime (it adds nothing on other systems).
add_library(px_static_runtime INTERFACE)
if(PX_WINDOWS)
  target_link_options(px_static_runtime INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # Hosts built with MSVC or Delphi keep the stack aligned to 4 bytes only.
  add_compile_options(-msse2 -mfpmath=sse -mincoming-stack-boundary=2)
endif()

# Frames larger than a page touch each page on the way down, so that a call
# that runs out of stack meets the guard page below it instead of stepping
# over it into other memory. The Windows compilers probe such frames
# (___chkstk_ms) in any case; on Linux the libraries ask for it.
include(CheckCXXCompilerFlag)
set(PX_STACK_PROBES "")
if(NOT PX_WINDOWS)
  check_cxx_compiler_flag(-fstack-clash-protection PX_HAVE_STACK_CLASH_PROTECTION)
  if(PX_HAVE_STACK_CLASH_PROTECTION)
    set(PX_STACK_PROBES -fstack-clash-protection)
  endif()
endif()

option(PX_ENABLE_AVX2 "Build the AVX2 rows (chosen at run time where the CPU has AVX2)" ON)
# The AVX-512 rows are compared with the plain rows by every build's path
# tests over a lane-by-lane model of the intrinsics (tests/emu512), as real
# instructions under bochs where the host lacks AVX-512 (x86-64 and 32-bit
# code, scripts/avx512_bochs.sh), and by every test on an AVX-512 host; the
# run-time choice takes them where the CPU and OS have AVX-512 F, DQ, BW and
# VL. -DPX_ENABLE_AVX512=OFF leaves them out.
option(PX_ENABLE_AVX512 "Build the AVX-512 rows (chosen at run time where the CPU and OS have AVX-512 F, DQ, BW and VL)" ON)
# The flags of the AVX2 files (px_add_library puts them on those alone).
set(PX_AVX2_FLAGS -mavx2)
if(PX_WINDOWS)
  # mingw GCC may spill 256-bit values to stack slots it has not aligned
  # to 32 bytes: the assembler turns every aligned vector move into an
  # unaligned one, which never faults.
  list(APPEND PX_AVX2_FLAGS -Wa,-muse-unaligned-vector-move)
endif()
# The flags of the AVX-512 files; 64-byte spills need the same care on mingw.
set(PX_AVX512_FLAGS -mavx512f -mavx512dq -mavx512bw -mavx512vl)
if(PX_WINDOWS)
  list(APPEND PX_AVX512_FLAGS -Wa,-muse-unaligned-vector-move)
endif()

# How every source of a library is compiled, the core's and the exports'
# alike (and pxfocus's allocator): hidden symbols, <UPPER>_BUILD, no
# exceptions or RTTI, stack probes, the warnings.
function(px_library_sources_settings target upper)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ${upper}_BUILD)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti ${PX_STACK_PROBES})
  # Build-only: a static library's private links are part of its export.
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:px_warnings>)
endfunction()
