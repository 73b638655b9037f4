# Build for 64-bit Windows with zig (clang, with LLVM's C++ runtime on
# mingw-w64's C runtime), run under wine.
set(tellgauge_zig_target x86_64-windows-gnu)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
