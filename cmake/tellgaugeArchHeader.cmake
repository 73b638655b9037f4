# tellgauge_arch_header(<output> [TARGET <target>...] [SCOPE PRIVATE|PUBLIC|INTERFACE]
#                       [CHECK] [HOSTGAUGE <target>])
#
# Adds a build step that writes the architecture header <output> with
# hostgauge; a relative <output> is taken from the current binary directory.
# hostgauge describes the machine it runs on and the compiler that built it, so
# the hostgauge used must be built for this build's own target; when
# cross-compiling it runs through CMAKE_CROSSCOMPILING_EMULATOR, and without
# one configuration stops, unless TELLGAUGE_HOST_RUNS_TARGET says this host
# runs the target's programs itself (binfmt).
#
# Every TARGET is built after the header and gets its directory as an include
# directory of the given SCOPE (PRIVATE by default), so it can
# `#include "<name>"`; an interface library with SCOPE INTERFACE carries the
# header to every target that links to it. The header is rewritten only when its content changes,
# so dependants do not rebuild for nothing; it is probed again whenever the
# hostgauge program changes.
#
# CHECK compiles the installed static checks against the header with this
# project's C and C++ compilers, CMAKE_<LANG>_FLAGS and each TARGET's options
# (its own and those of what it links), definitions and standard, in the
# languages of that TARGET's sources, before it is built: a value the
# compiler disagrees with fails the build with a static assertion naming the
# ARCH_ line.
#
# HOSTGAUGE names the executable target to run; the default is
# tellgauge::hostgauge.
#
# tellgauge_command(<variable> <tellit|hostgauge>)
#
# Sets <variable> to the command list that runs tellgauge::<program> for this
# build, the emulator in front when cross-compiling, for use as
# add_custom_command(... COMMAND ${<variable>} <arguments> ...).
option(TELLGAUGE_HOST_RUNS_TARGET
  "This host runs the cross target's programs directly (binfmt), without CMAKE_CROSSCOMPILING_EMULATOR" OFF)

# Sets <out> to what goes in front of a program of the target to run it here.
function(_tellgauge_emulator out program)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    elseif(NOT TELLGAUGE_HOST_RUNS_TARGET)
      message(FATAL_ERROR
        "tellgauge: this build cross-compiles for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}, "
        "and ${program} is a program of that target, but CMAKE_CROSSCOMPILING_EMULATOR is not set. "
        "Set CMAKE_CROSSCOMPILING_EMULATOR in the toolchain file to the command that runs the "
        "target's programs here (for s390x, for example: qemu-s390x -L /usr/s390x-linux-gnu), "
        "or set TELLGAUGE_HOST_RUNS_TARGET=ON if this host runs them directly.")
    endif()
  endif()
  set(${out} ${emulator} PARENT_SCOPE)
endfunction()

function(tellgauge_command out program)
  if(NOT program MATCHES "^(tellit|hostgauge)$")
    message(FATAL_ERROR "tellgauge_command: unknown program '${program}'; expected tellit or hostgauge")
  endif()
  if(NOT TARGET tellgauge::${program})
    message(FATAL_ERROR "tellgauge_command: no target tellgauge::${program}; call find_package(tellgauge CONFIG) first")
  endif()
  _tellgauge_emulator(emulator ${program})
  set(${out} ${emulator} "$<TARGET_FILE:tellgauge::${program}>" PARENT_SCOPE)
endfunction()

