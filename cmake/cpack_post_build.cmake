# Run by cpack after each generator: the archives rewritten so that their
# bytes do not depend on the builder (normalise_package.py). rpmbuild writes
# the .rpm's owners and order itself, and takes its modes and times from the
# staged tree (cpack_pre_build.cmake).
if(CPACK_GENERATOR MATCHES "^(DEB|TGZ|ZIP)$")
  if(NOT CPACK_TELLGAUGE_PYTHON)
    message(FATAL_ERROR "python3 is needed to make the packages; install it and configure again")
  endif()
  execute_process(COMMAND ${CPACK_TELLGAUGE_PYTHON} ${CPACK_TELLGAUGE_CMAKE_DIR}/normalise_package.py
      ${CPACK_PACKAGE_FILES}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
