# Cross build for s390x-linux-gnu, run under qemu-s390x.
set(tellgauge_triplet s390x-linux-gnu)
set(tellgauge_qemu qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
