# The static libraries as hosts that link them in use them: px configured
# anew with BUILD_SHARED_LIBS OFF (and CMAKE_INSTALL_LIBDIR lib64, so the
# GNUInstallDirs folders are honoured), only its four libraries built,
# installed as the "px" component, the tree moved, then
#   - the CMake consumer (find_package, px:: targets) built against it;
#   - on Linux the same program built with pkg-config --cflags --libs;
# each run and compared with the reference px_cases, and neither may load a
# px library at run time. (find_package is given px_DIR: CMake searches
# lib64 only where the system uses it, not on Debian.)
#   cmake -DSOURCE=<px source dir> -DWORK=<scratch dir> -DCONSUMER=<project dir>
#         -DCASES=<px_cases.c> -DREFERENCE=<px_cases> -DGENERATOR=<generator>
#         [-DTOOLCHAIN=<file>] [-DEMULATOR=<cmd|args>] -DVERSION=<version>
#         -DSYSTEM=linux|win32|win64 -DLIBRARIES=<pxtone|...> -DOBJDUMP=<objdump>
#         -DNM=<nm> [-DPKG_CONFIG=<pkg-config>] -P static_consumer.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(EMULATOR)
px_split(LIBRARIES)

file(REMOVE_RECURSE ${WORK})
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
px_run(ignored ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/px -G ${GENERATOR} ${toolchain}
       -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DPX_BUILD_TESTS=OFF
       -DCMAKE_INSTALL_LIBDIR=lib64)
px_run(ignored ${CMAKE_COMMAND} --build ${WORK}/px --parallel 4 --target ${LIBRARIES})
px_run(ignored ${CMAKE_COMMAND} --install ${WORK}/px --prefix ${WORK}/stage --component px)
file(RENAME ${WORK}/stage ${WORK}/moved)
set(p ${WORK}/moved)

# The tree: a static library per library in lib64, no shared one, the
# CMake package and pkg-config files beside them.
set(failures "")
file(GLOB_RECURSE shared RELATIVE ${p} ${p}/*.so ${p}/*.so.* ${p}/*.dll ${p}/*.dll.a)
if(shared)
  list(APPEND failures "shared libraries in a static tree: ${shared}")
endif()
foreach(lib IN LISTS LIBRARIES)
  string(TOUPPER ${lib} upper)
  set(archive ${p}/lib64/lib${lib}.a)
  foreach(file ${archive} ${p}/lib64/pkgconfig/${lib}.pc ${p}/lib64/cmake/px/px-${lib}-targets.cmake
               ${p}/include/${lib}.h)
    if(NOT EXISTS ${file})
      list(APPEND failures "missing ${file}")
    endif()
  endforeach()
  if(EXISTS ${p}/lib64/pkgconfig/${lib}.pc)
    file(READ ${p}/lib64/pkgconfig/${lib}.pc pc)
    if(NOT pc MATCHES "\nCflags: [^\n]*-D${upper}_STATIC" OR NOT pc MATCHES "\nlibdir=\\\${prefix}/lib64\n")
      list(APPEND failures "${lib}.pc: no -D${upper}_STATIC or libdir not lib64:\n${pc}")
    endif()
  endif()
  # Each library stays its own: the only global symbols an archive defines
  # (besides weak and COMDAT ones, inline functions) are its f_ exports and
  # those of its own namespace, so libraries and hosts linked together
  # cannot take each other's code.
  if(EXISTS ${archive})
    px_run(symbols ${NM} -g --defined-only ${archive})
    # COFF's inline functions (mingw's C++ printf) are COMDAT: linked once.
    px_run(sections ${OBJDUMP} -h ${archive})
    string(REGEX MATCHALL "COMDAT [^ )]+" comdats "${sections}")
    list(TRANSFORM comdats REPLACE "^COMDAT " "")
    string(REGEX MATCHALL "\n[0-9a-f]+ [A-Z] [^\n]+" entries "\n${symbols}")
    set(exports "")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^\n[0-9a-f]+ ([A-Z]) (.*)$" "\\1;\\2" kv "${entry}")
      list(GET kv 0 kind)
      list(GET kv 1 name)
      set(bare ${name})
      if(SYSTEM STREQUAL "win32" AND name MATCHES "^_")
        string(SUBSTRING "${name}" 1 -1 bare)  # i686 decoration: one underscore
      endif()
      string(LENGTH ${lib} n)
      if(kind MATCHES "^[WVU]$" OR name IN_LIST comdats OR bare MATCHES "^_ZN${n}${lib}" OR
         bare MATCHES "^_ZNK${n}${lib}")
        continue()
      elseif(bare MATCHES "^f_[A-Za-z]+$" AND kind STREQUAL "T")
        list(APPEND exports ${bare})
      else()
        list(APPEND failures "lib${lib}.a defines ${kind} ${name}, neither an export nor in namespace ${lib}")
      endif()
    endforeach()
    if(NOT exports)
      list(APPEND failures "lib${lib}.a defines no f_ export")
    endif()
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "static tree ${p}:\n  ${text}")
endif()

# The program may not need any px library at run time.
function(check_no_px_import exe)
  px_run(dump ${OBJDUMP} -p ${exe})
  string(REGEX MATCHALL "(NEEDED +|DLL Name: )[^\n]*px(tone|vivid|hue|focus)[^\n]*" imports "${dump}")
  if(imports)
    message(FATAL_ERROR "${exe} loads px libraries at run time: ${imports}")
  endif()
endfunction()

px_run(reference_out ${EMULATOR} ${REFERENCE})

file(COPY ${CONSUMER}/CMakeLists.txt ${CASES} DESTINATION ${WORK}/src)
px_run(configured ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} ${toolchain}
       -DCMAKE_BUILD_TYPE=Release -Dpx_DIR=${p}/lib64/cmake/px -DPX_EXPECT_VERSION=${VERSION})
if(NOT configured MATCHES "px ${VERSION} from ${p}/lib64/cmake/px")
  message(FATAL_ERROR "px not found in ${p}:\n${configured}")
endif()
px_run(ignored ${CMAKE_COMMAND} --build ${WORK}/build)
find_program(host px_cases PATHS ${WORK}/build NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT host)
  set(host ${WORK}/build/px_cases.exe)
endif()
check_no_px_import(${host})
px_run(host_out ${EMULATOR} ${host})
px_check_cases("${reference_out}" "${host_out}" "CMake consumer of the static ${p}")

if(PKG_CONFIG AND SYSTEM STREQUAL "linux")
  set(ENV{PKG_CONFIG_PATH} ${p}/lib64/pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${p}/lib64/pkgconfig)
  px_run(flags ${PKG_CONFIG} --cflags --libs ${LIBRARIES})
  string(STRIP "${flags}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  px_run(ignored cc -O2 -o ${WORK}/px_cases_pkgconfig ${CASES} ${flags})
  check_no_px_import(${WORK}/px_cases_pkgconfig)
  px_run(pc_out ${WORK}/px_cases_pkgconfig)
  px_check_cases("${reference_out}" "${pc_out}" "pkg-config host of the static ${p}")
endif()
