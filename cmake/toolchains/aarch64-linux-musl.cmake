# Build for aarch64 Linux with musl and zig, static programs run under
# qemu-aarch64.
set(tellgauge_zig_target aarch64-linux-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
set(TELLGAUGE_TEST_LIBC musl CACHE STRING "C library of the programs, for the rows that depend on it")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
