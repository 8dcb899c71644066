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

# Where the project's CMake helpers and templates are, the tool that makes
# Microsoft-style import libraries, and where the CMake package goes.
set(PX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PX_INSTALL_CMAKEDIR lib/cmake/px)
if(PX_WINDOWS)
  find_program(PX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PX_DLLTOOL_MACHINE i386:x86-64)
  else()
    set(PX_DLLTOOL_MACHINE i386)
  endif()
endif()

# How every source of a library is compiled, the core's and the exports'
# alike: hidden symbols, <UPPER>_BUILD, no exceptions or RTTI, stack probes,
# the warnings.
function(px_library_sources_settings target upper)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ${upper}_BUILD)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti ${PX_STACK_PROBES})
  target_link_libraries(${target} PRIVATE px_warnings)
endfunction()

# px_add_library(<target> <output-name> DEF <file.def> RC <file.rc.in>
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
#   and on Windows the entry point, .def and the VERSIONINFO resource (the
#   .rc.in with the project's version filled in). Its only visible symbols
#   are the f_ exports; on Windows the runtime is linked statically and the
#   DLL is stripped. Linux libraries carry the SONAME lib<output>.so.<major>.
#   px::<target> is an ALIAS, the same name the installed package gives.
function(px_add_library target output)
  cmake_parse_arguments(PX "" "DEF;RC" "EXPORTS;CORE;SSE2;AVX2" ${ARGN})
  string(TOUPPER ${output} upper)
  if(NOT PX_ENABLE_AVX2)
    set(PX_AVX2 "")
  endif()

  set(core ${target}_core)
  add_library(${core} OBJECT ${PX_CORE} ${PX_SSE2} ${PX_AVX2})
  set_target_properties(${core} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  px_library_sources_settings(${core} ${upper})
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

  # The version header, generated from project(): <output>_version.h beside
  # the public header in the install tree.
  set(generated ${PROJECT_BINARY_DIR}/generated/${output})
  set(PX_UPPER ${upper})
  set(PX_OUTPUT ${output})
  configure_file(${PX_CMAKE_DIR}/version.h.in ${generated}/${output}_version.h @ONLY)
  target_include_directories(${core} PUBLIC $<BUILD_INTERFACE:${generated}>)

  set(srcs ${PX_EXPORTS})
  if(PX_WINDOWS)
    # VERSIONINFO from the package's .rc.in, numbers filled in from project().
    get_filename_component(rc_name ${PX_RC} NAME)
    string(REGEX REPLACE "\\.in$" "" rc_name "${rc_name}")
    configure_file(${PX_RC} ${CMAKE_CURRENT_BINARY_DIR}/${rc_name} @ONLY)
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/dllmain.cpp ${PX_DEF}
         ${CMAKE_CURRENT_BINARY_DIR}/${rc_name})
  endif()
  add_library(${target} SHARED ${srcs} $<TARGET_OBJECTS:${core}>)
  add_library(px::${target} ALIAS ${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} EXPORT_NAME ${target})
  px_library_sources_settings(${target} ${upper})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${generated}>
      $<INSTALL_INTERFACE:include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(PX_WINDOWS)
    # <output>.dll keeps its plain name; the GNU import library is
    # lib<output>.dll.a (what mingw's -l<output> finds first), the
    # Microsoft-style one <output>.lib, made from the .def file.
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)
    set(msvc_lib ${CMAKE_BINARY_DIR}/bin/${output}.lib)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PX_DLLTOOL} -m ${PX_DLLTOOL_MACHINE} -d ${PX_DEF} -l ${msvc_lib}
      BYPRODUCTS ${msvc_lib}
      COMMENT "Microsoft-style import library ${output}.lib"
      VERBATIM)
    set_property(TARGET ${target} PROPERTY PX_MSVC_IMPLIB ${msvc_lib})
  else()
    # libpxtone.so -> libpxtone.so.1 (the SONAME) -> libpxtone.so.1.0.0
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    if(NOT PX_LIBRARY_RUNTIME_FROM_PROGRAM)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()

  # Install: the library, its headers, a CMake export set of its own (one
  # component of the px package) and a pkg-config file.
  install(TARGETS ${target} EXPORT px-${target}-targets
          RUNTIME DESTINATION bin COMPONENT px
          LIBRARY DESTINATION lib COMPONENT px NAMELINK_COMPONENT px
          ARCHIVE DESTINATION lib COMPONENT px)
  install(EXPORT px-${target}-targets NAMESPACE px:: DESTINATION ${PX_INSTALL_CMAKEDIR}
          FILE px-${target}-targets.cmake COMPONENT px)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION include COMPONENT px)
  install(FILES ${generated}/${output}_version.h DESTINATION include COMPONENT px)
  if(PX_WINDOWS)
    install(FILES ${msvc_lib} ${PX_DEF} DESTINATION lib COMPONENT px)
  endif()
  # The pkg-config description is the DLL's FileDescription.
  file(STRINGS ${PX_RC} description REGEX "\"FileDescription\"")
  string(REGEX REPLACE ".*\"FileDescription\",[ \t]*\"([^\"\\]*).*" "\\1" description "${description}")
  set(PX_PC_NAME ${output})
  set(PX_PC_DESCRIPTION "${description}")
  configure_file(${PX_CMAKE_DIR}/px.pc.in ${generated}/${output}.pc @ONLY)
  install(FILES ${generated}/${output}.pc DESTINATION lib/pkgconfig COMPONENT px)
  set_property(GLOBAL APPEND PROPERTY PX_LIBRARIES ${target})
endfunction()
