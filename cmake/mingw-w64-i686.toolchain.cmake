# 32-bit Windows console programs, built with MinGW-w64 and run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triple i686-w64-mingw32)
# The posix thread model: the C++ library then has its threads and mutexes
# (GoogleTest needs them); linked statically, they import nothing more.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The target's headers and libraries only; the build's tools (Python) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 rounds every float operation to single precision, as on the other
# builds; the x87 default would keep intermediate products in 80 bits.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# A static runtime: each .exe needs only KERNEL32.dll and msvcrt.dll. Large
# address aware: 4 GiB of addresses under 64-bit Windows rather than 2, so
# the deep recursion's stack (console/src/deep_stack.hpp) finds room in one piece.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
