# No instruction newer than the baseline may sit in the objects built without
# instruction-set flags: a CPU without AVX must be able to run all of them.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<obj|obj> -DBASELINE=<src|src>
#         -DSOURCE_DIR=<dir> -P check_baseline.cmake
# OBJECTS are all of a core's objects, BASELINE the core's baseline sources
# (its PX_BASELINE_SOURCES, relative to SOURCE_DIR or absolute). Only the
# objects of those sources are checked; the others are the rows of an
# instruction set, built with its flags. Each baseline source must have
# exactly one object, so a source never escapes the check unseen.
# With -DLEVEL=AVX2 the sources given are the AVX2 rows and what may not sit
# in their objects is AVX-512: ZMM or opmask registers, or the registers 16 to
# 31 that only EVEX encodes.
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
if(LEVEL STREQUAL "AVX2")
  set(forbidden "%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])")
  set(what "AVX-512 instructions in AVX2 objects")
  set(newer "AVX-512")
else()
  set(forbidden "%ymm|%zmm|[ \t]v[a-z0-9]+[ \t]+[^\n]*%xmm")
  set(what "AVX instructions in baseline objects")
  set(newer "AVX")
endif()
string(REPLACE "|" ";" BASELINE "${BASELINE}")
if(NOT OBJECTS OR NOT BASELINE)
  message(FATAL_ERROR "no objects or no baseline sources given")
endif()

# An object's source, relative to the target's source folder:
# .../CMakeFiles/<target>.dir/src/tone.cpp.o -> src/tone.cpp
function(object_source obj out)
  string(REGEX REPLACE "^.*/CMakeFiles/[^/]+\\.dir/" "" rel "${obj}")
  string(REGEX REPLACE "\\.[^./]+$" "" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
set(baseline_objects "")
foreach(src IN LISTS BASELINE)
  get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${SOURCE_DIR}")
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${src}")
  set(found "")
  foreach(obj IN LISTS OBJECTS)
    object_source("${obj}" obj_rel)
    if(obj_rel STREQUAL rel)
      list(APPEND found "${obj}")
    endif()
  endforeach()
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    list(APPEND failures "${rel}: ${n} objects among the core's (one expected)")
  endif()
  list(APPEND baseline_objects ${found})
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "baseline sources without their object:\n  ${text}")
endif()

foreach(obj IN LISTS baseline_objects)
  get_filename_component(name "${obj}" NAME)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${obj}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND failures "objdump failed on ${name}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(dump MATCHES "${forbidden}")
    string(REGEX MATCH "[^\n]*(${forbidden})[^\n]*" line "${dump}")
    list(APPEND failures "${name}: ${line}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${what}:\n  ${text}")
endif()
list(LENGTH OBJECTS total)
math(EXPR others "${total} - ${checked}")
message(STATUS "${checked} objects free of ${newer} (${others} others not checked)")
