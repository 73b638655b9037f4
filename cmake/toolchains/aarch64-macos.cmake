# Build for aarch64 (Apple silicon) macOS with zig: compiled and linked,
# never run here.
set(tellgauge_zig_target aarch64-macos)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
