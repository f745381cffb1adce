# The release archives' static programs: b64 linked statically against musl
# (built by scripts/musl.sh from Debian's source package), compiled by
# clang-19 with libc++-19's headers. Debian's libstdc++ headers are set up for
# glibc and do not build against musl; libc++'s do, and the program uses only
# their inline parts, so no C++ library is linked: the few pieces libc++ keeps
# out of line are the program's own (platform/io/libcxx_pieces.cpp). The
# integer helpers (64-bit division and the like) come from the Debian cross
# gcc's libgcc.a, which scripts/musl.sh puts beside musl's libc.a, and the
# linker is lld. One recipe for every target:
#
#   cmake -S . -B build-static-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/static-musl.cmake \
#     -DB64_STATIC_TARGET=mipsel -DB64_MUSL_ROOT="$(bash scripts/musl.sh mipsel build-static-mipsel)" \
#     -DB64_STATIC=ON -DBUILD_TESTING=OFF
#   qemu-mipsel -cpu 24Kc build-static-mipsel/b64            (no library root needed)
#
# Options, given with -D:
#   B64_STATIC_TARGET  x86_64, aarch64, arm (ARMv5TE in ARM state, soft-float
#                      ABI: every 32-bit ARM core from the ARM926 up), mipsel
#                      or mips (MIPS32 release 2, soft float: no FPU needed,
#                      as on the routers' 24Kc and 1004Kc cores)
#   B64_MUSL_ROOT      where musl is installed for that target (include/, lib/)
#
# It sets, per target, how cmake/hardening.cmake hardens the program (what
# each costs is in docs/building.md):
#   B64_STATIC_PIE     a static position-independent program (-static-pie,
#                      started by musl's rcrt1.o): x86_64, aarch64, arm
#   B64_STATIC_RELRO   relro, applied by the program itself at start
#                      (platform/io/static_relro.cpp), and bind-now: the
#                      same three
# and the stack protector everywhere.

if(NOT B64_STATIC_TARGET OR NOT B64_MUSL_ROOT)
  message(FATAL_ERROR "cmake/static-musl.cmake needs -DB64_STATIC_TARGET=TARGET and -DB64_MUSL_ROOT=FOLDER "
                      "(bash scripts/musl.sh TARGET BUILD_FOLDER prints it)")
endif()
if(B64_STATIC_TARGET STREQUAL x86_64)
  set(b64_gnu x86_64-linux-gnu)
  set(b64_flags --target=x86_64-linux-musl)
  set(B64_STATIC_PIE ON)
  set(B64_STATIC_RELRO ON)
elseif(B64_STATIC_TARGET STREQUAL aarch64)
  set(b64_gnu aarch64-linux-gnu)
  set(b64_flags --target=aarch64-linux-musl)
  set(B64_STATIC_PIE ON)
  set(B64_STATIC_RELRO ON)
elseif(B64_STATIC_TARGET STREQUAL arm)
  set(b64_gnu arm-linux-gnueabi)
  set(b64_flags --target=arm-linux-musleabi -march=armv5te -marm -mfloat-abi=soft)
  # What a file built for a later core with its own -march and -mfpu (a NEON
  # kernel chosen at run time) must keep: the soft-float calling convention.
  set(B64_ARM_FLOAT_ABI soft)
  set(B64_STATIC_PIE ON)
  set(B64_STATIC_RELRO ON)
elseif(B64_STATIC_TARGET MATCHES "^mips(el)?$")
  set(b64_gnu ${B64_STATIC_TARGET}-linux-gnu)
  # Without the position-independent calling sequence, as musl is built
  # here: smaller and faster. No small-data section, which clang-19 cannot
  # address without that sequence (-mno-gpopt).
  set(b64_flags --target=${B64_STATIC_TARGET}-linux-musl -march=mips32r2 -msoft-float -mno-abicalls -fno-pic
      -mno-gpopt)
  # The hot paths as clang schedules them in source order: the encoder's
  # loop without two register copies a step, 15.9 instead of 16.5
  # instructions a group, within the MIPS budget of 16.
  set(B64_HOT_PATH_OPTIONS -O3 -mllvm -pre-RA-sched=source)
  # Neither PIE nor relro (docs/building.md): PIE needs the position-
  # independent calling sequence, 102,336 bytes instead of 90,944 (over the
  # 96 KiB budget) and 8,000 more instructions at start; and this code keeps
  # no relocated data (no GOT, its tables of pointers in .rodata), so relro
  # would guard only its own entry in the init array.
  set(B64_STATIC_PIE OFF)
  set(B64_STATIC_RELRO OFF)
else()
  message(FATAL_ERROR "B64_STATIC_TARGET=${B64_STATIC_TARGET} is none of x86_64, aarch64, arm, mipsel, mips")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${B64_STATIC_TARGET})
set(CMAKE_CXX_COMPILER clang++-19)

# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES B64_STATIC_TARGET B64_MUSL_ROOT)

find_program(B64_LLD NAMES ld.lld-19 ld.lld PATHS /usr/lib/llvm-19/bin NO_DEFAULT_PATH REQUIRED)

# libc++ first, then the compiler's own headers, then musl's; nothing of the
# build machine's. No hardening checks in libc++, as in libstdc++ by default.
# Each header brings only what it must (the sources include what they use),
# which compiles in two thirds of the time.
list(JOIN b64_flags " " b64_flags)
set(CMAKE_CXX_FLAGS_INIT "${b64_flags} -nostdinc -isystem /usr/lib/llvm-19/include/c++/v1 \
-isystem /usr/lib/llvm-19/lib/clang/19/include -isystem ${B64_MUSL_ROOT}/include \
-D_LIBCPP_HAS_MUSL_LIBC -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_NONE -D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES")
# A static PIE program starts in rcrt1.o, which relocates it first.
set(b64_start "-static ${B64_MUSL_ROOT}/lib/crt1.o")
if(B64_STATIC_PIE)
  set(b64_start "-static-pie ${B64_MUSL_ROOT}/lib/rcrt1.o")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "--ld-path=${B64_LLD} -nostdlib ${b64_start} ${B64_MUSL_ROOT}/lib/crti.o")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group ${B64_MUSL_ROOT}/lib/libc.a ${B64_MUSL_ROOT}/lib/libgcc.a -Wl,--end-group \
${B64_MUSL_ROOT}/lib/crtn.o")
set(B64_LIBCXX_HEADERS_ONLY ON)

set(CMAKE_FIND_ROOT_PATH ${B64_MUSL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
