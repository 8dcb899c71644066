# The libraries: px_add_library builds one deliverable (its core, exports and
# shared or static library) and records it for PxPackage.cmake to install.

# Where the project's CMake helpers and templates are, and the tool that
# makes Microsoft-style import libraries.
set(PX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(PX_WINDOWS)
  find_program(PX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PX_DLLTOOL_MACHINE i386:x86-64)
  else()
    set(PX_DLLTOOL_MACHINE i386)
  endif()
endif()

# px_add_library(<target> <output-name> DESCRIPTION <text> DEF <file.def> RC <file.rc.in>
#                EXPORTS <files...> CORE <files...> [SSE2 <files...>] [AVX2 <files...>]
#                [AVX512 <files...>])
# Builds one deliverable from three parts:
# - <target>_core, an OBJECT library with everything but the exports: the
#   rows of each instruction set, CPU detection and the internal entry points
#   that take a table of rows. The DLL, the path tests, the benchmarks and the
#   fuzzers all link it, so each source and its flags are listed once.
#   Instruction-set flags go on the files of that set only; the rest is built
#   for the baseline (SSE2 on both targets). PX_ISA_SSE2 / PX_ISA_AVX2 /
#   PX_ISA_AVX512 say which sets have rows. Its property PX_BASELINE_SOURCES lists the sources
#   built for the baseline (CORE and SSE2), which the baseline test checks;
#   PX_AVX2_SOURCES the AVX2 ones, checked for AVX-512 instructions.
# - <target>_exports, an OBJECT library with the EXPORTS files (the f_
#   functions, which forward to the core with the best table for the CPU),
#   compiled once for the library and for the programs that hold the exports
#   themselves (the pxfocus allocation test, the fuzz targets); those link it
#   beside the core and see the exports declared as the library's own
#   (<UPPER>_BUILD).
# - <target>, the shared library: the exports and the core, and on Windows
#   the entry point, .def and the VERSIONINFO resource (the .rc.in with the
#   project's version and DESCRIPTION filled in). Its only visible symbols
#   are the f_ exports; on Windows the runtime is linked statically and the
#   DLL is stripped. Linux libraries carry the SONAME lib<output>.so.<major>.
#   With BUILD_SHARED_LIBS OFF it is a static library of the same objects
#   instead (lib<output>.a, no entry point, resource or import library)
#   whose users compile with <UPPER>_STATIC.
#   px::<target> is an ALIAS, the same name the installed package gives.
#   PxPackage.cmake installs it (px_install_libraries).
function(px_add_library target output)
  cmake_parse_arguments(PX "" "DEF;RC;DESCRIPTION" "EXPORTS;CORE;SSE2;AVX2;AVX512" ${ARGN})
  string(TOUPPER ${output} upper)
  if(NOT PX_ENABLE_AVX2)
    set(PX_AVX2 "")
  endif()
  if(NOT PX_ENABLE_AVX512)
    set(PX_AVX512 "")
  endif()

  set(core ${target}_core)
  add_library(${core} OBJECT ${PX_CORE} ${PX_SSE2} ${PX_AVX2} ${PX_AVX512})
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
    set_source_files_properties(${PX_AVX2} PROPERTIES COMPILE_OPTIONS "${PX_AVX2_FLAGS}")
  endif()
  if(PX_AVX512)
    target_compile_definitions(${core} PUBLIC PX_ISA_AVX512=1)
    set_source_files_properties(${PX_AVX512} PROPERTIES COMPILE_OPTIONS "${PX_AVX512_FLAGS}")
  endif()
  set_property(TARGET ${core} PROPERTY PX_BASELINE_SOURCES ${PX_CORE} ${PX_SSE2})
  set_property(TARGET ${core} PROPERTY PX_AVX2_SOURCES ${PX_AVX2})

  # The version header, generated from project(): <output>_version.h beside
  # the public header in the install tree.
  set(generated ${PROJECT_BINARY_DIR}/generated/${output})
  set(PX_UPPER ${upper})
  set(PX_OUTPUT ${output})
  configure_file(${PX_CMAKE_DIR}/version.h.in ${generated}/${output}_version.h @ONLY)
  target_include_directories(${core} PUBLIC $<BUILD_INTERFACE:${generated}>)

  set(exports ${target}_exports)
  add_library(${exports} OBJECT ${PX_EXPORTS})
  set_target_properties(${exports} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  px_library_sources_settings(${exports} ${upper})
  target_include_directories(${exports} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/include ${generated} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # A program that links these objects defines the exports itself: its own
  # declarations of them must not be imports.
  target_compile_definitions(${exports} INTERFACE ${upper}_BUILD)

  set(shared OFF)
  if(NOT DEFINED BUILD_SHARED_LIBS OR BUILD_SHARED_LIBS)
    set(shared ON)
  endif()
  set(srcs $<TARGET_OBJECTS:${exports}>)
  if(PX_WINDOWS AND shared)
    # VERSIONINFO from the package's .rc.in, numbers filled in from project().
    get_filename_component(rc_name ${PX_RC} NAME)
    string(REGEX REPLACE "\\.in$" "" rc_name "${rc_name}")
    set(PX_FILE_DESCRIPTION "${PX_DESCRIPTION}")
    configure_file(${PX_RC} ${CMAKE_CURRENT_BINARY_DIR}/${rc_name} @ONLY)
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/dllmain.cpp ${PX_DEF}
         ${CMAKE_CURRENT_BINARY_DIR}/${rc_name})
  endif()
  if(shared)
    add_library(${target} SHARED ${srcs} $<TARGET_OBJECTS:${core}>)
  else()
    add_library(${target} STATIC ${srcs} $<TARGET_OBJECTS:${core}>)
    # Plain declarations in the header (no dllimport or dllexport).
    foreach(t ${core} ${exports} ${target})
      target_compile_definitions(${t} PUBLIC ${upper}_STATIC)
    endforeach()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  add_library(px::${target} ALIAS ${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output})
  px_library_sources_settings(${target} ${upper})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${generated}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(NOT shared)
    # The C runtime's maths functions (exp in pxfocus) for hosts linking C.
    if(NOT PX_WINDOWS)
      target_link_libraries(${target} PRIVATE m)
    endif()
  elseif(PX_WINDOWS)
    # <output>.dll keeps its plain name; the GNU import library is
    # lib<output>.dll.a (what mingw's -l<output> finds first), the
    # Microsoft-style one <output>.lib, made from the .def file.
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
    target_link_libraries(${target} PRIVATE px_static_runtime)
    target_link_options(${target} PRIVATE -s)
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

  # What px_install_libraries installs beside the library file.
  set_target_properties(${target} PROPERTIES
    PX_DESCRIPTION "${PX_DESCRIPTION}" PX_DEF ${PX_DEF}
    PX_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/include PX_VERSION_HEADER ${generated}/${output}_version.h)
  set_property(GLOBAL APPEND PROPERTY PX_LIBRARIES ${target})
endfunction()
