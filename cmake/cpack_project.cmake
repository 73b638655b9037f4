# Read by cpack for each generator, after CPackConfig.cmake: what is found at
# packaging time, and what differs between the packages.
include(${CPACK_TELLGAUGE_CMAKE_DIR}/maintainer.cmake)
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  tellgauge_maintainer(maintainer "${CPACK_TELLGAUGE_MAINTAINER}")
  if(maintainer STREQUAL "")
    message(FATAL_ERROR "${TELLGAUGE_NO_MAINTAINER}")
  endif()
  if(CPACK_PACKAGE_HOMEPAGE_URL STREQUAL "")
    message(STATUS "Package home page: none (TELLGAUGE_PACKAGE_URL); the packages name none")
  endif()
  set(CPACK_PACKAGE_CONTACT "${maintainer}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
  set(CPACK_RPM_PACKAGE_VENDOR "${maintainer}")
  string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define packager ${maintainer}")
endif()

# Every time stamp in the packages, also those that the DEB and RPM
# generators and rpmbuild write themselves.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT CPACK_TELLGAUGE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TELLGAUGE_EPOCH}")
endif()

# The .deb takes the default component and its own documents (deb), and
# leaves out LICENSE, whose text its copyright file holds; the other packages
# take everything but the deb documents. The changelog is written here, since
# its trailer names the maintainer.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${build};tellgauge;Unspecified;/" "${build};tellgauge;deb;/")
  set(TELLGAUGE_PACKAGE_MAINTAINER "${maintainer}")
  configure_file(${CPACK_TELLGAUGE_CMAKE_DIR}/deb/changelog.in ${CPACK_TELLGAUGE_CHANGELOG} @ONLY)
  execute_process(COMMAND ${CPACK_TELLGAUGE_GZIP} -9nf ${CPACK_TELLGAUGE_CHANGELOG}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# The .rpm's own tree (packaging.cmake), configured anew so that it follows
# this one, and built.
if(CPACK_GENERATOR STREQUAL "RPM")
  execute_process(COMMAND ${CMAKE_COMMAND} ${CPACK_TELLGAUGE_RPM_CONFIGURE}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${CPACK_TELLGAUGE_RPM_TREE}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_RPM_CHANGELOG_FILE ${CPACK_TELLGAUGE_RPM_TREE}/changelog)
  configure_file(${CPACK_TELLGAUGE_CMAKE_DIR}/rpm/changelog.in ${CPACK_RPM_CHANGELOG_FILE} @ONLY)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TELLGAUGE_RPM_TREE};tellgauge;ALL;/")
endif()
