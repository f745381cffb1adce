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
# default) turns them all off; a static build (B64_STATIC) skips them too,
# since PIE, relro and bind-now are about the dynamic loader.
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

option(B64_HARDENING "Build the program with Debian's hardening flags (not for static builds)" ON)

if(B64_HARDENING AND NOT B64_STATIC)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()

function(b64_harden target)
  if(NOT B64_HARDENING OR B64_STATIC)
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
