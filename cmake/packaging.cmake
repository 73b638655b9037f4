# CPack: a .deb (on Linux) and a .tar.gz of the install tree.
set(CPACK_PACKAGE_NAME tellgauge)
set(CPACK_PACKAGE_VENDOR "the tellgauge authors")

# By default the one who builds the package, found as the distribution's own
# tools find a packager: the first of DEBFULLNAME and NAME that is set, and of
# DEBEMAIL and EMAIL, else the account at this host.
cmake_host_system_information(RESULT host QUERY FQDN)
set(maintainer_name "the tellgauge authors")
set(maintainer_mail "")
foreach(pick IN ITEMS "maintainer_name;NAME;DEBFULLNAME" "maintainer_mail;EMAIL;DEBEMAIL")
  list(POP_FRONT pick result)
  foreach(name IN LISTS pick)
    if(NOT "$ENV{${name}}" STREQUAL "")
      set(${result} "$ENV{${name}}")
    endif()
  endforeach()
endforeach()
if(maintainer_mail STREQUAL "")
  set(maintainer_mail root)
  foreach(name LOGNAME USER)
    if(NOT "$ENV{${name}}" STREQUAL "")
      set(maintainer_mail "$ENV{${name}}")
    endif()
  endforeach()
  string(APPEND maintainer_mail "@${host}")
endif()
set(TELLGAUGE_PACKAGE_MAINTAINER "${maintainer_name} <${maintainer_mail}>" CACHE STRING
  "Maintainer of the packages, as \"Name <address>\"")
message(STATUS "Package maintainer: ${TELLGAUGE_PACKAGE_MAINTAINER}"
  " (TELLGAUGE_PACKAGE_MAINTAINER, by default from DEBFULLNAME and DEBEMAIL)")
set(CPACK_PACKAGE_CONTACT "${TELLGAUGE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "text emitter and architecture header generator for build scripts")
# Kept in lines of under 80 columns for the .deb's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tellit writes text assembled from its arguments (words, hexadecimal bytes,"
  "upper-cased text, the date, lines of files, raw file bytes) to standard"
  "output or to a file. hostgauge probes the compiler that built it and the"
  "machine that runs it, and writes a C header of ARCH_ definitions."
  "A CMake package, found by find_package(tellgauge CONFIG), runs hostgauge"
  "at build time for the build's own target.")
set(CPACK_PACKAGE_FILE_NAME
  "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR TGZ)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  # The .deb's documents: the licence as a machine-readable copyright file
  # made from LICENSE, and the changelog, compressed. They belong to the
  # component deb, which only the .deb installs (deb_components.cmake).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no copyright line followed by the terms")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  # Continuation lines: one space in front, and a dot for an empty line.
  string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " terms " ${terms}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/copyright.in ${TELLGAUGE_DOC_DIR}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)
  tellgauge_gzip(${PROJECT_BINARY_DIR}/deb/changelog changelog)
  add_custom_target(tellgauge_deb_changelog ALL DEPENDS ${changelog})
  install(FILES ${TELLGAUGE_DOC_DIR}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT deb EXCLUDE_FROM_ALL)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb_components.cmake)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  find_program(TELLGAUGE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(TELLGAUGE_DPKG_ARCHITECTURE dpkg-architecture)
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps looks only at the build host's libraries: name the
    # runtime libraries plainly, and the target's architecture from its triplet.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    if(TELLGAUGE_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
        OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${TELLGAUGE_DPKG_ARCHITECTURE} -t${triplet} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE arch_status)
      if(arch_status EQUAL 0 AND arch)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
      endif()
    endif()
  elseif(TELLGAUGE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
