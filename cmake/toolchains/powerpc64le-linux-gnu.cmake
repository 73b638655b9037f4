# Cross build for powerpc64le-linux-gnu, run under qemu-ppc64le.
set(tellgauge_triplet powerpc64le-linux-gnu)
set(tellgauge_qemu qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR powerpc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
