# Installing the libraries, and the release archives.
#
# Every file of the libraries is in the install component "px" (not the
# pxadjust example): `cmake --install <build> --component px` works once the
# four libraries are built, whatever else is. The folders follow
# GNUInstallDirs (CMAKE_INSTALL_LIBDIR and so on); the CMake package and the
# pkg-config files find their tree from their own place, so an install tree
# may be moved.

set(PX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/px)

# px_relative_prefix(<out-var> <install dir>): the path from <install dir>
# (relative to the prefix) back to the prefix, such as "../..".
function(px_relative_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    message(FATAL_ERROR "px: ${dir} must be relative to the install prefix (the tree is relocatable)")
  endif()
  file(RELATIVE_PATH rel /px-prefix/${dir} /px-prefix)
  string(REGEX REPLACE "/$" "" rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# px_pkgconfig_file(<name> DESCRIPTION <text> OUTPUT <file> [STATIC]): the
# pkg-config file of library <name>, described as "<text> of a BGRA pixel
# buffer". STATIC: for the static library, whose users compile with
# <NAME>_STATIC and link the C runtime's maths library as well.
function(px_pkgconfig_file name)
  cmake_parse_arguments(PC "STATIC" "DESCRIPTION;OUTPUT" "" ${ARGN})
  if(NOT PC_DESCRIPTION)
    message(FATAL_ERROR "px_pkgconfig_file(${name}): no DESCRIPTION")
  endif()
  string(TOUPPER ${name} upper)
  px_relative_prefix(PX_PC_TO_PREFIX ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  set(PX_PC_NAME ${name})
  set(PX_PC_DESCRIPTION "${PC_DESCRIPTION}")
  set(PX_PC_CFLAGS "")
  set(PX_PC_LIBS "")
  if(PC_STATIC)
    set(PX_PC_CFLAGS " -D${upper}_STATIC")
    if(NOT WIN32)
      set(PX_PC_LIBS " -lm")
    endif()
  endif()
  configure_file(${PX_CMAKE_DIR}/px.pc.in ${PC_OUTPUT} @ONLY)
endfunction()

# px_install_libraries(): installs every library px_add_library made, with
# its headers, a CMake export set of its own (one component of the px
# package) and a pkg-config file.
function(px_install_libraries)
  get_property(libraries GLOBAL PROPERTY PX_LIBRARIES)
  foreach(target IN LISTS libraries)
    get_target_property(output ${target} OUTPUT_NAME)
    get_target_property(description ${target} PX_DESCRIPTION)
    get_target_property(def ${target} PX_DEF)
    get_target_property(include_dir ${target} PX_INCLUDE_DIR)
    get_target_property(version_header ${target} PX_VERSION_HEADER)
    get_target_property(type ${target} TYPE)
    install(TARGETS ${target} EXPORT px-${target}-targets
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT px
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT px NAMELINK_COMPONENT px
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT px)
    install(EXPORT px-${target}-targets NAMESPACE px:: DESTINATION ${PX_INSTALL_CMAKEDIR}
            FILE px-${target}-targets.cmake COMPONENT px)
    install(DIRECTORY ${include_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT px)
    install(FILES ${version_header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT px)
    set(static "")
    if(type STREQUAL "STATIC_LIBRARY")
      set(static STATIC)
    elseif(PX_WINDOWS)
      get_target_property(msvc_lib ${target} PX_MSVC_IMPLIB)
      install(FILES ${msvc_lib} ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT px)
    endif()
    set(pc ${PROJECT_BINARY_DIR}/generated/${output}/${output}.pc)
    px_pkgconfig_file(${output} DESCRIPTION "${description}" OUTPUT ${pc} ${static})
    install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT px)
  endforeach()
endfunction()

# px_add_wheel(): the Python wheel px-<version>-py3-none-<platform>.whl in
# <build>/wheel (target px_wheel, part of the default build): the configured
# px.py as the package px with the four libraries beside it, under the names
# it loads (the SONAMEs on Linux). Platforms: linux_<processor>, win32,
# win_amd64. Installed (when built) into python/ of the Windows trees and
# share/px/python of the Linux ones. Not for static or sanitized builds.
# PX_WHEEL: the wheel's path, or empty.
function(px_add_wheel)
  set(PX_WHEEL "" PARENT_SCOPE)
  if(PX_SANITIZE)
    return()
  endif()
  find_program(PX_WHEEL_PYTHON NAMES python3)
  if(NOT PX_WHEEL_PYTHON)
    message(STATUS "px: no python3, so no wheel")
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY PX_LIBRARIES)
  set(files "")
  foreach(target IN LISTS libraries)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      return()
    endif()
    if(PX_WINDOWS)
      list(APPEND files $<TARGET_FILE:${target}>)
    else()
      list(APPEND files $<TARGET_SONAME_FILE_NAME:${target}>=$<TARGET_FILE:${target}>)
    endif()
  endforeach()
  if(PX_WINDOWS AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(platform win_amd64)
  elseif(PX_WINDOWS)
    set(platform win32)
  else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}_${CMAKE_SYSTEM_PROCESSOR}" platform)
  endif()
  set(dir ${PROJECT_BINARY_DIR}/wheel)
  set(wheel ${dir}/px-${PROJECT_VERSION}-py3-none-${platform}.whl)
  add_custom_command(OUTPUT ${wheel}
    COMMAND ${PX_WHEEL_PYTHON} ${PX_CMAKE_DIR}/px_wheel.py --version ${PROJECT_VERSION}
            --platform ${platform} --module ${PX_BINDINGS_DIR}/python/px.py --out ${dir} ${files}
    DEPENDS ${libraries} ${PX_CMAKE_DIR}/px_wheel.py ${PX_BINDINGS_DIR}/python/px.py
    COMMENT "Python wheel px-${PROJECT_VERSION}-py3-none-${platform}.whl"
    VERBATIM)
  add_custom_target(px_wheel ALL DEPENDS ${wheel})
  if(PX_WINDOWS)
    set(destination python)
  else()
    set(destination ${CMAKE_INSTALL_DATADIR}/px/python)
  endif()
  install(FILES ${wheel} DESTINATION ${destination} COMPONENT px OPTIONAL)
  set(PX_WHEEL ${wheel} PARENT_SCOPE)
endfunction()

# Release archives (cpack --preset <preset>, or scripts/package.sh for all):
# the libraries' install component "px" only (not the pxadjust example).
#   Windows: px-<version>-win32.zip / px-<version>-win64.zip with bin/*.dll,
#            lib/<name>.lib (Microsoft-style import libraries),
#            lib/lib<name>.dll.a (GNU, for mingw), lib/<name>.def, include/,
#            lib/cmake/px, lib/pkgconfig, bindings/, README.md, CHANGELOG.md.
#   Linux:   px-<version>-linux-<processor>.tar.gz with the versioned
#            libraries and their links, include/, lib/cmake/px,
#            lib/pkgconfig, share/px/bindings, share/doc/px/README.md and
#            CHANGELOG.md.
set(CPACK_PACKAGE_NAME px)
set(CPACK_PACKAGE_VENDOR px)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "px: image adjustments of a BGRA buffer in place")
if(PX_WINDOWS)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PX_PACKAGE_SYSTEM win64)
  else()
    set(PX_PACKAGE_SYSTEM win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" PX_PACKAGE_SYSTEM)
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME px-${PROJECT_VERSION}-${PX_PACKAGE_SYSTEM})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL px)
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
