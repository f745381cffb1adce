#pragma once

// The AVX-512 intrinsics the AVX-512 kernel is written with: the processor's
// own, or, for the emulated twin (B64_AVX512_EMULATED), SIMDe's portable
// definitions under the same names, so one source builds both.

#if defined(B64_AVX512_EMULATED)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include "platform/base64/kernels/simde_shim.h"
#else
// GCC 12 takes the undefined vector its headers start some AVX-512
// intrinsics from for an uninitialised variable once they are inlined.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#endif

#include <cstdint>

namespace b64::base64 {

// One bit per byte of a 64-byte vector, bit i for byte i. SIMDe has no
// alias for the processor's mask type; both are 64-bit integers.
#if defined(B64_AVX512_EMULATED)
using Mask64 = simde__mmask64;
#else
using Mask64 = __mmask64;
#endif

}  // namespace b64::base64
