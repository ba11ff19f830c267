# WebAssembly programs (wasm32-wasi) built with clang-14 against Debian's
# wasi-libc and libc++, run under node's WASI or in a browser page.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake has no WASI platform of its own: cmake/Platform/WASI.cmake is it.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# wasi-libc and libc++ keep their headers and libraries in wasm32-wasi
# folders under /usr, which clang finds from this sysroot.
set(CMAKE_SYSROOT /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++ library was built without exceptions: a throw would not link.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

# Each program runs under tests/wasm/run_wasi, node's WASI.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wasm/run_wasi)
