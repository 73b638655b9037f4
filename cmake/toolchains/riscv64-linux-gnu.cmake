# Cross build for riscv64-linux-gnu, run under qemu-riscv64.
set(tellgauge_triplet riscv64-linux-gnu)
set(tellgauge_qemu qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
