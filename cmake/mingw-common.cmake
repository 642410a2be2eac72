# Shared by the mingw-w64 toolchain files, which set TAMSEL_MINGW_ARCH (x86_64 or i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAMSEL_MINGW_ARCH})
set(CMAKE_C_COMPILER ${TAMSEL_MINGW_ARCH}-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER ${TAMSEL_MINGW_ARCH}-w64-mingw32-g++)
set(CMAKE_RC_COMPILER ${TAMSEL_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TAMSEL_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The C and C++ runtimes linked in, so that tamsel.exe needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
