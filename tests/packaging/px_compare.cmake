# Helpers of the packaging tests (include()d by their scripts).

# px_run(<out-var> <command...>): runs a command, fails the test if it
# fails; the output with CR LF turned into LF.
function(px_run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${text}\n${err}")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# px_check_cases(<reference-output> <host-output> <host-name>): the host's
# px_cases lines equal the reference's, and every case changed the pattern.
function(px_check_cases reference host name)
  string(REGEX MATCHALL "[^\n]+" ref_lines "${reference}")
  list(LENGTH ref_lines n)
  if(n LESS 6)
    message(FATAL_ERROR "reference output incomplete:\n${reference}")
  endif()
  list(GET ref_lines 0 pattern_line)
  string(REGEX REPLACE "^pattern " "" pattern "${pattern_line}")
  foreach(line IN LISTS ref_lines)
    if(line MATCHES "^pattern ")
      continue()
    endif()
    string(REGEX REPLACE "^[a-z]+ -?[0-9]+ " "" bytes "${line}")
    if(bytes STREQUAL pattern)
      message(FATAL_ERROR "reference case left the buffer unchanged: ${line}")
    endif()
  endforeach()
  if(NOT host STREQUAL reference)
    message(FATAL_ERROR "${name} differs from the C reference.\nC reference:\n${reference}\n${name}:\n${host}")
  endif()
  message(STATUS "${name}: ${n} lines equal to the C reference")
endfunction()

# px_split(<var>): a list given on the command line with | between items.
macro(px_split var)
  string(REPLACE "|" ";" ${var} "${${var}}")
endmacro()
