#pragma once

// What the 64-bit and 32-bit ARM kernels share in decoding: joining the
// six-bit values of 16 groups into their bytes. The lookups of the values
// differ, as AArch32 has no 64-byte table lookup.

#include <arm_neon.h>

namespace b64::base64 {

// The three bytes of 16 groups from their four six-bit values (for
// vst3q_u8); the values' top two bits are shifted out.
inline uint8x16x3_t JoinSixBitValues(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) {
  return {{vsraq_n_u8(vshlq_n_u8(first, 2), second, 4), vsraq_n_u8(vshlq_n_u8(second, 4), third, 2),
           vsliq_n_u8(fourth, third, 6)}};
}

}  // namespace b64::base64
