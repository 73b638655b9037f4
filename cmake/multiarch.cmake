# GNUInstallDirs gives Debian's multiarch library directory (lib/<triplet>)
# for the prefix /usr only in a native build. A cross build for a Debian
# target gets the target's directory too, from dpkg-architecture, so that its
# .deb puts the CMake package and tellgauge.pc where that architecture's
# packages look. Included before GNUInstallDirs.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT DEFINED CMAKE_INSTALL_LIBDIR
    AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$" AND EXISTS /etc/debian_version)
  find_program(TELLGAUGE_DPKG_ARCHITECTURE dpkg-architecture)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(TELLGAUGE_DPKG_ARCHITECTURE AND triplet)
    execute_process(COMMAND ${TELLGAUGE_DPKG_ARCHITECTURE} -t${triplet} -qDEB_HOST_MULTIARCH
      OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE status)
    if(status EQUAL 0 AND multiarch)
      set(CMAKE_INSTALL_LIBDIR lib/${multiarch} CACHE PATH "Object code libraries (LIBDIR)")
    endif()
  endif()
endif()
