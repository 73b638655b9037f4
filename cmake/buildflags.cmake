# How the programs are linked. Scripts start them hundreds of times, and
# loading and relocating the shared C++ runtime costs more than a short run
# itself; linking the C library in as well leaves the dynamic loader out.
option(TELLGAUGE_STATIC_RUNTIME "Link the programs with the C++ runtime built in" ON)
option(TELLGAUGE_STATIC_EXECUTABLES
  "Link the programs fully static, C library included (Linux, GNU or Clang)" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(runtime_options "")
  if(TELLGAUGE_STATIC_EXECUTABLES AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(runtime_options -static)
  elseif(TELLGAUGE_STATIC_RUNTIME)
    set(runtime_options -static-libstdc++ -static-libgcc)
  endif()
  foreach(target tellit hostgauge archheader)
    target_link_options(${target} PRIVATE ${runtime_options})
  endforeach()
  # tellit throws and catches nothing. Compiled without exceptions it takes
  # nothing from the C++ runtime: a start loads no unwinder, runs no
  # constructor of the runtime (its exception pool, 73 KiB allocated) and
  # relocates some 300 addresses fewer.
  foreach(target tellit_core tellit)
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endforeach()
endif()

# A packager's build takes the distribution's compile and link flags, as
# dpkg-buildflags gives them, with every hardening feature on unless
# DEB_BUILD_MAINT_OPTIONS says otherwise. They come after the build type's.
option(TELLGAUGE_DPKG_BUILDFLAGS
  "Compile and link the programs with the flags of dpkg-buildflags (hardening=+all)" OFF)
if(TELLGAUGE_DPKG_BUILDFLAGS)
  find_program(TELLGAUGE_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags REQUIRED)
  set(options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(options STREQUAL "")
    set(options hardening=+all)
  endif()
  # dpkg-buildflags writes the source path into its -ffile-prefix-map
  # unquoted, which a path with a space breaks; the map is given whole below.
  string(APPEND options " reproducible=-fixfilepath")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
        ${TELLGAUGE_DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(${kind} UNIX_COMMAND "${flags}")
  endforeach()
  if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    list(APPEND CXXFLAGS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  endif()
  foreach(target tellit_core tellit hostgauge_output hostgauge_core hostgauge archheader)
    target_compile_options(${target} PRIVATE ${CPPFLAGS} ${CXXFLAGS})
  endforeach()
  foreach(target tellit hostgauge archheader)
    target_link_options(${target} PRIVATE ${LDFLAGS})
  endforeach()
endif()
