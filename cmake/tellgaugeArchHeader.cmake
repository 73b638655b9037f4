# tellgauge_arch_header(<output> [TARGET <target>...] [SCOPE PRIVATE|PUBLIC|INTERFACE]
#                       [CHECK] [HOSTGAUGE <target>] [INSTALL_DESTINATION <dir>]
#                       [VALUES <name>=<value>...])
#
# Adds a build step that writes the architecture header <output> with
# hostgauge; a relative <output> is taken from the current binary directory.
# hostgauge describes the machine it runs on and the compiler that built it, so
# the hostgauge used must be built for this build's own target; when
# cross-compiling it runs through CMAKE_CROSSCOMPILING_EMULATOR, or directly
# when TELLGAUGE_HOST_RUNS_TARGET says this host runs the target's programs
# itself (binfmt).
#
# A cross build with neither runs nothing of the target: it compiles the
# package's probe source, a C source, with this project's C compiler and flags
# (-c only; with the C++ compiler in a project without C, which takes it too)
# and archheader, a program of the build machine (TELLGAUGE_ARCHHEADER, found
# on the PATH: from a tellgauge installed for this machine), writes the header
# from the object. The cache sizes, ARCH_PTRS_ARE_SIGNED and
# ARCH_CAN_SHIFT_FULL_LONG are then known only on the target: configuring
# names those that VALUES does not give, and the header leaves them undefined.
# VALUES pins any of these four, also in a header that hostgauge measured, so
# that every build gives the same bytes.
#
# Every TARGET is built after the header and gets its directory as an include
# directory of the given SCOPE (PRIVATE by default), so it can
# `#include "<name>"`; an interface library with SCOPE INTERFACE carries the
# header to every target that links to it. Each output belongs to one call.
# The directory is the build tree's ($<BUILD_INTERFACE:>), so the targets can
# be exported; INSTALL_DESTINATION installs the header into <dir> and gives
# the installed targets that directory ($<INSTALL_INTERFACE:>).
# The header is rewritten only when its content changes, so dependants do not
# rebuild for nothing; it is probed again whenever the content of the
# hostgauge program changes (a hash, not a file time, since package managers
# and `cp -p` install files with their old times).
#
# CHECK compiles the installed static checks against the header with this
# project's C and C++ compilers, CMAKE_<LANG>_FLAGS and the options of each
# target that uses the header (its own and those of what it links),
# definitions and standard, in the languages of that target's sources, before
# it is built: each TARGET, and with SCOPE PUBLIC or INTERFACE every target of
# the project that links to one, directly or through others. A value the
# compiler disagrees with fails the build with a static assertion naming the
# ARCH_ line. Options set on single source files are beyond the check. A
# language level without static assertions (C before C11, C++98) skips that
# check with a message.
#
# HOSTGAUGE names the executable target to run; the default is
# tellgauge::hostgauge.
#
# tellgauge_command(<variable> <tellit|hostgauge>)
#
# Sets <variable> to the command list that runs tellgauge::<program> for this
# build, the emulator in front when cross-compiling, for use as
# add_custom_command(... COMMAND ${<variable>} <arguments> ...). A cross build
# without an emulator takes the build machine's tellit (TELLGAUGE_TELLIT, found
# on the PATH), which writes the same bytes, when the target's text streams
# are this machine's kind (both Windows or neither).

