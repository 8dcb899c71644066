# Compiler and linker settings shared by every target of the project.
# Floating point is computed exactly as written: no contraction into FMA,
# no fast-math, and SSE2 rather than x87 on i686 (x87 keeps excess precision).

set(PX_WINDOWS OFF)
if(WIN32)
  set(PX_WINDOWS ON)
endif()

add_compile_options(-ffp-contract=off -fno-fast-math)
include(${CMAKE_CURRENT_LIST_DIR}/PxSanitize.cmake)

# Warnings for the project's own code (not for third-party sources such as
# GoogleTest): link px_warnings.
add_library(px_warnings INTERFACE)
target_compile_options(px_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # Hosts built with MSVC or Delphi keep the stack aligned to 4 bytes only.
  add_compile_options(-msse2 -mfpmath=sse -mincoming-stack-boundary=2)
endif()

option(PX_ENABLE_AVX2 "Build the AVX2 rows (chosen at run time where the CPU has AVX2)" ON)

# px_add_library(<target> <output-name> DEF <file.def> RC <file.rc>
#                EXPORTS <files...> CORE <files...> [SSE2 <files...>] [AVX2 <files...>])
# Builds one deliverable from two parts:
# - <target>_core, an OBJECT library with everything but the exports: the
#   rows of each instruction set, CPU detection and the internal entry points
#   that take a table of rows. The DLL, the path tests, the benchmarks and the
#   fuzzers all link it, so each source and its flags are listed once.
#   Instruction-set flags go on the files of that set only; the rest is built
#   for the baseline (SSE2 on both targets). PX_ISA_SSE2 / PX_ISA_AVX2 say
#   which sets have rows.
# - <target>, the shared library: the core, the EXPORTS files (the f_
#   functions, which forward to the core with the best table for the CPU),
#   and on Windows the entry point, .def and .rc. Its only visible symbols are
#   the f_ exports; on Windows the runtime is linked statically and the DLL is
#   stripped.
function(px_add_library target output)
  cmake_parse_arguments(PX "" "DEF;RC" "EXPORTS;CORE;SSE2;AVX2" ${ARGN})
  string(TOUPPER ${output} upper)
  if(NOT PX_ENABLE_AVX2)
    set(PX_AVX2 "")
  endif()

  set(core ${target}_core)
  add_library(${core} OBJECT ${PX_CORE} ${PX_SSE2} ${PX_AVX2})
  set_target_properties(${core} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${core} PRIVATE ${upper}_BUILD)
  target_compile_options(${core} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${core} PRIVATE px_warnings)
  target_include_directories(${core} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/src>)
  if(PX_SSE2)
    target_compile_definitions(${core} PUBLIC PX_ISA_SSE2=1)
  endif()
  if(PX_AVX2)
    target_compile_definitions(${core} PUBLIC PX_ISA_AVX2=1)
    set(avx2_flags -mavx2)
    if(PX_WINDOWS)
      # mingw GCC may spill 256-bit values to stack slots it has not aligned
      # to 32 bytes: the assembler turns every aligned vector move into an
      # unaligned one, which never faults.
      list(APPEND avx2_flags -Wa,-muse-unaligned-vector-move)
    endif()
    set_source_files_properties(${PX_AVX2} PROPERTIES COMPILE_OPTIONS "${avx2_flags}")
  endif()
  set_property(TARGET ${core} PROPERTY PX_BASELINE_SOURCES ${PX_CORE} ${PX_SSE2})

  set(srcs ${PX_EXPORTS})
  if(PX_WINDOWS)
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/dllmain.cpp ${PX_DEF} ${PX_RC})
  endif()
  add_library(${target} SHARED ${srcs} $<TARGET_OBJECTS:${core}>)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ${upper}_BUILD)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${target} PRIVATE px_warnings)
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(PX_WINDOWS)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  elseif(NOT PX_LIBRARY_RUNTIME_FROM_PROGRAM)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  install(TARGETS ${target}
          RUNTIME DESTINATION bin LIBRARY DESTINATION lib ARCHIVE DESTINATION lib)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION include)
  if(PX_WINDOWS)
    # For MSVC hosts: lib /def:<name>.def /machine:x86 makes a native import library.
    install(FILES ${PX_DEF} DESTINATION lib)
  endif()
endfunction()
