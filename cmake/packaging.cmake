# CPack: a .deb (on Linux) and a .tar.gz of the install tree.
set(CPACK_PACKAGE_NAME tellgauge)
set(CPACK_PACKAGE_VENDOR "tellgauge developers")
set(CPACK_PACKAGE_CONTACT "tellgauge developers <tellgauge@example.org>")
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
