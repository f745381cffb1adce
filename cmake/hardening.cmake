# Hardening of the installed program, as Debian builds its own packages
# (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all):
#
#   -D_FORTIFY_SOURCE=2            checked variants of the C library's string
#                                  and I/O calls where sizes are known
#   -fstack-protector-strong       a canary in functions with local buffers
#   -Wformat -Werror=format-security
#   position-independent executable (the program loads at a random address)
#   -Wl,-z,relro -Wl,-z,now        relocations done at start-up, then the
#                                  tables holding them made read-only
#   -fcf-protection                on x86-64: branch targets marked for the
#                                  processor's control-flow checks
#
# b64_harden(TARGET) applies them to TARGET. Option B64_HARDENING (ON by
# default) turns them all off.
#
# A static build (B64_STATIC) has no dynamic loader, and takes what works
# without one. Every static program gets the stack protector (its canary is
# set by the C library's start-up code from the kernel's AT_RANDOM bytes)
# and -Wformat. With glibc it also gets _FORTIFY_SOURCE; musl has no checked
# variants of its calls, so the flag would change nothing there. The static
# musl programs (cmake/static-musl.cmake) are, where the toolchain file says
# so, position-independent (B64_STATIC_PIE: -static-pie) and linked with
# relro and bind-now (B64_STATIC_RELRO). musl applies relro in its dynamic
# loader only, so the program makes its relro segment read-only itself
# (platform/io/static_relro.cpp). Bind-now is what a static program does
# anyway, every relocation applied before main; the mark says so. No
# -fcf-protection there: musl's objects carry no control-flow marks, so the
# linked program would not be marked for the processor's checks either.
#
# What each costs was measured as exact instruction counts under qemu and
# callgrind (docs/performance.md): the hot loops' per-group counts do not
# move on MIPS or ARM and the x86-64 runs grow by under 1%, so every flag is
# on for every file, with the one exception below.
#
# MIPS: no -z relro and no -z now. The MIPS ABI keeps its GOT after .data,
# outside the area relro makes read-only, so relro would guard only the
# init/fini arrays and .data.rel.ro (about 200 bytes here), yet it pads the
# file so that area ends on a 64 KiB page: the stripped program grew by
# 5,216 bytes, past its budget then (65,536 bytes), and no smaller page size fits
# (with 4 KiB pages the stack protector's code moves the boundary up again,
# and 4 KiB-aligned programs do not load on 16 KiB-page kernels). Bind-now
# without relro protects nothing and only slows start-up, which is why
# Debian's own flags drop it whenever relro is off.

option(B64_HARDENING "Build the program with Debian's hardening flags (static builds: those that need no loader)" ON)

if(B64_HARDENING AND NOT B64_STATIC)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()

function(b64_harden_static target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat -Werror=format-security)
  if(NOT B64_MUSL_ROOT)
    target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  if(B64_STATIC_PIE)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(B64_STATIC_RELRO)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/io/static_relro.cpp)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()

function(b64_harden target)
  if(NOT B64_HARDENING)
    return()
  endif()
  if(B64_STATIC)
    b64_harden_static(${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Undefined first: a distribution's own CPPFLAGS may already name a level.
  target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                                           -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_compile_options(${target} PRIVATE -fcf-protection)
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()
