# Shared by the mingw-w64 toolchain files, which set TAMSEL_MINGW_ARCH (x86_64 or i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAMSEL_MINGW_ARCH})
set(TAMSEL_CROSS_TRIPLET ${TAMSEL_MINGW_ARCH}-w64-mingw32)
# The compilers of the posix thread model: GoogleTest needs std::mutex, which the win32
# model lacks, and one build has one compiler.
set(TAMSEL_COMPILER_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
set(CMAKE_RC_COMPILER ${TAMSEL_CROSS_TRIPLET}-windres)
# The C and C++ runtimes and the thread library linked in, so that tamsel.exe needs no DLL
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows programs built here, the unit tests among them, run under wine where it is there.
find_program(TAMSEL_WINE wine)
if(TAMSEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_WINE})
endif()
