# Build for x86_64 macOS with zig: compiled and linked, never run here.
set(tellgauge_zig_target x86_64-macos)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
