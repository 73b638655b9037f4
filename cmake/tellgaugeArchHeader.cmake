# tellgauge_arch_header(<output> [TARGET <target>...] [HOSTGAUGE <target>])
#
# Adds a build step that writes the architecture header <output> with
# hostgauge; a relative <output> is taken from the current binary directory.
# hostgauge describes the machine it runs on and the compiler that built it, so
# the hostgauge used must be built for this build's own target: when
# cross-compiling it runs through CMAKE_CROSSCOMPILING_EMULATOR (without an
# emulator it is run directly, which suits a host that runs the target's
# programs itself). Every TARGET is built after the header and gets its
# directory as a private include directory, so it can `#include "<name>"`.
# HOSTGAUGE names the executable target to run; the default is
# tellgauge::hostgauge.
function(tellgauge_arch_header output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HOSTGAUGE" "TARGET")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tellgauge_arch_header: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(probe tellgauge::hostgauge)
  if(arg_HOSTGAUGE)
    set(probe ${arg_HOSTGAUGE})
  endif()
  if(NOT TARGET ${probe})
    message(FATAL_ERROR "tellgauge_arch_header: no target ${probe}; call find_package(tellgauge CONFIG) first")
  endif()

  cmake_path(ABSOLUTE_PATH output BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
  cmake_path(GET output PARENT_PATH dir)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()

  # The emulator is written out explicitly: CMake prepends it on its own only
  # for executables of this build, never for imported ones.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND ${emulator} "$<TARGET_FILE:${probe}>" "${output}"
    DEPENDS ${probe}
    COMMENT "Probing the target for ${output}"
    VERBATIM)

  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${output}")
  string(MAKE_C_IDENTIFIER "tellgauge_arch_header_${rel}" step)
  add_custom_target(${step} ALL DEPENDS "${output}")
  foreach(t IN LISTS arg_TARGET)
    add_dependencies(${t} ${step})
    target_include_directories(${t} PRIVATE "${dir}")
  endforeach()
endfunction()
