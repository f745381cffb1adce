# Cross build for ARM Linux with Debian's cross compilers: 64-bit ARM
# (g++-aarch64-linux-gnu) by default, 32-bit ARM with hardware floating
# point (g++-arm-linux-gnueabihf, Debian's armhf: ARMv7-A), or 32-bit ARM
# with software floating point (g++-arm-linux-gnueabi, Debian's armel:
# ARMv5TE). Programs link the target's C library dynamically and run under
# qemu-user with the target's libraries as their root:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnu.cmake
#   qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/b64
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnu.cmake \
#     -DB64_TARGET_TRIPLE=arm-linux-gnueabihf
#   qemu-arm -L /usr/arm-linux-gnueabihf build-armhf/b64
#
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnu.cmake \
#     -DB64_TARGET_TRIPLE=arm-linux-gnueabi
#   qemu-arm -L /usr/arm-linux-gnueabi -cpu arm926 build-armel/b64
#
# Options, given with -D:
#   B64_TARGET_TRIPLE  aarch64-linux-gnu (default), arm-linux-gnueabihf or
#                      arm-linux-gnueabi for 32-bit ARM (qemu-arm). On 32-bit
#                      ARM the NEON kernel's file alone is built for ARMv7-A
#                      with NEON and runs only where the processor has it;
#                      B64_ARM_FLOAT_ABI (set here: soft for
#                      arm-linux-gnueabi) names the build's float ABI.
#   B64_TARGET_ROOT    further folders laid out like a root file system, for
#                      libraries built for the target (say GoogleTest installed
#                      under ROOT/usr). Packages are looked up there and in
#                      the target's own folder only, never on the build host.

if(NOT B64_TARGET_TRIPLE)
  set(B64_TARGET_TRIPLE aarch64-linux-gnu)
endif()
if(B64_TARGET_TRIPLE MATCHES "^aarch64-")
  set(B64_TARGET_CPU aarch64)
elseif(B64_TARGET_TRIPLE STREQUAL arm-linux-gnueabihf)
  set(B64_TARGET_CPU arm)
elseif(B64_TARGET_TRIPLE STREQUAL arm-linux-gnueabi)
  # Every 32-bit ARM board back to ARMv5TE, in ARM state (Debian's compiler
  # makes ARMv5TE code already; the flags say so for any compiler).
  set(B64_TARGET_CPU arm)
  set(B64_ARM_FLOAT_ABI soft)
  set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm")
  set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm")
else()
  message(FATAL_ERROR "B64_TARGET_TRIPLE=${B64_TARGET_TRIPLE} is not an ARM target "
                      "(aarch64-linux-gnu, arm-linux-gnueabihf or arm-linux-gnueabi)")
endif()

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
