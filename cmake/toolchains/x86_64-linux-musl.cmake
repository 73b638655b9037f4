# Build for x86_64 Linux with musl and zig, static programs that run here.
set(tellgauge_zig_target x86_64-linux-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
set(TELLGAUGE_TEST_LIBC musl CACHE STRING "C library of the programs, for the rows that depend on it")
