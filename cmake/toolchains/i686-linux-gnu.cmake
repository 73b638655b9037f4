# Cross build for i686-linux-gnu, run under qemu-i386.
set(tellgauge_triplet i686-linux-gnu)
set(tellgauge_qemu qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
