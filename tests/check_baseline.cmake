# No instruction newer than the baseline may sit in the objects built without
# instruction-set flags: a CPU without AVX must be able to run all of them.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<obj|obj> -P check_baseline.cmake
# Objects whose file name contains "_avx2" or "_avx512" are the rows of those
# sets and are skipped.
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
set(failures "")
set(checked 0)
foreach(obj IN LISTS OBJECTS)
  get_filename_component(name "${obj}" NAME)
  if(name MATCHES "_avx2|_avx512")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn "${obj}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND failures "objdump failed on ${name}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(dump MATCHES "%ymm|%zmm|[ \t]v[a-z0-9]+[ \t]+[^\n]*%xmm")
    string(REGEX MATCH "[^\n]*(%ymm|%zmm|[ \t]v[a-z0-9]+[ \t]+[^\n]*%xmm)[^\n]*" line "${dump}")
    list(APPEND failures "${name}: ${line}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "AVX instructions in baseline objects:\n  ${text}")
endif()
message(STATUS "${checked} baseline objects free of AVX")
