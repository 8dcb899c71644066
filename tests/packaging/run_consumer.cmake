# A CMake host project built against an installed px and run:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DCONSUMER=<project dir>
#         -DCASES=<px_cases.c> -DREFERENCE=<px_cases built in the px build>
#         -DGENERATOR=<generator> [-DTOOLCHAIN=<file>] [-DEMULATOR=<cmd|args>]
#         -DEXPECT_VERSION=<version> [-DRELOCATE=ON]
#         [-DMSVC_BITS=32|64 -DCLANG=<clang> -DLLD_LINK=<lld-link> -DDLLTOOL=<llvm-dlltool>]
#         -P run_consumer.cmake
# With MSVC_BITS the project is built by an MSVC-compatible toolchain
# (clang-cl and lld-link, no C runtime) instead of TOOLCHAIN.
# Installs px into WORK/stage (with RELOCATE, then moves it to WORK/moved,
# so that nothing can still point into the place it was installed to),
# configures and builds the project with find_package(px ...) and compares
# its px_cases output with the reference's.
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(EMULATOR)

file(REMOVE_RECURSE ${WORK})
px_run(ignored ${CMAKE_COMMAND} --install ${PX_BUILD} --prefix ${WORK}/stage --component px)
set(prefix ${WORK}/stage)
if(RELOCATE)
  file(RENAME ${WORK}/stage ${WORK}/moved)
  set(prefix ${WORK}/moved)
endif()

# The host project's sources: its CMakeLists.txt and px_cases.c.
file(COPY ${CONSUMER}/CMakeLists.txt ${CASES} DESTINATION ${WORK}/src)
set(args -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
         -DCMAKE_PREFIX_PATH=${prefix} -DPX_EXPECT_VERSION=${EXPECT_VERSION})
if(MSVC_BITS)
  include(${CMAKE_CURRENT_LIST_DIR}/msvc_toolchain.cmake)
  px_msvc_toolchain(${WORK}/msvc ${MSVC_BITS} toolchain kernel32)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DPX_KERNEL32_LIB=${kernel32}
       "-DCMAKE_C_STANDARD_LIBRARIES=")
elseif(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
px_run(configured ${CMAKE_COMMAND} ${args})
if(NOT configured MATCHES "px ${EXPECT_VERSION} from ${prefix}/lib/cmake/px")
  message(FATAL_ERROR "px not found in ${prefix}:\n${configured}")
endif()
px_run(ignored ${CMAKE_COMMAND} --build ${WORK}/build)

find_program(host px_cases PATHS ${WORK}/build NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT host)
  set(host ${WORK}/build/px_cases.exe)
endif()
px_run(reference_out ${EMULATOR} ${REFERENCE})
px_run(host_out ${EMULATOR} ${host})
px_check_cases("${reference_out}" "${host_out}" "CMake consumer of ${prefix}")
