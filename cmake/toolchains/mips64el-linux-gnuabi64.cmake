# Cross build for mips64el-linux-gnuabi64, run under qemu-mips64el.
set(tellgauge_triplet mips64el-linux-gnuabi64)
set(tellgauge_qemu qemu-mips64el)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
