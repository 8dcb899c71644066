# A host linked the Microsoft way against the shipped Microsoft-style import
# libraries, then run under wine:
#   cmake -DPX_BUILD=<px build dir> -DWORK=<scratch dir> -DCASES=<px_cases.c>
#         -DREFERENCE=<px_cases.exe of the px build> -DBITS=32|64 -DCLANG=<clang>
#         -DLLD_LINK=<lld-link> -DDLLTOOL=<llvm-dlltool> -DEMULATOR=<wine>
#         -DLIBRARIES=<pxtone|...> -P msvc_host.cmake
# The commands are those of msvc_build.cmd (the README's), run with clang
# as cl (for the MSVC target) and lld-link as link. There is no Microsoft C
# runtime here, so px_cases.c is built without one (PX_CASES_NO_CRT: its
# entry point writes through KERNEL32, whose import library is made here
# from a small .def); the px libraries are linked as any MSVC host links
# them.
include(${CMAKE_CURRENT_LIST_DIR}/px_compare.cmake)
px_split(LIBRARIES)
px_split(EMULATOR)

file(REMOVE_RECURSE ${WORK})
px_run(ignored ${CMAKE_COMMAND} --install ${PX_BUILD} --prefix ${WORK}/px --component px)
file(COPY ${CASES} DESTINATION ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/msvc_toolchain.cmake)
px_msvc_toolchain(${WORK} ${BITS} ignored kernel32)  # kernel32.lib in WORK
if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
else()
  set(target i686-pc-windows-msvc)
endif()

# The README's commands: the lines between readme-begin and readme-end.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/msvc_build.cmd script)
set(inside OFF)
set(commands 0)
foreach(line IN LISTS script)
  if(line MATCHES "readme-begin msvc$")
    set(inside ON)
    continue()
  elseif(line MATCHES "readme-end$")
    break()
  elseif(NOT inside)
    continue()
  endif()
  string(REPLACE "\\" "/" line "${line}")
  separate_arguments(words NATIVE_COMMAND "${line}")
  list(POP_FRONT words tool)
  if(tool STREQUAL "cl")
    set(command ${CLANG} --driver-mode=cl --target=${target} /nologo /O1 /GS- /DPX_CASES_NO_CRT ${words})
  elseif(tool STREQUAL "link")
    set(command ${LLD_LINK} /nologo /nodefaultlib /entry:PxCasesEntry /subsystem:console ${words}
        kernel32.lib)
  else()
    message(FATAL_ERROR "msvc_build.cmd: unknown command ${tool}")
  endif()
  px_run(ignored ${CMAKE_COMMAND} -E chdir ${WORK} ${command})
  math(EXPR commands "${commands} + 1")
endforeach()
if(NOT commands EQUAL 2)
  message(FATAL_ERROR "msvc_build.cmd: ${commands} commands between the readme markers, expected 2")
endif()

# The DLLs beside the program.
foreach(lib IN LISTS LIBRARIES)
  file(COPY ${WORK}/px/bin/${lib}.dll DESTINATION ${WORK})
endforeach()
px_run(reference_out ${EMULATOR} ${REFERENCE})
px_run(host_out ${EMULATOR} ${WORK}/px_cases.exe)
px_check_cases("${reference_out}" "${host_out}" "host linked by lld-link against lib/<name>.lib")
