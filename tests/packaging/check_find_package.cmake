# What find_package(px) accepts and refuses, from an installed tree:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DGENERATOR=<generator>
#         -DVERSION=<project version> [-DTOOLCHAIN=<file>] [-DOTHER_TOOLCHAIN=<file>]
#         -P check_find_package.cmake
# Accepted: the same major version, no higher minor. Refused: another major
# version (2.0, 0.9), a newer minor, an unknown component, and, with
# OTHER_TOOLCHAIN, a host of another pointer size.
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)

file(REMOVE_RECURSE ${WORK})
px_run(ignored ${CMAKE_COMMAND} --install ${PX_BUILD} --prefix ${WORK}/prefix --component px)
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR next_major "${major} + 1")
math(EXPR prev_major "${major} - 1")
math(EXPR next_minor "${minor} + 1")

# try(<name> <expect: found|refused> <reason regex> <toolchain> <find_package arguments...>)
function(try name expect reason toolchain)
  set(dir ${WORK}/${name})
  string(REPLACE ";" " " call "${ARGN}")
  file(WRITE ${dir}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.20)\nproject(try LANGUAGES C)\n"
    "find_package(px ${call})\nmessage(STATUS \"found px \${px_VERSION}\")\n")
  set(args -S ${dir} -B ${dir}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${WORK}/prefix)
  if(toolchain)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(expect STREQUAL "found")
    if(NOT rc EQUAL 0 OR NOT out MATCHES "found px ${VERSION}")
      message(FATAL_ERROR "find_package(px ${call}) should find px ${VERSION}:\n${out}\n${err}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "find_package(px ${call}) should refuse px ${VERSION}:\n${out}")
  endif()
  # CMake wraps its messages: compare with single spaces.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
  if(NOT expect STREQUAL "found" AND NOT flat MATCHES "${reason}")
    message(FATAL_ERROR "find_package(px ${call}) failed for another reason:\n${err}")
  endif()
  message(STATUS "find_package(px ${call}): ${expect}")
endfunction()

try(same found "" "${TOOLCHAIN}" ${major}.${minor} CONFIG REQUIRED COMPONENTS pxtone pxvivid pxhue pxfocus)
try(all found "" "${TOOLCHAIN}" ${major}.0 CONFIG REQUIRED)
try(next_major refused "compatible with requested version" "${TOOLCHAIN}" ${next_major}.0 CONFIG REQUIRED)
try(prev_major refused "compatible with requested version" "${TOOLCHAIN}" ${prev_major}.9 CONFIG REQUIRED)
try(next_minor refused "compatible with requested version" "${TOOLCHAIN}" ${major}.${next_minor} CONFIG REQUIRED)
try(unknown refused "no component 'pxnone'" "${TOOLCHAIN}" ${major}.0 CONFIG REQUIRED COMPONENTS pxtone pxnone)
if(OTHER_TOOLCHAIN)
  try(pointer_size refused "compatible with requested version" "${OTHER_TOOLCHAIN}" ${major}.0 CONFIG REQUIRED)
endif()
