# A host declaration's test program, built and run against the built
# libraries; its output must equal px_cases's:
#   cmake -DKIND=csharp|pascal -DCOMPILER=<mcs|fpc> [-DRUNTIME=<mono>]
#         -DSOURCE_DIR=<project source dir> -DLIB_DIR=<library directory>
#         -DWORK=<scratch dir> -DREFERENCE=<px_cases> -P run_binding.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/px_compare.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(here ${CMAKE_CURRENT_LIST_DIR})
set(env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LIB_DIR})
if(KIND STREQUAL "csharp")
  set(exe ${WORK}/px_cases_csharp.exe)
  px_run(ignored ${COMPILER} -nologo -warnaserror+ -out:${exe}
         ${SOURCE_DIR}/bindings/csharp/Px.cs ${here}/PxCases.cs)
  set(run ${env} ${RUNTIME} ${exe})
  set(name "C# (Px.cs, ${RUNTIME})")
elseif(KIND STREQUAL "pascal")
  # Delphi mode, the dialect most Pascal hosts are written in.
  set(exe ${WORK}/px_cases_pascal)
  px_run(ignored ${COMPILER} -Mdelphi -O1 -vw -Sew -Fu${SOURCE_DIR}/bindings/pascal -FU${WORK}
         -FE${WORK} -Fl${LIB_DIR} -o${exe} ${here}/px_cases.pas)
  set(run ${env} ${exe})
  set(name "Pascal (px.pas, ${COMPILER})")
else()
  message(FATAL_ERROR "run_binding: KIND must be csharp or pascal")
endif()

px_run(reference_out ${REFERENCE})
px_run(host_out ${run})
px_check_cases("${reference_out}" "${host_out}" "${name}")