# The build step of one header, run as
#   cmake -D_tellgauge_step=<settings> -D_tellgauge_hostgauge=<program> -P <this file>
# It probes when the header is missing or the hash of the program and its
# emulator command differs from the last probe's, and replaces the header
# only when its text changes.
if(CMAKE_SCRIPT_MODE_FILE)
  include("${_tellgauge_step}")
  if(DEFINED _tellgauge_object)
    file(SHA256 "${_tellgauge_object}" hash)
  else()
    file(SHA256 "${_tellgauge_hostgauge}" hash)
  endif()
  string(SHA256 hash "${hash} ${emulator} ${archheader} ${values}")
  set(last "")
  if(EXISTS "${sum}")
    file(READ "${sum}" last)
  endif()
  if(hash STREQUAL last AND EXISTS "${output}")
    return()
  endif()
  message(STATUS "Probing the target for ${output}")
  cmake_path(GET output PARENT_PATH dir)
  file(MAKE_DIRECTORY "${dir}")
  set(status 0)
  if(NOT DEFINED _tellgauge_object)
    execute_process(COMMAND ${emulator} "${_tellgauge_hostgauge}" "${probed}"
      RESULT_VARIABLE status ERROR_VARIABLE error)
  endif()
  if(NOT status EQUAL 0)
    string(STRIP "${error}" error)
    list(JOIN emulator " " shown)
    string(STRIP "${shown} ${_tellgauge_hostgauge}" shown)
    # hostgauge's own failure (a header it cannot write) says what it is.
    if(status STREQUAL "1" AND error MATCHES "^hostgauge: ")
      message(FATAL_ERROR "tellgauge: ${error}")
    elseif(emulator)
      message(FATAL_ERROR "tellgauge: cannot run ${shown} here (status ${status}: ${error}); "
        "CMAKE_CROSSCOMPILING_EMULATOR must be a command that runs the target's programs here")
    elseif(machine)
      message(FATAL_ERROR "tellgauge: cannot run ${shown} here (status ${status}: ${error}). "
        "It is a program for ${machine}; TELLGAUGE_HOST_RUNS_TARGET is ON, but this host does not "
        "run such programs itself. Set CMAKE_CROSSCOMPILING_EMULATOR in the toolchain file to the "
        "command that runs them (for s390x, for example: qemu-s390x -L /usr/s390x-linux-gnu) and "
        "TELLGAUGE_HOST_RUNS_TARGET to OFF, or make this host run them (binfmt).")
    else()
      message(FATAL_ERROR "tellgauge: cannot run ${shown} (status ${status}: ${error})")
    endif()
  endif()
  # Under an emulator the cache sizes are the emulator's timing.
  if(emulator AND NOT DEFINED _tellgauge_object)
    file(STRINGS "${probed}" caches REGEX "^#define ARCH_CACHE[12]_SIZE ")
    set(found "")
    set(pins "")
    foreach(line IN LISTS caches)
      string(REGEX REPLACE "^#define ([A-Z0-9_]+) (.*)$" "\\1" name "${line}")
      string(REGEX REPLACE "^#define ([A-Z0-9_]+) (.*)$" "\\2" value "${line}")
      if(NOT values MATCHES "(^|;)${name}=")
        list(APPEND found "${name} ${value}")
        list(APPEND pins "${name}=<bytes>")
      endif()
    endforeach()
    if(found)
      list(JOIN found " and " found)
      list(JOIN pins " " pins)
      message(STATUS "tellgauge: ${output}: hostgauge ran under an emulator, whose timing gave "
        "${found}, not the target's caches; pin them with tellgauge_arch_header(... VALUES ${pins})")
    endif()
  endif()
  # archheader reads the probe's object, or pins values in the measured header.
  if(archheader)
    set(input "${probed}")
    if(DEFINED _tellgauge_object)
      set(input "${_tellgauge_object}")
    endif()
    execute_process(COMMAND ${archheader} "${probed}" "${input}" ${values}
      RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      string(STRIP "${error}" error)
      message(FATAL_ERROR "tellgauge: ${error}")
    endif()
  endif()
  configure_file("${probed}" "${output}" COPYONLY)
  file(WRITE "${sum}" "${hash}")
  return()
endif()

# Where the build steps and the checks (tellgaugeConfig.cmake) are, for calls
# from any directory.
set_property(GLOBAL PROPERTY _TELLGAUGE_ARCH_HEADER_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
set_property(GLOBAL PROPERTY _TELLGAUGE_HEADER_CHECK_DIR "${tellgauge_HEADER_CHECK_DIR}")
set_property(GLOBAL PROPERTY _TELLGAUGE_PROBE_SOURCE "${tellgauge_PROBE_SOURCE}")

option(TELLGAUGE_HOST_RUNS_TARGET
  "This host runs the cross target's programs directly (binfmt), without CMAKE_CROSSCOMPILING_EMULATOR" OFF)

# Sets <out> to TRUE when this build runs the target's programs: natively,
# through the emulator, or on a host that runs them itself.
function(_tellgauge_runs_target out)
  if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR OR TELLGAUGE_HOST_RUNS_TARGET)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets the cache variable TELLGAUGE_<PROGRAM> to <program> of the build
# machine, found on the PATH (not under the target's root path), and stops
# unless it runs here: <trial> are its arguments, <expect> what its output
# and errors must match.
function(_tellgauge_build_program program trial expect)
  string(TOUPPER "${program}" name)
  find_program(TELLGAUGE_${name} ${program} NO_CMAKE_FIND_ROOT_PATH
    DOC "${program} of this build machine, for cross builds that run nothing of the target")
  set(fix "install tellgauge for this machine (its bin directory on the PATH) or set "
    "TELLGAUGE_${name} to the path of this machine's ${program}")
  if(NOT TELLGAUGE_${name})
    message(FATAL_ERROR "tellgauge: this build cross-compiles for ${CMAKE_SYSTEM_NAME} on "
      "${CMAKE_SYSTEM_PROCESSOR} without CMAKE_CROSSCOMPILING_EMULATOR, so it runs this build "
      "machine's ${program}, and none was found: " ${fix} ".")
  endif()
  execute_process(COMMAND "${TELLGAUGE_${name}}" ${trial} RESULT_VARIABLE status
    OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT said MATCHES "${expect}")
    message(FATAL_ERROR "tellgauge: TELLGAUGE_${name} (${TELLGAUGE_${name}}) does not run here "
      "(status ${status}: ${said}); it must be a program of this build machine: " ${fix} ".")
  endif()
endfunction()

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
  _tellgauge_runs_target(runs)
  # tellit's bytes depend on the machine only through its text streams.
  if(NOT runs AND program STREQUAL "tellit" AND (WIN32 AND CMAKE_HOST_WIN32 OR NOT WIN32 AND NOT CMAKE_HOST_WIN32))
    _tellgauge_build_program(tellit "-n;-q;runs" "^runs$")
    set(${out} "${TELLGAUGE_TELLIT}" PARENT_SCOPE)
    return()
  endif()
  _tellgauge_emulator(emulator ${program})
  set(${out} ${emulator} "$<TARGET_FILE:tellgauge::${program}>" PARENT_SCOPE)
endfunction()

function(tellgauge_arch_header output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK" "HOSTGAUGE;SCOPE;INSTALL_DESTINATION"
    "TARGET;VALUES")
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
  # Two build steps writing one file would race; CMake's own error would
  # name neither call.
  get_property(written GLOBAL PROPERTY _TELLGAUGE_ARCH_HEADERS)
  if(output IN_LIST written)
    message(FATAL_ERROR "tellgauge_arch_header: ${output} is written by an earlier tellgauge_arch_header "
      "call already; give this call another output, or name all the header's targets in one call")
  endif()
  set_property(GLOBAL APPEND PROPERTY _TELLGAUGE_ARCH_HEADERS "${output}")
  cmake_path(GET output PARENT_PATH dir)
  set(run_only ARCH_CACHE1_SIZE ARCH_CACHE2_SIZE ARCH_PTRS_ARE_SIGNED ARCH_CAN_SHIFT_FULL_LONG)
  set(unknown ${run_only})
  foreach(v IN LISTS arg_VALUES)
    string(REGEX REPLACE "=.*" "" name "${v}")
    if(NOT name IN_LIST run_only OR NOT v MATCHES "=")
      list(JOIN run_only ", " known)
      message(FATAL_ERROR "tellgauge_arch_header: VALUES ${v}: give NAME=VALUE, NAME one of ${known}")
    endif()
    list(REMOVE_ITEM unknown ${name})
  endforeach()
  set(archheader "")
  _tellgauge_runs_target(runs)
  if(runs)
    _tellgauge_emulator(emulator hostgauge)
    if(arg_VALUES)
      set(archheader ${emulator} "$<TARGET_FILE:tellgauge::archheader>")
    endif()
  else()
    set(emulator "")
    if(arg_HOSTGAUGE)
      message(FATAL_ERROR "tellgauge_arch_header: HOSTGAUGE ${arg_HOSTGAUGE} cannot run: this cross build "
        "has no CMAKE_CROSSCOMPILING_EMULATOR; set one, or leave HOSTGAUGE out to read the probe")
    endif()
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "C" IN_LIST languages AND NOT "CXX" IN_LIST languages)
      message(FATAL_ERROR "tellgauge_arch_header: this cross build has no CMAKE_CROSSCOMPILING_EMULATOR, "
        "so the header comes from the probe, a C source: enable the C language")
    endif()
    _tellgauge_build_program(archheader "" "^archheader: usage: ")
    set(archheader "${TELLGAUGE_ARCHHEADER}")
    if(unknown)
      list(JOIN unknown ", " shown)
      message(STATUS "tellgauge: ${output} from the probe, without running the target: "
        "${shown} known only on the target, left undefined (VALUES gives them)")
    endif()
  endif()

  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${output}")
  string(MAKE_C_IDENTIFIER "tellgauge_arch_header_${rel}" step)
  if(TARGET ${step})
    # Another output with the same identifier, such as gen/arch.h and gen_arch.h.
    string(MD5 hash "${output}")
    string(SUBSTRING "${hash}" 0 8 hash)
    string(APPEND step "_${hash}")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${step}.dir")

  # The build step runs this file as a script each time; it probes only when
  # the header is missing or the program's content has changed. The emulator
  # is written out explicitly: CMake prepends it on its own only for
  # executables of this build, never for imported ones.
  if(CMAKE_CROSSCOMPILING)
    set(machine "${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}")
  else()
    set(machine "")
  endif()
  file(CONFIGURE OUTPUT "${base}/settings.cmake.in" CONTENT [==[
set(emulator [=[@emulator@]=])
set(probed [=[@base@/probed.h]=])
set(output [=[@output@]=])
set(sum [=[@base@/hostgauge.sum]=])
set(machine [=[@machine@]=])
set(archheader [=[@archheader@]=])
set(values [=[@arg_VALUES@]=])
]==] @ONLY)
  # settings.cmake names the package's archheader by a generator expression.
  file(GENERATE OUTPUT "${base}/settings.cmake" INPUT "${base}/settings.cmake.in")
  get_property(script GLOBAL PROPERTY _TELLGAUGE_ARCH_HEADER_SCRIPT)
  set(input "-D_tellgauge_hostgauge=$<TARGET_FILE:${probe}>")
  if(NOT runs)
    # The probe, compiled as this project's C sources are, or as its C++
    # sources in a project without C.
    get_property(source GLOBAL PROPERTY _TELLGAUGE_PROBE_SOURCE)
    add_library(${step}_probe OBJECT "${source}")
    set_target_properties(${step}_probe PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "C" IN_LIST languages)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${step}_probe PROPERTIES LANGUAGE CXX)
    endif()
    set(input "-D_tellgauge_object=$<TARGET_OBJECTS:${step}_probe>")
    set(probe ${step}_probe)
  endif()
  add_custom_target(${step} ALL
    COMMAND "${CMAKE_COMMAND}" "-D_tellgauge_step=${base}/settings.cmake" "${input}"
      -P "${script}"
    BYPRODUCTS "${output}" "${base}/probed.h" "${base}/hostgauge.sum"
    VERBATIM)
  get_target_property(imported ${probe} IMPORTED)
  if(NOT imported)
    add_dependencies(${step} ${probe})
  endif()

  if(arg_CHECK)
    _tellgauge_header_check(${step} "${output}" ${arg_TARGET})
    if(NOT scope STREQUAL "PRIVATE")
      foreach(t IN LISTS arg_TARGET)
        set_property(GLOBAL APPEND PROPERTY _TELLGAUGE_SHARED_HEADERS "${t}|${step}|${output}")
      endforeach()
      get_property(deferred GLOBAL PROPERTY _TELLGAUGE_DEPENDANTS_DEFERRED)
      if(NOT deferred)
        set_property(GLOBAL PROPERTY _TELLGAUGE_DEPENDANTS_DEFERRED TRUE)
        # The dependants are all known once the top directory is read.
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _tellgauge_check_dependants)
      endif()
    endif()
  endif()
  set(include "$<BUILD_INTERFACE:${dir}>")
  if(DEFINED arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
    list(APPEND include "$<INSTALL_INTERFACE:${arg_INSTALL_DESTINATION}>")
  endif()
  foreach(t IN LISTS arg_TARGET)
    add_dependencies(${t} ${step})
    target_include_directories(${t} ${scope} ${include})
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

# The check sources of the enabled languages.
function(_tellgauge_check_sources out)
  get_property(checks GLOBAL PROPERTY _TELLGAUGE_HEADER_CHECK_DIR)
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
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

# A check of header with t's compile settings, built before t. A target's
# sources are all known only once its directory is read: defer is TRUE while
# it may still be.
function(_tellgauge_check_target step header t defer)
  _tellgauge_check_sources(sources)
  string(MAKE_C_IDENTIFIER "${step}_check_${t}" check)
  _tellgauge_check_object(${check} ${step} "${header}" "")
  if(defer)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _tellgauge_check_languages [[${check}]] [[${t}]] [[${sources}]])")
  else()
    _tellgauge_check_languages(${check} ${t} "${sources}")
  endif()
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
endfunction()

