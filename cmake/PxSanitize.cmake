# PX_SANITIZE, a list of clang sanitizers (the asan and tsan presets): every
# target, the libraries, pxadjust, the tests and GoogleTest, is built with
# them, and the first report stops the program (no recovery), so a test
# that reaches one fails.
#
# AddressSanitizer's runtime is the shared one (-shared-libsan): the
# libraries keep --no-undefined, since their sanitizer calls resolve against
# it, and every program finds it through its run path. ThreadSanitizer's
# shared runtime crashes on start on this system, so its static runtime is
# linked into each program and the libraries take it from there
# (PX_LIBRARY_RUNTIME_FROM_PROGRAM: no --no-undefined for them).
set(PX_SANITIZE "" CACHE STRING
    "Sanitizers to build with (clang only), e.g. address,undefined or thread")

if(PX_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR PX_WINDOWS)
    message(FATAL_ERROR "PX_SANITIZE needs clang building for Linux (the asan and tsan presets)")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                  OUTPUT_VARIABLE PX_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Reports found and judged: each entry names one check in one file.
  set(PX_SANITIZER_IGNORELIST ${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignorelist.txt)
  add_compile_options(-fsanitize=${PX_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g
                      -fsanitize-ignorelist=${PX_SANITIZER_IGNORELIST})
  if(PX_SANITIZE MATCHES "thread")
    add_link_options(-fsanitize=${PX_SANITIZE})
    set(PX_LIBRARY_RUNTIME_FROM_PROGRAM ON)
  else()
    add_link_options(-fsanitize=${PX_SANITIZE} -shared-libsan
                     -Wl,-rpath,${PX_SANITIZER_RUNTIME_DIR})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PX_SANITIZER_IGNORELIST})
endif()
