# Cross build for 32-bit Windows with mingw-w64, run under wine.
set(tellgauge_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
