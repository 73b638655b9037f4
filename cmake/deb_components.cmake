# Read by cpack for each generator. The .deb takes the default component and
# its own documents (deb), and leaves out LICENSE, whose text its copyright
# file holds; the other packages take everything but the deb documents.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${build};tellgauge;Unspecified;/" "${build};tellgauge;deb;/")
endif()
