# Run by cpack before each generator packs its staged tree: rpmbuild takes
# modes and times from the tree, so the tree gets those of the other
# packages (normalise_package.py).
if(CPACK_GENERATOR STREQUAL "RPM")
  if(NOT CPACK_TELLGAUGE_PYTHON)
    message(FATAL_ERROR "python3 is needed to make the packages; install it and configure again")
  endif()
  execute_process(COMMAND ${CPACK_TELLGAUGE_PYTHON} ${CPACK_TELLGAUGE_CMAKE_DIR}/normalise_package.py
      --tree ${CPACK_TEMPORARY_DIRECTORY}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# The archives are unpacked anywhere: their tellgauge.pc reaches the prefix
# through its own directory (install.cmake).
if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  file(GLOB_RECURSE staged_pc_files ${CPACK_TEMPORARY_DIRECTORY}/tellgauge.pc)
  foreach(staged IN LISTS staged_pc_files)
    file(COPY_FILE ${CPACK_TELLGAUGE_RELOCATABLE_PC} ${staged})
  endforeach()
endif()
