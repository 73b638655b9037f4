# CPack: a .tar.gz of the install tree, on Linux a .deb (and with
# cpack -G RPM an .rpm), for Windows a .zip; and the source release.
set(CPACK_PACKAGE_NAME tellgauge)
set(CPACK_PACKAGE_VENDOR "the tellgauge authors")

include(${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake)
# A tree first configured by an older version holds the maintainer that its
# configure guessed then, under that version's help text: not one given.
get_property(maintainer_help CACHE TELLGAUGE_PACKAGE_MAINTAINER PROPERTY HELPSTRING)
if(maintainer_help STREQUAL "Maintainer of the packages, as \"Name <address>\"")
  message(STATUS "Package maintainer: dropped \"${TELLGAUGE_PACKAGE_MAINTAINER}\", which an older configure guessed")
  unset(TELLGAUGE_PACKAGE_MAINTAINER CACHE)
endif()
set(TELLGAUGE_PACKAGE_MAINTAINER "" CACHE STRING
  "Maintainer of the packages, as \"Name <address>\" (empty: from DEBFULLNAME and DEBEMAIL when packaging)")
# A missing maintainer is told when a package needs one (cpack_project.cmake),
# not on every configure.
tellgauge_maintainer(maintainer "${TELLGAUGE_PACKAGE_MAINTAINER}")
if(NOT maintainer STREQUAL "")
  message(STATUS "Package maintainer: ${maintainer}")
endif()
set(CPACK_TELLGAUGE_MAINTAINER "${TELLGAUGE_PACKAGE_MAINTAINER}")

# The time stamp of every entry in the packages: SOURCE_DATE_EPOCH when set,
# else the last commit's time (from git, or in a source release from the file
# that git archive fills in), so that the same sources give the same bytes.
set(TELLGAUGE_PACKAGE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(epoch_from "SOURCE_DATE_EPOCH")
if(TELLGAUGE_PACKAGE_EPOCH STREQUAL "")
  set(epoch_from "the last commit's time")
  find_package(Git QUIET)
  if(Git_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE TELLGAUGE_PACKAGE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT TELLGAUGE_PACKAGE_EPOCH MATCHES "^[0-9]+$")
    file(READ ${CMAKE_CURRENT_LIST_DIR}/commit_time TELLGAUGE_PACKAGE_EPOCH)
    string(STRIP "${TELLGAUGE_PACKAGE_EPOCH}" TELLGAUGE_PACKAGE_EPOCH)
  endif()
endif()
if(TELLGAUGE_PACKAGE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "Package time stamps: ${TELLGAUGE_PACKAGE_EPOCH} (${epoch_from})")
else()
  set(TELLGAUGE_PACKAGE_EPOCH "")
  message(STATUS "Package time stamps: the files' own, so the packages differ from build to build"
    " (no SOURCE_DATE_EPOCH and no commit time)")
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "text emitter and architecture header generator for build scripts")
# Kept in lines of under 80 columns for the .deb's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tellit writes text assembled from its arguments (words, hexadecimal bytes,"
  "upper-cased text, the date, lines of files, raw file bytes) to standard"
  "output or to a file. hostgauge probes the compiler that built it and the"
  "machine that runs it, and writes a C header of ARCH_ definitions;"
  "archheader writes the same header from a probe compiled for the target,"
  "running nothing of it."
  "A CMake package, found by find_package(tellgauge CONFIG), runs hostgauge"
  "at build time for the build's own target.")
