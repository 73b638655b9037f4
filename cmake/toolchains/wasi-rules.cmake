# Rules of the WebAssembly toolchain (wasm32-wasi.cmake): those of zig, and
# exceptions off in every C++ compile, after the flags of the project too
# (GoogleTest's library turns them on), since wasm32's C++ runtime has none.
include(${CMAKE_CURRENT_LIST_DIR}/zig-rules.cmake)
set(CMAKE_CXX_COMPILE_OBJECT
  "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fno-exceptions -o <OBJECT> -c <SOURCE>")
