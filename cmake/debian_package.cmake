# The Debian package by the policy (what lintian checks): the man page and the
# changelog gzipped without time stamps, a machine-readable copyright file in
# the documentation folder, and a Maintainer with an address.
set(AMBREL_MAINTAINER "Ambrel developers <ambrel@users.noreply.github.com>")
set(CPACK_PACKAGE_CONTACT "${AMBREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${AMBREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(AMBREL_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${AMBREL_PACKAGE_FILES})

# The copyright file: the licence text of LICENSE under a DEP-5 header.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licenceLines)
set(licenceText "")
foreach(line IN LISTS licenceLines)
  if(line STREQUAL "")
    string(APPEND licenceText " .\n")
  elseif(NOT line MATCHES "^(MIT License|Copyright )")
    string(APPEND licenceText " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" licenceText "${licenceText}")
file(WRITE ${AMBREL_PACKAGE_FILES}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ambrel\n\n"
  "Files: *\n"
  "Copyright: 2026 the Ambrel developers\n"
  "License: Expat\n${licenceText}")

# A one-entry changelog for this version, dated by the last change of the
# project file so that the package is the same at every build.
file(TIMESTAMP ${CMAKE_SOURCE_DIR}/CMakeLists.txt changelogDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${AMBREL_PACKAGE_FILES}/changelog
  "ambrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${AMBREL_MAINTAINER}  ${changelogDate}\n")

find_program(AMBREL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${AMBREL_PACKAGE_FILES}/ambrel.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/ambrel.1 ${AMBREL_PACKAGE_FILES}/ambrel.1
  COMMAND ${AMBREL_GZIP} -9nf ${AMBREL_PACKAGE_FILES}/ambrel.1
  DEPENDS ${CMAKE_SOURCE_DIR}/man/ambrel.1 VERBATIM)
add_custom_command(OUTPUT ${AMBREL_PACKAGE_FILES}/changelog.gz
  COMMAND ${AMBREL_GZIP} -9nkf ${AMBREL_PACKAGE_FILES}/changelog
  DEPENDS ${AMBREL_PACKAGE_FILES}/changelog VERBATIM)
add_custom_target(ambrel_package_files ALL
  DEPENDS ${AMBREL_PACKAGE_FILES}/ambrel.1.gz ${AMBREL_PACKAGE_FILES}/changelog.gz)
add_dependencies(ambrel ambrel_package_files)

include(GNUInstallDirs)
install(FILES ${AMBREL_PACKAGE_FILES}/ambrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${AMBREL_PACKAGE_FILES}/copyright ${AMBREL_PACKAGE_FILES}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
