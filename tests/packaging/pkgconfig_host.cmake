# A C program built with pkg-config against an installed, then moved, px:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DCASES=<px_cases.c>
#         -DREFERENCE=<px_cases of the px build> -DCC=<C compiler>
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
px_run(cflags ${PKG_CONFIG} --cflags ${LIBRARIES})
px_run(libs ${PKG_CONFIG} --libs ${LIBRARIES})
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
set(exe ${WORK}/px_cases_pkgconfig)
px_run(ignored ${CC} -O2 -DPX_EXPECT_VERSION_MAJOR=${major} -DPX_EXPECT_VERSION_MINOR=${minor}
       -DPX_EXPECT_VERSION_PATCH=${patch} ${cflags} ${CASES} -o ${exe} ${libs}
       -Wl,-rpath,${libdir})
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
