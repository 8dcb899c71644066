# The README's dlopen loading with only some of the library files present:
#   cmake -DHOST=<px_dlopen_host> -DREFERENCE=<px_cases> -DLIB_DIR=<dir>
#         -DFILES=<file|...> -DWORK=<scratch dir> -P dlopen_host.cmake
# Copies FILES of LIB_DIR (links followed) into WORK/lib, runs HOST with
# that folder alone on LD_LIBRARY_PATH and compares its line with the
# "tone" line of px_cases.
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(FILES)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/lib)
foreach(file IN LISTS FILES)
  file(REAL_PATH ${LIB_DIR}/${file} real)
  file(COPY_FILE ${real} ${WORK}/lib/${file})
endforeach()
px_run(reference_out ${REFERENCE})
string(REGEX MATCH "\ntone [^\n]*\n" expected "${reference_out}")
px_run(host_out ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK}/lib ${HOST})
if(NOT "\n${host_out}" STREQUAL expected OR expected STREQUAL "")
  message(FATAL_ERROR "dlopen host with ${FILES}:\n${host_out}\nexpected:${expected}")
endif()
message(STATUS "dlopen host with only ${FILES}: the tone case as px_cases")
