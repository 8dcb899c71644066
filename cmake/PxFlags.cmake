# Compiler and linker settings shared by every target of the project.
# Floating point is computed exactly as written: no contraction into FMA,
# no fast-math, and SSE2 rather than x87 on i686 (x87 keeps excess precision).

set(PX_WINDOWS OFF)
if(WIN32)
  set(PX_WINDOWS ON)
endif()

add_compile_options(-ffp-contract=off -fno-fast-math)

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

# px_add_library(<target> <output-name> DEF <file.def> RC <file.rc> SOURCES ...)
# Builds one deliverable: a shared library whose only visible symbols are its
# f_ exports. On Windows the export table comes from the .def file, the
# runtime is linked statically and the DLL is stripped.
function(px_add_library target output)
  cmake_parse_arguments(PX "" "DEF;RC" "SOURCES" ${ARGN})
  set(srcs ${PX_SOURCES})
  if(PX_WINDOWS)
    list(APPEND srcs ${PX_DEF} ${PX_RC})
  endif()
  add_library(${target} SHARED ${srcs})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  string(TOUPPER ${output} upper)
  target_compile_definitions(${target} PRIVATE ${upper}_BUILD)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${target} PRIVATE px_warnings)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  if(PX_WINDOWS)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  else()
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
