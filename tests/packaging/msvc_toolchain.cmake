# px_msvc_toolchain(<dir> <32|64> <toolchain-var> <kernel32-var>): writes into
# <dir> a CMake toolchain file for an MSVC-compatible toolchain made of
# clang (as clang-cl) and lld-link, and a KERNEL32 import library for
# programs without a C runtime (there is no Microsoft one here); CLANG,
# LLD_LINK and DLLTOOL name the tools.
function(px_msvc_toolchain dir bits toolchain_var kernel32_var)
  file(MAKE_DIRECTORY ${dir})
  if(bits EQUAL 64)
    set(target x86_64-pc-windows-msvc)
    set(processor AMD64)
    set(machine i386:x86-64)
    set(pointer 8)
    set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n  GetStdHandle\n  WriteFile\n  ExitProcess\n")
  else()
    set(target i686-pc-windows-msvc)
    set(processor x86)
    set(machine i386)
    set(pointer 4)
    # stdcall names as the Microsoft compilers decorate them.
    set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n  GetStdHandle@4\n  WriteFile@20\n  ExitProcess@4\n")
  endif()
  file(WRITE ${dir}/kernel32.def "${kernel32}")
  px_run(ignored ${DLLTOOL} -m ${machine} -k -d ${dir}/kernel32.def -l ${dir}/kernel32.lib)

  # clang takes the cl command line when it is called clang-cl.
  file(CREATE_LINK ${CLANG} ${dir}/clang-cl SYMBOLIC)
  get_filename_component(llvm_dir ${LLD_LINK} DIRECTORY)
  find_program(llvm_lib NAMES llvm-lib llvm-lib-14 llvm-lib-15 HINTS ${llvm_dir} REQUIRED)
  find_program(llvm_mt NAMES llvm-mt llvm-mt-14 llvm-mt-15 HINTS ${llvm_dir} REQUIRED)
  file(WRITE ${dir}/toolchain.cmake
    "set(CMAKE_SYSTEM_NAME Windows)\n"
    "set(CMAKE_SYSTEM_PROCESSOR ${processor})\n"
    "set(CMAKE_C_COMPILER ${dir}/clang-cl)\n"
    "set(CMAKE_C_COMPILER_TARGET ${target})\n"
    "set(CMAKE_LINKER ${LLD_LINK})\n"
    "set(CMAKE_AR ${llvm_lib})\n"
    "set(CMAKE_MT ${llvm_mt})\n"
    "# No C runtime to link CMake's test programs with: the compiler is\n"
    "# taken as working and the pointer size as given.\n"
    "set(CMAKE_C_COMPILER_WORKS ON)\n"
    "set(CMAKE_SIZEOF_VOID_P ${pointer})\n")
  set(${toolchain_var} ${dir}/toolchain.cmake PARENT_SCOPE)
  set(${kernel32_var} ${dir}/kernel32.lib PARENT_SCOPE)
endfunction()
