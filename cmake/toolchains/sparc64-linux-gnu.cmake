# Cross build for sparc64-linux-gnu, run under qemu-sparc64.
set(tellgauge_triplet sparc64-linux-gnu)
set(tellgauge_qemu qemu-sparc64)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
