# The host side (simulated board, firmware, SC library, tests) built for big-endian SPARC V9
# Linux with Debian's sparc64-linux-gnu cross compiler and run under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(CMAKE_C_COMPILER sparc64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER sparc64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER sparc64-linux-gnu-gcc)
set(TORVEL_SPARC64_SYSROOT /usr/sparc64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TORVEL_SPARC64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest runs every test program, and test discovery, through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc64 -L ${TORVEL_SPARC64_SYSROOT})
