# The release archive that scripts/package.sh makes (CPack), unpacked and
# checked for what a host needs:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DVERSION=<project version>
#         -DSYSTEM=linux|win32|win64 -DLIBRARIES=<pxtone|...>
#         [-DPYTHON=<python3> -DPYTHON_TEST=<test_px.py> -DREFERENCE=<px_cases>]
#         [-DWHEEL=ON -DPROCESSOR=<processor>]
#         -P check_archive.cmake
# Windows ZIP: bin/<name>.dll, lib/<name>.lib, lib/lib<name>.dll.a,
# lib/<name>.def, headers, CMake and pkg-config files, README.md. Linux
# .tar.gz: the versioned libraries and their links, headers, CMake and
# pkg-config files, share/doc/px/README.md and CHANGELOG.md. The host
# declarations too (bindings/, on Linux share/px/bindings/), and the Python
# wheel (python/, on Linux share/px/python/). One top folder, named after the
# archive; no pxadjust.
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(LIBRARIES)

file(REMOVE_RECURSE ${WORK})
px_run(ignored ${CMAKE_COMMAND} -E chdir ${PX_BUILD} cpack --config ${PX_BUILD}/CPackConfig.cmake -B ${WORK})
if(SYSTEM STREQUAL "linux")
  file(GLOB archives ${WORK}/px-${VERSION}-linux-*.tar.gz)
  set(ext .tar.gz)
else()
  file(GLOB archives ${WORK}/px-${VERSION}-${SYSTEM}.zip)
  set(ext .zip)
endif()
list(LENGTH archives n)
if(NOT n EQUAL 1)
  file(GLOB made ${WORK}/*)
  message(FATAL_ERROR "expected one px-${VERSION}-* archive for ${SYSTEM}, found: ${made}")
endif()
get_filename_component(name ${archives} NAME)
string(REPLACE "${ext}" "" top "${name}")

file(MAKE_DIRECTORY ${WORK}/unpacked)
px_run(ignored ${CMAKE_COMMAND} -E chdir ${WORK}/unpacked ${CMAKE_COMMAND} -E tar xf ${archives})
file(GLOB tops RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT tops STREQUAL top)
  message(FATAL_ERROR "${name}: top-level entries '${tops}', expected only '${top}'")
endif()
set(r ${WORK}/unpacked/${top})
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)

set(expected lib/cmake/px/pxConfig.cmake lib/cmake/px/pxConfigVersion.cmake)
foreach(lib IN LISTS LIBRARIES)
  list(APPEND expected include/${lib}.h include/${lib}_version.h lib/pkgconfig/${lib}.pc
       lib/cmake/px/px-${lib}-targets.cmake)
  if(SYSTEM STREQUAL "linux")
    list(APPEND expected lib/lib${lib}.so.${VERSION} lib/lib${lib}.so.${major} lib/lib${lib}.so)
  else()
    list(APPEND expected bin/${lib}.dll lib/${lib}.lib lib/lib${lib}.dll.a lib/${lib}.def)
  endif()
endforeach()
set(bindings bindings/python/px.py bindings/csharp/Px.cs bindings/pascal/px.pas)
if(SYSTEM STREQUAL "linux")
  list(APPEND expected share/doc/px/README.md share/doc/px/CHANGELOG.md)
  list(TRANSFORM bindings PREPEND share/px/)
  set(wheel share/px/python/px-${VERSION}-py3-none-linux_${PROCESSOR}.whl)
elseif(SYSTEM STREQUAL "win64")
  list(APPEND expected README.md CHANGELOG.md)
  set(wheel python/px-${VERSION}-py3-none-win_amd64.whl)
else()
  list(APPEND expected README.md CHANGELOG.md)
  set(wheel python/px-${VERSION}-py3-none-win32.whl)
endif()
# The Python wheel, where the build made one (python3 found).
if(WHEEL)
  list(APPEND expected ${wheel})
endif()
list(APPEND expected ${bindings})

set(failures "")
foreach(entry IN LISTS expected)
  if(NOT EXISTS ${r}/${entry} AND NOT IS_SYMLINK ${r}/${entry})
    list(APPEND failures "missing ${entry}")
  endif()
endforeach()
if(SYSTEM STREQUAL "linux")
  foreach(lib IN LISTS LIBRARIES)
    foreach(link lib${lib}.so lib${lib}.so.${major})
      if(NOT IS_SYMLINK ${r}/lib/${link})
        list(APPEND failures "lib/${link} is not a symbolic link")
      endif()
    endforeach()
  endforeach()
endif()
file(GLOB_RECURSE all RELATIVE ${r} ${r}/*)
foreach(entry IN LISTS all)
  if(entry MATCHES "pxadjust")
    list(APPEND failures "holds ${entry}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${name}:\n  ${text}")
endif()
if(PYTHON)
  px_run(python_out ${CMAKE_COMMAND} -E env PX_LIB_DIR=${r}/lib PX_REFERENCE=${REFERENCE}
         PYTHONPATH=${r}/share/px/bindings/python PYTHONDONTWRITEBYTECODE=1
         ${PYTHON} ${PYTHON_TEST})
  message(STATUS "${name}: the Python test passes with the archive's px.py and libraries")
endif()
list(LENGTH all count)
message(STATUS "${name}: ${count} files, everything a host needs")
