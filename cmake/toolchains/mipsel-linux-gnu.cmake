# Cross build for mipsel-linux-gnu, run under qemu-mipsel.
set(tellgauge_triplet mipsel-linux-gnu)
set(tellgauge_qemu qemu-mipsel)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
