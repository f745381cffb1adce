#pragma once

// What the 64-bit and 32-bit ARM kernels share: splitting 16 groups of
// three bytes into their four six-bit values, and joining them again. The
// lookups between values and characters differ, as AArch32 has no 64-byte
// table lookup.

#include <arm_neon.h>

#include <array>

namespace b64::base64 {

// The six-bit values of 16 groups whose first, second and third bytes are
// in `bytes` (as vld3q_u8 splits them out), the first values first. A
// plain array, not a uint8x16x4_t: GCC for AArch32 keeps the latter on the stack.
inline std::array<uint8x16_t, 4> SixBitValues(const uint8x16x3_t& bytes) {
  const uint8x16_t six_bits = vdupq_n_u8(0x3F);
  return {vshrq_n_u8(bytes.val[0], 2), vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[0], 4), bytes.val[1], 4), six_bits),
          vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[1], 2), bytes.val[2], 6), six_bits),
          vandq_u8(bytes.val[2], six_bits)};
}

// The three bytes of 16 groups from their four six-bit values (for
// vst3q_u8); the values' top two bits are shifted out.
inline uint8x16x3_t JoinSixBitValues(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) {
  return {{vsraq_n_u8(vshlq_n_u8(first, 2), second, 4), vsraq_n_u8(vshlq_n_u8(second, 4), third, 2),
           vsliq_n_u8(fourth, third, 6)}};
}

}  // namespace b64::base64
