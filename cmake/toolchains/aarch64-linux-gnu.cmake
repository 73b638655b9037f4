# Cross build for aarch64-linux-gnu, run under qemu-aarch64.
set(tellgauge_triplet aarch64-linux-gnu)
set(tellgauge_qemu qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
