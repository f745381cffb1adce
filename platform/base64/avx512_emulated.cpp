// The AVX-512 kernel's own source, built a second time with
// B64_AVX512_EMULATED against SIMDe's portable intrinsics (see
// avx512_intrinsics.h). A file of its own, as the kernel's file carries the
// AVX-512 compiler flags wherever it is built.
#include "platform/base64/avx512_kernel.cpp"  // NOLINT(bugprone-suspicious-include)
