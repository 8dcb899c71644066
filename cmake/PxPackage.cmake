# Release archives (cpack --preset <preset>, or scripts/package.sh for all):
# the libraries' install component "px" only (not the pxadjust example).
#   Windows: px-<version>-win32.zip / px-<version>-win64.zip with bin/*.dll,
#            lib/<name>.lib (Microsoft-style import libraries),
#            lib/lib<name>.dll.a (GNU, for mingw), lib/<name>.def, include/,
#            lib/cmake/px, lib/pkgconfig, README.md.
#   Linux:   px-<version>-linux-<processor>.tar.gz with the versioned
#            libraries and their links, include/, lib/cmake/px,
#            lib/pkgconfig, share/doc/px/README.md.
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
