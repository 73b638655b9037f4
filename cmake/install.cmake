# Install rules, the CMake package that other projects find with
# find_package(tellgauge CONFIG), and the .deb and .tar.gz packages.
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TELLGAUGE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tellgauge"
  CACHE STRING "Where the CMake package files go, relative to the install prefix")
set(TELLGAUGE_INSTALL_HEADERCHECKDIR "${CMAKE_INSTALL_DATADIR}/tellgauge/header_check"
  CACHE STRING "Where the header's static checks go, relative to the install prefix")
set(TELLGAUGE_INSTALL_PROBEDIR "${CMAKE_INSTALL_DATADIR}/tellgauge/probe"
  CACHE STRING "Where the compile-only probe's source goes, relative to the install prefix")
set(TELLGAUGE_INSTALL_MESONDIR "${CMAKE_INSTALL_DATADIR}/tellgauge/meson"
  CACHE STRING "Where the header's writer for Meson goes, relative to the install prefix")

install(TARGETS tellit hostgauge archheader EXPORT tellgaugeTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages go out compressed, made at build time; gzip -n leaves out
# the name and time stamp, so a page always gives the same bytes.
find_program(TELLGAUGE_GZIP gzip REQUIRED)
set(TELLGAUGE_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
# tellgauge_gzip(<file> <output variable>): <file> compressed into TELLGAUGE_DOC_DIR.
function(tellgauge_gzip file output)
  get_filename_component(name ${file} NAME)
  set(plain ${TELLGAUGE_DOC_DIR}/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${plain}
    COMMAND ${TELLGAUGE_GZIP} -9nf ${plain}
    DEPENDS ${file} VERBATIM)
  set(${output} ${plain}.gz PARENT_SCOPE)
endfunction()
tellgauge_gzip(${PROJECT_SOURCE_DIR}/man/tellit.1 tellit_page)
tellgauge_gzip(${PROJECT_SOURCE_DIR}/man/hostgauge.1 hostgauge_page)
tellgauge_gzip(${PROJECT_SOURCE_DIR}/man/archheader.1 archheader_page)
add_custom_target(tellgauge_man_pages ALL DEPENDS ${tellit_page} ${hostgauge_page} ${archheader_page})
install(FILES ${tellit_page} ${hostgauge_page} ${archheader_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The .deb carries the licence in its copyright file instead (packaging.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT licence)
install(FILES ${PROJECT_SOURCE_DIR}/NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT tellgaugeTargets NAMESPACE tellgauge::
  DESTINATION ${TELLGAUGE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tellgaugeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tellgaugeConfig.cmake
  INSTALL_DESTINATION ${TELLGAUGE_INSTALL_CMAKEDIR}
  PATH_VARS TELLGAUGE_INSTALL_HEADERCHECKDIR TELLGAUGE_INSTALL_PROBEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tellgaugeConfigVersionNumber.cmake
  COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tellgaugeConfigVersion.cmake.in
  ${PROJECT_BINARY_DIR}/tellgaugeConfigVersion.cmake @ONLY)
install(FILES
    ${PROJECT_BINARY_DIR}/tellgaugeConfig.cmake
    ${PROJECT_BINARY_DIR}/tellgaugeConfigVersion.cmake
    ${PROJECT_BINARY_DIR}/tellgaugeConfigVersionNumber.cmake
    ${CMAKE_CURRENT_LIST_DIR}/tellgaugeArchHeader.cmake
  DESTINATION ${TELLGAUGE_INSTALL_CMAKEDIR})

# The header's static checks, for every build system: CMake's CHECK, and the
# variable headercheckdir of tellgauge.pc for the others.
install(FILES
    ${PROJECT_SOURCE_DIR}/hostgauge/tests/header_check/checks.h
    ${PROJECT_SOURCE_DIR}/hostgauge/tests/header_check/check.c
    ${PROJECT_SOURCE_DIR}/hostgauge/tests/header_check/check.cpp
  DESTINATION ${TELLGAUGE_INSTALL_HEADERCHECKDIR})
# The probe that a build compiles with the target's C compiler, for
# archheader, and the layout table it includes.
install(FILES ${PROJECT_SOURCE_DIR}/hostgauge/probe/tellgauge_probe.c
    ${PROJECT_SOURCE_DIR}/hostgauge/probe/tellgauge_layout.h
  DESTINATION ${TELLGAUGE_INSTALL_PROBEDIR})
# What a Meson build runs, with Meson's own Python, to write the header
# (the variable mesonheader of tellgauge.pc).
install(FILES ${PROJECT_SOURCE_DIR}/hostgauge/meson/write_header
  DESTINATION ${TELLGAUGE_INSTALL_MESONDIR})

# For other build systems: tellgauge.pc, whose variables tellit, hostgauge,
# archheader, headercheckdir, probe and mesonheader are absolute paths, and
# the autoconf macros.
set(TELLGAUGE_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  CACHE STRING "Where tellgauge.pc goes, relative to the install prefix")
set(TELLGAUGE_INSTALL_ACLOCALDIR "${CMAKE_INSTALL_DATADIR}/aclocal"
  CACHE STRING "Where tellgauge.m4 goes, relative to the install prefix")
foreach(_tellgauge_dir IN ITEMS CMAKE_INSTALL_BINDIR TELLGAUGE_INSTALL_HEADERCHECKDIR TELLGAUGE_INSTALL_PROBEDIR
    TELLGAUGE_INSTALL_MESONDIR)
  string(REGEX REPLACE "^(CMAKE|TELLGAUGE)_INSTALL_" "TELLGAUGE_PC_" _tellgauge_pc "${_tellgauge_dir}")
  if(IS_ABSOLUTE "${${_tellgauge_dir}}")
    set(${_tellgauge_pc} "${${_tellgauge_dir}}")
  else()
    set(${_tellgauge_pc} "\${prefix}/${${_tellgauge_dir}}")
  endif()
endforeach()
# Where the install knows its prefix (cmake --install, with or without
# DESTDIR, and the .deb and .rpm), tellgauge.pc names it, so that its paths
# need no unescaping: the prefix is the install's, put in when installing.
# The archives are unpacked anywhere, so theirs reaches the prefix through
# the .pc file's own directory, which pkg-config writes a space in as `\ `
# (cpack_pre_build.cmake puts it in place of the other).
# Installs of one tree into several prefixes may run at once (the tests do),
# so each prefix's .pc is made in a directory of its own.
set(TELLGAUGE_PC_PREFIX "@TELLGAUGE_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tellgauge.pc.in ${PROJECT_BINARY_DIR}/tellgauge.pc.in @ONLY)
if(IS_ABSOLUTE "${TELLGAUGE_INSTALL_PKGCONFIGDIR}")
  set(_tellgauge_pc_destination "${TELLGAUGE_INSTALL_PKGCONFIGDIR}")
else()
  set(_tellgauge_pc_destination "\${CMAKE_INSTALL_PREFIX}/${TELLGAUGE_INSTALL_PKGCONFIGDIR}")
endif()
string(CONFIGURE [[
  set(TELLGAUGE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  string(MD5 _tellgauge_pc_key "${CMAKE_INSTALL_PREFIX}")
  set(_tellgauge_pc "@PROJECT_BINARY_DIR@/pkgconfig/${_tellgauge_pc_key}/tellgauge.pc")
  configure_file("@PROJECT_BINARY_DIR@/tellgauge.pc.in" "${_tellgauge_pc}" @ONLY)
  file(INSTALL DESTINATION "@_tellgauge_pc_destination@" TYPE FILE FILES "${_tellgauge_pc}")
]] _tellgauge_pc_install @ONLY)
install(CODE "${_tellgauge_pc_install}")
if(IS_ABSOLUTE "${TELLGAUGE_INSTALL_PKGCONFIGDIR}")
  set(TELLGAUGE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _tellgauge_pc_to_prefix "/prefix/${TELLGAUGE_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" _tellgauge_pc_to_prefix "${_tellgauge_pc_to_prefix}")
  set(TELLGAUGE_PC_PREFIX "\${pcfiledir}/${_tellgauge_pc_to_prefix}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tellgauge.pc.in ${PROJECT_BINARY_DIR}/tellgauge-relocatable.pc @ONLY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tellgauge.m4 DESTINATION ${TELLGAUGE_INSTALL_ACLOCALDIR})

# The packages are tellgauge's own; a parent project packages itself.
if(PROJECT_IS_TOP_LEVEL)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
endif()

if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
