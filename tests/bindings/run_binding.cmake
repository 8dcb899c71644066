# A host declaration's test program, built and run against the built
# libraries:
#   cmake -DKIND=csharp|pascal|python -DCOMPILER=<mcs|fpc|python3> [-DRUNTIME=<mono>]
#         -DBINDINGS=<generated bindings dir> -DLIB_DIR=<library directory>
#         -DWORK=<scratch dir> -DPROGRAM=<PxCases.cs|px_cases.pas|...>
#         [-DREFERENCE=<px_cases>] [-DLIB_FILES=<file|...>] -P run_binding.cmake
# With REFERENCE its output must equal px_cases's; without, the program
# must exit 0 (it checks itself). Python: PROGRAM is test_px.py, run with
# PX_LIB_DIR and PX_REFERENCE, which compares with px_cases itself. LIB_FILES: the program runs against a
# folder holding only these files of LIB_DIR (each copied, links followed),
# such as the SONAMEs alone of a runtime-only install.
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/px_compare.cmake)
px_split(LIB_FILES)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(program_name ${PROGRAM} NAME_WE)
set(run_dir ${LIB_DIR})
if(LIB_FILES)
  set(run_dir ${WORK}/lib)
  file(MAKE_DIRECTORY ${run_dir})
  foreach(file IN LISTS LIB_FILES)
    file(REAL_PATH ${LIB_DIR}/${file} real)
    file(COPY_FILE ${real} ${run_dir}/${file})
  endforeach()
endif()
set(env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${run_dir})
if(KIND STREQUAL "csharp")
  set(exe ${WORK}/${program_name}.exe)
  px_run(ignored ${COMPILER} -nologo -warnaserror+ -out:${exe} ${BINDINGS}/csharp/Px.cs ${PROGRAM})
  set(run ${env} ${RUNTIME} ${exe})
  set(name "C# (Px.cs, ${RUNTIME})")
elseif(KIND STREQUAL "pascal")
  # Delphi mode, the dialect most Pascal hosts are written in. The program
  # links against LIB_DIR (the development links) and runs against run_dir.
  set(exe ${WORK}/${program_name})
  px_run(ignored ${COMPILER} -Mdelphi -O1 -vw -Sew -Fu${BINDINGS}/pascal -FU${WORK}
         -FE${WORK} -Fl${LIB_DIR} -o${exe} ${PROGRAM})
  set(run ${env} ${exe})
  set(name "Pascal (px.pas, ${COMPILER})")
elseif(KIND STREQUAL "python")
  px_run(host_out ${CMAKE_COMMAND} -E env PX_LIB_DIR=${run_dir} PX_REFERENCE=${REFERENCE}
         PYTHONPATH=${BINDINGS}/python PYTHONDONTWRITEBYTECODE=1 ${COMPILER} ${PROGRAM})
  message(STATUS "Python (px.py) with the libraries of ${run_dir}: the test passes")
  return()
else()
  message(FATAL_ERROR "run_binding: KIND must be csharp, pascal or python")
endif()

px_run(host_out ${run})
if(REFERENCE)
  px_run(reference_out ${REFERENCE})
  px_check_cases("${reference_out}" "${host_out}" "${name} with the libraries of ${run_dir}")
else()
  message(STATUS "${name}, ${program_name}:\n${host_out}")
endif()
