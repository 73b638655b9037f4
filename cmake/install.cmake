# Install rules, the CMake package that other projects find with
# find_package(tellgauge CONFIG), and the .deb and .tar.gz packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TELLGAUGE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tellgauge"
  CACHE STRING "Where the CMake package files go, relative to the install prefix")

install(TARGETS tellit hostgauge EXPORT tellgaugeTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/tellit.1 ${PROJECT_SOURCE_DIR}/man/hostgauge.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT tellgaugeTargets NAMESPACE tellgauge::
  DESTINATION ${TELLGAUGE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tellgaugeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tellgaugeConfig.cmake
  INSTALL_DESTINATION ${TELLGAUGE_INSTALL_CMAKEDIR})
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

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)

if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
