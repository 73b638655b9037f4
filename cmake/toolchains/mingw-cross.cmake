# Shared part of the Windows cross toolchains (mingw-w64, run under wine). The
# including file sets tellgauge_triplet (compiler prefix and sysroot under
# /usr) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${tellgauge_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tellgauge_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${tellgauge_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tellgauge_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime (libgcc, libstdc++, winpthread): wine then needs no DLL from
# the cross toolchain, only the system's msvcrt.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(TELLGAUGE_TARGET ${tellgauge_triplet} CACHE STRING "Target whose machine-value table the tests check")
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