function(tellgauge_arch_header output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK" "HOSTGAUGE;SCOPE" "TARGET")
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
  set(scope PRIVATE)
  if(DEFINED arg_SCOPE)
    if(NOT arg_SCOPE MATCHES "^(PRIVATE|PUBLIC|INTERFACE)$")
      message(FATAL_ERROR "tellgauge_arch_header: SCOPE is '${arg_SCOPE}'; expected PRIVATE, PUBLIC or INTERFACE")
    endif()
    set(scope ${arg_SCOPE})
  endif()
  foreach(t IN LISTS arg_TARGET)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "tellgauge_arch_header: TARGET ${t} does not exist yet; "
        "call tellgauge_arch_header after the add_executable or add_library that defines it")
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" AND NOT scope STREQUAL "INTERFACE")
      message(FATAL_ERROR "tellgauge_arch_header: TARGET ${t} is an interface library; give SCOPE INTERFACE")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH output BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
  cmake_path(GET output PARENT_PATH dir)
  _tellgauge_emulator(emulator hostgauge)

  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${output}")
  string(MAKE_C_IDENTIFIER "tellgauge_arch_header_${rel}" step)
  set(probed "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${step}.h")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${step}.stamp")

  # The emulator is written out explicitly: CMake prepends it on its own only
  # for executables of this build, never for imported ones. The stamp stands
  # for the probe, so that an unchanged header keeps its time.
  add_custom_command(OUTPUT "${stamp}"
    BYPRODUCTS "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND ${emulator} "$<TARGET_FILE:${probe}>" "${probed}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${probed}" "${output}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${probe} "$<TARGET_FILE:${probe}>"
    COMMENT "Probing the target for ${output}"
    VERBATIM)
  add_custom_target(${step} ALL DEPENDS "${stamp}")

  if(arg_CHECK)
    _tellgauge_header_check(${step} "${output}" ${arg_TARGET})
  endif()
  foreach(t IN LISTS arg_TARGET)
    add_dependencies(${t} ${step})
    target_include_directories(${t} ${scope} "${dir}")
  endforeach()
endfunction()

# The static checks as an object library built after the header.
function(_tellgauge_check_object check step header sources)
  add_library(${check} OBJECT ${sources})
  target_compile_definitions(${check} PRIVATE "TELLGAUGE_ARCH_H=\"${header}\"")
  add_dependencies(${check} ${step})
endfunction()

# Gives check the sources of the languages that t compiles in, so that options
# meant for one language never reach the other; all of them where t has no
# source of its own to tell (an interface library).
function(_tellgauge_check_languages check t sources)
  get_target_property(own ${t} SOURCES)
  set(languages "")
  foreach(s IN LISTS own)
    get_filename_component(ext "${s}" LAST_EXT)
    string(REGEX REPLACE "^\\." "" ext "${ext}")
    foreach(lang IN ITEMS C CXX)
      if(ext AND ext IN_LIST CMAKE_${lang}_SOURCE_FILE_EXTENSIONS)
        list(APPEND languages ${lang})
      endif()
    endforeach()
  endforeach()
  set(chosen "")
  foreach(c IN LISTS sources)
    if((c MATCHES "\\.c$" AND "C" IN_LIST languages) OR
       (c MATCHES "\\.cpp$" AND "CXX" IN_LIST languages))
      list(APPEND chosen "${c}")
    endif()
  endforeach()
  if(NOT chosen)
    set(chosen "${sources}")
  endif()
  target_sources(${check} PRIVATE ${chosen})
endfunction()

# One check per target named, with that target's compile settings, built
# before it; without targets, one with the directory's settings alone.
function(_tellgauge_header_check step header)
  set(checks "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/header_check")
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  set(sources "")
  if("C" IN_LIST languages)
    list(APPEND sources "${checks}/check.c")
  endif()
  if("CXX" IN_LIST languages)
    list(APPEND sources "${checks}/check.cpp")
  endif()
  if(NOT sources)
    message(FATAL_ERROR "tellgauge_arch_header: CHECK needs the C or the CXX language enabled")
  endif()
  if(NOT ARGN)
    _tellgauge_check_object(${step}_check ${step} "${header}" "${sources}")
  endif()
  foreach(t IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${step}_check_${t}" check)
    _tellgauge_check_object(${check} ${step} "${header}" "")
    # The target's sources are all known only once its directory is read.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _tellgauge_check_languages [[${check}]] [[${t}]] [[${sources}]])")
    target_compile_definitions(${check} PRIVATE "$<TARGET_PROPERTY:${t},COMPILE_DEFINITIONS>")
    target_compile_options(${check} PRIVATE "$<TARGET_PROPERTY:${t},COMPILE_OPTIONS>")
    target_compile_features(${check} PRIVATE "$<TARGET_PROPERTY:${t},COMPILE_FEATURES>")
    foreach(p IN ITEMS C_STANDARD C_STANDARD_REQUIRED C_EXTENSIONS
                       CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS)
      get_target_property(v ${t} ${p})
      if(NOT v STREQUAL "v-NOTFOUND")
        set_property(TARGET ${check} PROPERTY ${p} "${v}")
      endif()
    endforeach()
    add_dependencies(${t} ${check})
  endforeach()
endfunction()
