# Cross build for 32-bit little-endian MIPS Linux with Debian's
# g++-mipsel-linux-gnu. Programs link the target's C library dynamically and
# run under qemu-user with the target's libraries as their root:
#
#   cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE=cmake/mips-linux-gnu.cmake
#   qemu-mipsel -L /usr/mipsel-linux-gnu build-mips/b64
#
# Options, given with -D:
#   B64_TARGET_TRIPLE  mipsel-linux-gnu (default), or mips-linux-gnu for the
#                      big-endian twin (g++-mips-linux-gnu, qemu-mips), which
#                      shows that nothing depends on the byte order.
#   B64_TARGET_ROOT    further folders laid out like a root file system, for
#                      libraries built for the target (say GoogleTest installed
#                      under ROOT/usr). Packages are looked up there and in
#                      the target's own folder only, never on the build host.

if(NOT B64_TARGET_TRIPLE)
  set(B64_TARGET_TRIPLE mipsel-linux-gnu)
endif()
string(REGEX REPLACE "-.*" "" B64_TARGET_CPU "${B64_TARGET_TRIPLE}")  # mipsel or mips

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${B64_TARGET_CPU})

set(CMAKE_C_COMPILER ${B64_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${B64_TARGET_TRIPLE}-g++)

# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES B64_TARGET_TRIPLE B64_TARGET_ROOT)

set(B64_TARGET_SYSROOT /usr/${B64_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${B64_TARGET_ROOT} ${B64_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and GoogleTest's test discovery start target programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${B64_TARGET_CPU} -L ${B64_TARGET_SYSROOT})

# Input sections sorted by alignment, so that the portable kernel's tables
# aligned to 8 KiB come first in the read-only data, right after the code,
# instead of wherever the files' order puts them (platform/base64/kernels/
# scalar.cpp): about 1 KiB of padding instead of 3.7.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--sort-section=alignment")
