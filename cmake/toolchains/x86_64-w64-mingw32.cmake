# Cross build for 64-bit Windows with mingw-w64, run under wine.
set(tellgauge_triplet x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
