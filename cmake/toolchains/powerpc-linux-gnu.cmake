# Cross build for powerpc-linux-gnu, run under qemu-ppc.
set(tellgauge_triplet powerpc-linux-gnu)
set(tellgauge_qemu qemu-ppc)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