set(CPACK_PACKAGE_FILE_NAME
  "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR TGZ)
if(WIN32)
  # A .zip for Windows users, who read the README and the manual pages as
  # HTML beside the programs.
  set(CPACK_GENERATOR ZIP)
  find_program(TELLGAUGE_MANDOC mandoc)
  if(TELLGAUGE_MANDOC)
    foreach(page tellit hostgauge archheader)
      add_custom_command(OUTPUT ${TELLGAUGE_DOC_DIR}/${page}.html
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TELLGAUGE_DOC_DIR}
        COMMAND ${TELLGAUGE_MANDOC} -Thtml ${PROJECT_SOURCE_DIR}/man/${page}.1
          > ${TELLGAUGE_DOC_DIR}/${page}.html
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
      list(APPEND html_pages ${TELLGAUGE_DOC_DIR}/${page}.html)
    endforeach()
    add_custom_target(tellgauge_html_pages ALL DEPENDS ${html_pages})
    install(FILES ${html_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    message(WARNING "mandoc not found: the package holds the manual pages only as roff")
    install(FILES ${PROJECT_SOURCE_DIR}/man/tellit.1 ${PROJECT_SOURCE_DIR}/man/hostgauge.1
      ${PROJECT_SOURCE_DIR}/man/archheader.1
      DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The pages the README links, where its links find them.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/build-systems.md ${PROJECT_SOURCE_DIR}/docs/contributing.md
    ${PROJECT_SOURCE_DIR}/docs/packaging.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  # The .deb's documents: the licence as a machine-readable copyright file
  # made from LICENSE, and the changelog, compressed. They belong to the
  # component deb, which only the .deb installs (cpack_project.cmake).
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
  set(CPACK_TELLGAUGE_CHANGELOG ${TELLGAUGE_DOC_DIR}/changelog)
  install(FILES ${TELLGAUGE_DOC_DIR}/copyright ${TELLGAUGE_DOC_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  find_program(TELLGAUGE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(TELLGAUGE_DPKG_ARCHITECTURE dpkg-architecture)
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps looks only at the build host's libraries. The target's
    # architecture comes from the compiler's triplet, and each runtime
    # library's least version from the cross package built against
    # (libc6-s390x-cross 2.36-8cross1: libc6 (>= 2.36)).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(TELLGAUGE_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${TELLGAUGE_DPKG_ARCHITECTURE} -t${triplet} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE arch_status)
    endif()
    if(NOT arch_status EQUAL 0 OR NOT arch)
      message(WARNING "dpkg-architecture does not know ${triplet}: the .deb names no architecture of its own")
      set(arch "")
    else()
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
    endif()
    set(depends "")
    foreach(package libc6 libstdc++6 libgcc-s1)
      set(version "")
      if(arch)
        execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}-${arch}-cross
          OUTPUT_VARIABLE version ERROR_QUIET)
      endif()
      if(version MATCHES "^([0-9][^-]*)-")
        list(APPEND depends "${package} (>= ${CMAKE_MATCH_1})")
      else()
        message(WARNING "${package}-${arch}-cross is not installed: the .deb depends on any ${package}")
        list(APPEND depends "${package}")
      endif()
    endforeach()
    list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  elseif(TELLGAUGE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

# The .rpm (cpack -G RPM, where rpmbuild is installed) follows the RPM
# convention: the CMake package and tellgauge.pc under /usr/lib64 on 64-bit
# targets, not the .deb's multiarch path, and in a package of their own,
# tellgauge-devel (rpm/tellgauge-rpm.in lists what each package owns). The
# install rules hold the library path, so cpack builds the .rpm from a tree of
# its own beside this one, configured alike but for that path
# (cpack_project.cmake).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TELLGAUGE_PACKAGE_URL "" CACHE STRING "Home page of the project, for the packages (empty: none)")
  set(CPACK_PACKAGE_HOMEPAGE_URL "${TELLGAUGE_PACKAGE_URL}")
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
  set(CPACK_RPM_PACKAGE_SUMMARY
    "Text emitter and architecture header generator for build scripts")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(rpm_libdir lib64)
  else()
    set(rpm_libdir lib)
  endif()
  set(CPACK_TELLGAUGE_RPM_LIBDIR ${rpm_libdir})
  set(CPACK_RPM_USER_BINARY_SPECFILE ${CMAKE_CURRENT_LIST_DIR}/rpm/tellgauge-rpm.in)
  set(CPACK_TELLGAUGE_RPM_TREE ${PROJECT_BINARY_DIR}/rpm-tree)
  set(CPACK_TELLGAUGE_RPM_CONFIGURE
    -S ${PROJECT_SOURCE_DIR} -B ${CPACK_TELLGAUGE_RPM_TREE} -G ${CMAKE_GENERATOR}
    -DCMAKE_INSTALL_LIBDIR=${rpm_libdir} -DBUILD_TESTING=OFF)
  foreach(name CMAKE_BUILD_TYPE CMAKE_INSTALL_PREFIX CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER
      CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS TELLGAUGE_WARNING_FLAGS
      TELLGAUGE_STATIC_RUNTIME TELLGAUGE_DPKG_BUILDFLAGS TELLGAUGE_PACKAGE_MAINTAINER
      TELLGAUGE_PACKAGE_URL)
    if(DEFINED CACHE{${name}})
      list(APPEND CPACK_TELLGAUGE_RPM_CONFIGURE "-D${name}=$CACHE{${name}}")
    endif()
  endforeach()
  # Reproducible: the build time SOURCE_DATE_EPOCH (the files' times come
  # from the staged tree, cpack_pre_build.cmake), no build host name, no
  # build-id links that other packages' files could clash with.
  string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define _buildhost reproducible"
    "%define _build_id_links none")
endif()

set(CPACK_TELLGAUGE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_TELLGAUGE_EPOCH "${TELLGAUGE_PACKAGE_EPOCH}")
set(CPACK_TELLGAUGE_GZIP "${TELLGAUGE_GZIP}")
set(CPACK_TELLGAUGE_RELOCATABLE_PC ${PROJECT_BINARY_DIR}/tellgauge-relocatable.pc)
find_package(Python3 QUIET COMPONENTS Interpreter)
set(CPACK_TELLGAUGE_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_pre_build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_post_build.cmake)
include(CPack)

# CPack's package_source would pack the build tree and earlier packages too;
# the source release is source_release, from git.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
find_package(Git QUIET)
if(Git_FOUND)
  set(release ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
  add_custom_target(source_release
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${PROJECT_BINARY_DIR}/${release}.tar.gz
      -DPREFIX=${release} -DGIT=${GIT_EXECUTABLE} -P ${CMAKE_CURRENT_LIST_DIR}/source_release.cmake
    VERBATIM)
endif()
