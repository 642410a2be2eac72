# Cross build for 32-bit ARM Linux (armhf, ARMv7 with hardware floating point; char is
# unsigned there) with Debian's g++-arm-linux-gnueabihf, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAMSEL_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAMSEL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
