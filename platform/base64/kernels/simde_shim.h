#pragma once

// Portable definitions of the AVX-512 intrinsics the AVX-512 kernel uses
// that SIMDe 0.7.4 lacks: the byte-masked load and store (AVX512BW) and the
// byte compress (VBMI2); and a mended name for one it has. Each follows the
// documented semantics, touching only the bytes its mask selects, so the
// twin reads and writes under the address sanitizer exactly what the
// processor would. Included by avx512_intrinsics.h after SIMDe.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace b64::base64::shim {

inline bool Selected(simde__mmask64 k, std::size_t i) { return ((k >> i) & 1) != 0; }

// dst[i] = k[i] ? mem[i] : 0 for each byte i; no byte outside the mask is read.
inline simde__m512i MaskzLoaduEpi8(simde__mmask64 k, const void* mem) {
  const auto* from = static_cast<const std::uint8_t*>(mem);
  std::uint8_t bytes[64] = {};
  for (std::size_t i = 0; i < 64; ++i) {
    if (Selected(k, i)) bytes[i] = from[i];
  }
  return simde_mm512_loadu_si512(bytes);
}

// mem[i] = a[i] for each byte i with k[i] set; no other byte is written.
inline void MaskStoreuEpi8(void* mem, simde__mmask64 k, simde__m512i a) {
  auto* to = static_cast<std::uint8_t*>(mem);
  std::uint8_t bytes[64];
  simde_mm512_storeu_si512(bytes, a);
  for (std::size_t i = 0; i < 64; ++i) {
    if (Selected(k, i)) to[i] = bytes[i];
  }
}

// The bytes of a with k[i] set, in order, packed at the front; zeros after.
inline simde__m512i MaskzCompressEpi8(simde__mmask64 k, simde__m512i a) {
  std::uint8_t bytes[64];
  std::uint8_t packed[64] = {};
  simde_mm512_storeu_si512(bytes, a);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    if (Selected(k, i)) packed[kept++] = bytes[i];
  }
  return simde_mm512_loadu_si512(packed);
}

}  // namespace b64::base64::shim

// The processor's names for them, as SIMDe's own aliases are spelt.
#define _mm512_maskz_loadu_epi8(k, mem) ::b64::base64::shim::MaskzLoaduEpi8((k), (mem))
#define _mm512_mask_storeu_epi8(mem, k, a) ::b64::base64::shim::MaskStoreuEpi8((mem), (k), (a))
#define _mm512_maskz_compress_epi8(k, a) ::b64::base64::shim::MaskzCompressEpi8((k), (a))
// SIMDe 0.7.4 spells this alias with the four arguments of the masked form.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16((a), (b))
