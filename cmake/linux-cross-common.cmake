# Shared by the Linux cross toolchain files, which set TAMSEL_CROSS_TRIPLET, the processor
# and TAMSEL_QEMU (the qemu-user program for the target). Programs built for the target,
# the tests among them, run through qemu-user with the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_QEMU} -L /usr/${TAMSEL_CROSS_TRIPLET})
