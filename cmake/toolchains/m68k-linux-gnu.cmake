# Cross build for m68k-linux-gnu, run under qemu-m68k.
set(tellgauge_triplet m68k-linux-gnu)
set(tellgauge_qemu qemu-m68k)
set(CMAKE_SYSTEM_PROCESSOR m68k)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
