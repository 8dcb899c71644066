# A C program built with pkg-config against an installed, then moved, px:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DCASES=<px_cases.c>
#         -DREFERENCE=<px_cases of the px build>
#         -DPKG_CONFIG=<pkg-config> -DVERSION=<project version>
#         -DLIBRARIES=<pxtone|...> -P pkgconfig_host.cmake
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(LIBRARIES)

file(REMOVE_RECURSE ${WORK})
px_run(ignored ${CMAKE_COMMAND} --install ${PX_BUILD} --prefix ${WORK}/stage --component px)
file(RENAME ${WORK}/stage ${WORK}/moved)
set(p ${WORK}/moved)
set(ENV{PKG_CONFIG_PATH} ${p}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${p}/lib/pkgconfig)

foreach(lib IN LISTS LIBRARIES)
  px_run(v ${PKG_CONFIG} --modversion ${lib})
  string(STRIP "${v}" v)
  if(NOT v STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config --modversion ${lib}: ${v}, expected ${VERSION}")
  endif()
  px_run(libdir ${PKG_CONFIG} --variable=libdir ${lib})
  string(STRIP "${libdir}" libdir)
  file(REAL_PATH "${libdir}" libdir)
  file(REAL_PATH "${p}/lib" expected)
  if(NOT libdir STREQUAL expected)
    message(FATAL_ERROR "pkg-config --variable=libdir ${lib}: ${libdir}, expected ${expected}")
  endif()
endforeach()
# The build itself: pkgconfig_build.sh (the README's commands), with the
# pkg-config found here first on PATH and no other .pc files.
get_filename_component(pkg_config_dir ${PKG_CONFIG} DIRECTORY)
file(COPY ${CASES} DESTINATION ${WORK}/src)
px_run(ignored ${CMAKE_COMMAND} -E env PX=${p} PKG_CONFIG_LIBDIR=${p}/lib/pkgconfig
       "PATH=${pkg_config_dir}:$ENV{PATH}" ${CMAKE_COMMAND} -E chdir ${WORK}/src
       sh ${CMAKE_CURRENT_LIST_DIR}/pkgconfig_build.sh)
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
set(exe ${WORK}/src/px_cases)
# The program depends on each library by its SONAME, so it keeps working
# across compatible updates.
px_run(dynamic objdump -p ${exe})
foreach(lib IN LISTS LIBRARIES)
  if(NOT dynamic MATCHES "NEEDED +lib${lib}\\.so\\.${major}\n")
    message(FATAL_ERROR "${exe} does not need lib${lib}.so.${major}:\n${dynamic}")
  endif()
endforeach()
px_run(reference_out ${REFERENCE})
px_run(host_out ${exe})
px_check_cases("${reference_out}" "${host_out}" "pkg-config host of ${p}")
