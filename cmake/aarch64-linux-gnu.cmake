# Cross build for 64-bit ARM Linux (arm64) with Debian's g++-aarch64-linux-gnu, run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAMSEL_CROSS_TRIPLET aarch64-linux-gnu)
set(TAMSEL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
