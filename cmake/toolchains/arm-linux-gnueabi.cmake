# Cross build for arm-linux-gnueabi, run under qemu-arm.
set(tellgauge_triplet arm-linux-gnueabi)
set(tellgauge_qemu qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
