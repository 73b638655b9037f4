# Shared part of the toolchains that build with zig cc and zig c++ (zig
# 0.11.0, which tests/matrix.py fetches and checks). The including file sets
# tellgauge_zig_target (zig's name of the target), CMAKE_SYSTEM_NAME and
# CMAKE_SYSTEM_PROCESSOR. The zig program is TELLGAUGE_ZIG, given on the
# command line or in the environment.
if(NOT TELLGAUGE_ZIG)
  set(TELLGAUGE_ZIG "$ENV{TELLGAUGE_ZIG}")
endif()
if(NOT EXISTS "${TELLGAUGE_ZIG}")
  message(FATAL_ERROR "Set TELLGAUGE_ZIG to the zig 0.11.0 program (tests/matrix.py fetches one)")
endif()
# The checks CMake compiles while configuring read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELLGAUGE_ZIG)

# zig bundles the C library, the C++ runtime and the linker of each target:
# nothing comes from the host.
set(CMAKE_C_COMPILER "${TELLGAUGE_ZIG}" cc -target ${tellgauge_zig_target})
set(CMAKE_CXX_COMPILER "${TELLGAUGE_ZIG}" c++ -target ${tellgauge_zig_target})
# Archives for every target's object format come from zig's own archiver;
# the rules are set after the platform's own (zig-rules.cmake).
set(CMAKE_AR "${TELLGAUGE_ZIG}" CACHE FILEPATH "zig, whose ar and ranlib make the archives")
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-rules.cmake)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TELLGAUGE_TARGET ${tellgauge_zig_target} CACHE STRING "Target whose machine-value table the tests check")
