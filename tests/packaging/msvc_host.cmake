# A host linked the Microsoft way against the shipped Microsoft-style import
# libraries: px_cases.c compiled by clang for the MSVC target and linked by
# lld-link with no C runtime (its entry point writes through KERNEL32, whose
# import library is made here from a small .def), then run under wine:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DCASES=<px_cases.c>
#         -DREFERENCE=<px_cases.exe of the px build> -DBITS=32|64 -DCLANG=<clang>
#         -DLLD_LINK=<lld-link> -DDLLTOOL=<llvm-dlltool> -DEMULATOR=<wine>
#         -DLIBRARIES=<pxtone|...> -P msvc_host.cmake
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(LIBRARIES)

file(REMOVE_RECURSE ${WORK})
set(p ${WORK}/prefix)
px_run(ignored ${CMAKE_COMMAND} --install ${PX_BUILD} --prefix ${p} --component px)

if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine i386:x86-64)
  set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n  GetStdHandle\n  WriteFile\n  ExitProcess\n")
else()
  set(target i686-pc-windows-msvc)
  set(machine i386)
  # stdcall names as the Microsoft compilers decorate them.
  set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n  GetStdHandle@4\n  WriteFile@20\n  ExitProcess@4\n")
endif()
file(WRITE ${WORK}/kernel32.def "${kernel32}")
px_run(ignored ${DLLTOOL} -m ${machine} -k -d ${WORK}/kernel32.def -l ${WORK}/kernel32.lib)

set(exe ${WORK}/bin/px_cases_msvc.exe)
file(MAKE_DIRECTORY ${WORK}/bin)
px_run(ignored ${CLANG} --target=${target} -ffreestanding -fno-stack-protector -O1
       -DPX_CASES_NO_CRT -I${p}/include -c ${CASES} -o ${WORK}/px_cases.obj)
set(libs "")
foreach(lib IN LISTS LIBRARIES)
  list(APPEND libs ${p}/lib/${lib}.lib)
  file(COPY ${p}/bin/${lib}.dll DESTINATION ${WORK}/bin)
endforeach()
px_run(ignored ${LLD_LINK} /nologo /nodefaultlib /entry:PxCasesEntry /subsystem:console
       /out:${exe} ${WORK}/px_cases.obj ${libs} ${WORK}/kernel32.lib)

px_run(reference_out ${EMULATOR} ${REFERENCE})
px_run(host_out ${EMULATOR} ${exe})
px_check_cases("${reference_out}" "${host_out}" "host linked by lld-link against lib/<name>.lib")
