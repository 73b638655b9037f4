# Build for WebAssembly with zig (wasi-libc and libc++, without exceptions),
# run under node's WASI through the launcher tests/targets/wasi_run.mjs.
set(tellgauge_zig_target wasm32-wasi)
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/wasi-rules.cmake)
# WASI has neither signals nor a process clock: wasi-libc's emulations give
# signal() with nothing to deliver, and clock() on the monotonic clock.
set(tellgauge_wasi_emulated "-D_WASI_EMULATED_SIGNAL -D_WASI_EMULATED_PROCESS_CLOCKS")
set(CMAKE_C_FLAGS_INIT "${tellgauge_wasi_emulated}")
# GoogleTest takes WASI for a POSIX host, and would redirect the standard
# streams through dup and mkstemp, which WASI lacks; nor are there threads.
set(CMAKE_CXX_FLAGS_INIT "${tellgauge_wasi_emulated} -DGTEST_HAS_STREAM_REDIRECTION=0")
set(gtest_disable_pthreads ON CACHE BOOL "WASI has no threads")
# The C library calls main(int, char**) as __main_argc_argv, and has a weak
# one of its own, which wasm-ld takes before it searches GoogleTest's main
# archive: the project's archives are linked whole.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--whole-archive")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT
  "-Wl,--no-whole-archive -lwasi-emulated-signal -lwasi-emulated-process-clocks")
set(CMAKE_C_STANDARD_LIBRARIES_INIT "${CMAKE_CXX_STANDARD_LIBRARIES_INIT}")

# node 18 (Debian 12's) gives node:wasi only behind the flag, which later
# ones accept and need no more.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-warnings --experimental-wasi-unstable-preview1
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/targets/wasi_run.mjs)
set(TELLGAUGE_TEST_HOST wasi CACHE STRING "Host kind the black-box tables assume (linux, windows or wasi)")
