# Cross build for the big-endian s390x with Debian's g++-s390x-linux-gnu, run under
# qemu-user: a guard for byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAMSEL_CROSS_TRIPLET s390x-linux-gnu)
set(TAMSEL_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