# One check per target named; without targets, one with the directory's
# settings alone.
function(_tellgauge_header_check step header)
  if(NOT ARGN)
    _tellgauge_check_sources(sources)
    _tellgauge_check_object(${step}_check ${step} "${header}" "${sources}")
  endif()
  foreach(t IN LISTS ARGN)
    _tellgauge_check_target(${step} "${header}" ${t} TRUE)
  endforeach()
endfunction()

# Every build-system target below dir, into the list out.
function(_tellgauge_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tellgauge_targets_below("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The targets that t's usage requirements come from: what it links, and what
# those pass on, as far as plain target names tell (entries that are
# generator expressions are not followed).
function(_tellgauge_linked t out)
  get_target_property(todo ${t} LINK_LIBRARIES)
  set(seen "")
  while(todo)
    list(POP_FRONT todo l)
    if(l MATCHES "^\\$<|^-" OR NOT TARGET "${l}" OR l IN_LIST seen)
      continue()
    endif()
    get_target_property(aliased ${l} ALIASED_TARGET)
    if(aliased)
      set(l ${aliased})
    endif()
    list(APPEND seen ${l})
    get_target_property(more ${l} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# CHECK with SCOPE PUBLIC or INTERFACE: a check for every target of the
# project that gets the header through a TARGET, with its own settings.
function(_tellgauge_check_dependants)
  get_property(shared GLOBAL PROPERTY _TELLGAUGE_SHARED_HEADERS)
  _tellgauge_targets_below("${CMAKE_SOURCE_DIR}" all)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR t MATCHES "^tellgauge_arch_header_")
      continue()
    endif()
    _tellgauge_linked(${t} linked)
    foreach(entry IN LISTS shared)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 lib)
      list(GET entry 1 step)
      list(GET entry 2 header)
      string(MAKE_C_IDENTIFIER "${step}_check_${t}" check)
      if(lib IN_LIST linked AND NOT TARGET ${check})
        _tellgauge_check_target(${step} "${header}" ${t} FALSE)
        add_dependencies(${t} ${step})
      endif()
    endforeach()
  endforeach()
endfunction()
