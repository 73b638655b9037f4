# Shared part of the Linux cross toolchains. The including file sets
# tellgauge_triplet (compiler prefix and sysroot under /usr), tellgauge_qemu
# (the qemu-user binary) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${tellgauge_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tellgauge_triplet}-g++)

# Look for the target's libraries and packages only in its sysroot, so that no
# host library slips into a cross build; programs (python3) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tellgauge_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The dynamic loader and shared libraries come from the same sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${tellgauge_qemu} -L /usr/${tellgauge_triplet})

set(TELLGAUGE_TARGET ${tellgauge_triplet} CACHE STRING "Target whose machine-value table the tests check")
