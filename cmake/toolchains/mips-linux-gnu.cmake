# Cross build for mips-linux-gnu, run under qemu-mips.
set(tellgauge_triplet mips-linux-gnu)
set(tellgauge_qemu qemu-mips)
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
