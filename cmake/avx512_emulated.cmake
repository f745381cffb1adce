# The AVX-512 kernel built a second time against SIMDe's portable intrinsics
# (Debian: libsimde-dev, headers only), with no AVX-512 compiler flags, so
# it runs on any x86-64 processor: the test-only kernel "avx512-emulated",
# linked into the unit suites, fuzzers and benchmarks, never into b64.
# Targets that link it see B64_AVX512_TWIN.
find_path(B64_SIMDE_INCLUDE_DIR simde/x86/avx512.h)
if(NOT B64_SIMDE_INCLUDE_DIR)
  # Builds without tests, fuzzers and benchmarks need no SIMDe.
  message(FATAL_ERROR "SIMDe not found: install the Debian package libsimde-dev")
endif()

add_library(b64_avx512_emulated STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/platform/base64/avx512_emulated.cpp)
target_include_directories(b64_avx512_emulated SYSTEM PRIVATE ${B64_SIMDE_INCLUDE_DIR})
target_compile_definitions(b64_avx512_emulated PRIVATE B64_AVX512_EMULATED INTERFACE B64_AVX512_TWIN)
# SIMDe passes 64-byte vectors by value, on which GCC notes an ABI change.
target_compile_options(b64_avx512_emulated PRIVATE -O2 -Wno-psabi)
target_link_libraries(b64_avx512_emulated PUBLIC b64core)
