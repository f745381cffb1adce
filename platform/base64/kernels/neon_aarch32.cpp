// The NEON kernel of 32-bit ARM. This file alone is compiled for ARMv7-A
// with NEON; the program calls into it only where the processor reports
// NEON (RunsNeonKernel). AArch32 looks tables up 8 bytes at a time in at
// most 32 bytes of table, so each lookup below is a few of them.
#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/arm_kernels.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/neon_groups.h"

namespace b64::base64 {
namespace {

inline uint8x8x4_t LoadTable32(const std::uint8_t* at) {
  const uint8x16_t low = vld1q_u8(at);
  const uint8x16_t high = vld1q_u8(at + 16);
  return {{vget_low_u8(low), vget_high_u8(low), vget_low_u8(high), vget_high_u8(high)}};
}

inline uint8x8x2_t LoadTable16(const std::uint8_t* at) { return {{vld1_u8(at), vld1_u8(at + 8)}}; }

// ------------------------------------------------------------ encoding

constexpr std::array<std::uint8_t, 64> kAlphabetBytes = [] {
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(kAlphabet[i]);
  return bytes;
}();

// The alphabet as two tables of 32 characters.
struct Alphabet {
  uint8x8x4_t low;
  uint8x8x4_t high;
};

inline Alphabet LoadAlphabet() { return {LoadTable32(kAlphabetBytes.data()), LoadTable32(kAlphabetBytes.data() + 32)}; }

// The characters of eight six-bit values: the low table gives those below
// 32 (0 for the rest), the high one, looked up by the value with bit 5
// flipped, those from 32 up.
inline uint8x8_t Characters(uint8x8_t values, const Alphabet& alphabet) {
  return vtbx4_u8(vtbl4_u8(alphabet.low, values), alphabet.high, veor_u8(values, vdup_n_u8(32)));
}

// The characters of eight groups from their six-bit values, stored
// interleaved. Stores of 64-bit registers: GCC keeps the 128-bit
// registers of a vst4q_u8 on the stack.
inline void StoreCharacters(uint8x8_t first, uint8x8_t second, uint8x8_t third, uint8x8_t fourth, std::uint8_t* out,
                            const Alphabet& alphabet) {
  const uint8x8x4_t chars = {{Characters(first, alphabet), Characters(second, alphabet), Characters(third, alphabet),
                              Characters(fourth, alphabet)}};
  vst4_u8(out, chars);
}

// Encodes 8 groups at `in` into 32 characters at `out`, in 64-bit registers.
inline void EncodeEight(const std::uint8_t* in, std::uint8_t* out, const Alphabet& alphabet) {
  const uint8x8_t six_bits = vdup_n_u8(0x3F);
  const uint8x8x3_t bytes = vld3_u8(in);
  StoreCharacters(vshr_n_u8(bytes.val[0], 2), vand_u8(vsri_n_u8(vshl_n_u8(bytes.val[0], 4), bytes.val[1], 4), six_bits),
                  vand_u8(vsri_n_u8(vshl_n_u8(bytes.val[1], 2), bytes.val[2], 6), six_bits),
                  vand_u8(bytes.val[2], six_bits), out, alphabet);
}

// Encodes `steps` > 0 steps of 16 groups. Hot loop, written out because
// GCC keeps the register lists of vtbx and vst4 partly on the stack: 34
// instructions a step. The alphabet's halves stay in d16-d23, the six-bit
// values in q2-q5, the values with bit 5 flipped in q6, q7, q14 and q15, and
// each half of the characters goes to d0-d3 for its store.
void EncodeSixteens(const std::uint8_t* in, std::size_t steps, std::uint8_t* out) {
  const std::uint8_t* alphabet = kAlphabetBytes.data();
  asm volatile(
      "vld1.8 {d16-d19}, [%[alphabet]]!\n"
      "vld1.8 {d20-d23}, [%[alphabet]]\n"
      "vmov.i8 q12, #0x3f\n"
      "vmov.i8 q13, #0x20\n"
      "1:\n"
      "vld3.8 {d0, d2, d4}, [%[in]]!\n"
      "vld3.8 {d1, d3, d5}, [%[in]]!\n"
      "vshr.u8 q3, q0, #2\n"
      "vshl.i8 q4, q0, #4\n"
      "vshl.i8 q5, q1, #2\n"
      "vsri.8 q4, q1, #4\n"
      "vsri.8 q5, q2, #6\n"
      "vand q2, q2, q12\n"
      "vand q4, q4, q12\n"
      "vand q5, q5, q12\n"
      "veor q6, q3, q13\n"
      "veor q7, q4, q13\n"
      "veor q14, q5, q13\n"
      "veor q15, q2, q13\n"
      "vtbl.8 d0, {d16-d19}, d6\n"
      "vtbl.8 d1, {d16-d19}, d8\n"
      "vtbl.8 d2, {d16-d19}, d10\n"
      "vtbl.8 d3, {d16-d19}, d4\n"
      "vtbx.8 d0, {d20-d23}, d12\n"
      "vtbx.8 d1, {d20-d23}, d14\n"
      "vtbx.8 d2, {d20-d23}, d28\n"
      "vtbx.8 d3, {d20-d23}, d30\n"
      "vst4.8 {d0-d3}, [%[out]]!\n"
      "vtbl.8 d0, {d16-d19}, d7\n"
      "vtbl.8 d1, {d16-d19}, d9\n"
      "vtbl.8 d2, {d16-d19}, d11\n"
      "vtbl.8 d3, {d16-d19}, d5\n"
      "vtbx.8 d0, {d20-d23}, d13\n"
      "vtbx.8 d1, {d20-d23}, d15\n"
      "vtbx.8 d2, {d20-d23}, d29\n"
      "vtbx.8 d3, {d20-d23}, d31\n"
      "vst4.8 {d0-d3}, [%[out]]!\n"
      "subs %[steps], %[steps], #1\n"
      "bne 1b\n"
      : [in] "+r"(in), [out] "+r"(out), [steps] "+r"(steps), [alphabet] "+r"(alphabet)
      :
      : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", "d16",
        "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31",
        "memory", "cc");
}

void EncodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups < 8) {
    ScalarKernel().encode(in, groups, out);
    return;
  }
  if (groups >= 16) EncodeSixteens(in, groups / 16, out);
  in += groups / 16 * 48;
  out += groups / 16 * 64;
  groups %= 16;
  const Alphabet alphabet = LoadAlphabet();
  if (groups > 8) {
    EncodeEight(in, out, alphabet);
    in += 24;
    out += 32;
    groups -= 8;
  }
  // The last groups are one 8-group step that ends where the groups end,
  // writing again characters already made.
  if (groups > 0) EncodeEight(in - 3 * (8 - groups), out - 4 * (8 - groups), alphabet);
}

// `n` >= 32 bytes copied in 32-byte pieces, the last ending where they
// end; a piece is de-interleaved and interleaved again, one load and one
// store. Lines up to 96 bytes (76-column ones among them) take no loop.
inline void CopyBytes(const std::uint8_t* from, std::size_t n, std::uint8_t* to) {
  const auto copy = [&](std::size_t at) { vst2q_u8(to + at, vld2q_u8(from + at)); };
  if (n <= 96) {
    copy(0);
    if (n > 64) copy(32);
    copy(n - 32);
    return;
  }
  std::size_t at = 0;
  for (; at + 32 < n; at += 32) copy(at);
  copy(n - 32);
}

// Runs are encoded back to back, as their bytes lie, into a staging area
// in L1 and copied out to their places: a line of 19 groups takes no step
// of its own. Runs too short to copy in pieces, or too long for the
// staging area, are encoded where they go.
void EncodeRunsNeon(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                    std::uint8_t* out) {
  constexpr std::size_t kStage = 4096;
  const std::size_t width = groups * 4;
  if (width < 32 || width > kStage) {
    // Hot loop: one run per step.
    for (; runs > 0; --runs, in += groups * 3, out += stride) EncodeNeon(in, groups, out);
    return;
  }
  alignas(64) std::uint8_t stage[kStage];
  const std::size_t most = kStage / width;
  // Hot loop: a stage of runs at a time.
  while (runs > 0) {
    const std::size_t n = runs < most ? runs : most;
    EncodeNeon(in, n * groups, stage);
    for (std::size_t k = 0; k < n; ++k, out += stride) CopyBytes(stage + k * width, width, out);
    in += n * groups * 3;
    runs -= n;
  }
}

// ------------------------------------------------------------ decoding

// A byte for each of the 80 characters from "+" to "z" (every alphabet
// character is among them), as tables of 32, 32 and 16.
using CharTable = std::array<std::uint8_t, 80>;
constexpr std::uint8_t kFirstChar = '+';

struct CharTables {
  uint8x8x4_t first;
  uint8x8x4_t second;
  uint8x8x2_t third;
};

inline CharTables LoadCharTables(const CharTable& table) {
  return {LoadTable32(table.data()), LoadTable32(table.data() + 32), LoadTable16(table.data() + 64)};
}

// Each character's six-bit value, 0xFF for the rest.
constexpr CharTable kValues = [] {
  CharTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = kDecodeTable[kFirstChar + i];
  return table;
}();

// The entries of eight bytes at their offsets from "+" in the three tables
// (`from_second` and `from_third` being 32 and 64 less), 0xFF for bytes
// outside the tables.
inline uint8x8_t LookUp(uint8x8_t from_first, uint8x8_t from_second, uint8x8_t from_third, uint8x8_t none,
                        const CharTables& tables) {
  const uint8x8_t first = vtbx4_u8(none, tables.first, from_first);
  return vtbx2_u8(vtbx4_u8(first, tables.second, from_second), tables.third, from_third);
}

inline uint8x16_t LookUp(uint8x16_t bytes, const CharTables& tables) {
  const uint8x16_t from_first = vsubq_u8(bytes, vdupq_n_u8(kFirstChar));
  const uint8x16_t from_second = vsubq_u8(from_first, vdupq_n_u8(32));
  const uint8x16_t from_third = vsubq_u8(from_second, vdupq_n_u8(32));
  const uint8x16_t none = vdupq_n_u8(0xFF);
  return vcombine_u8(
      LookUp(vget_low_u8(from_first), vget_low_u8(from_second), vget_low_u8(from_third), vget_low_u8(none), tables),
      LookUp(vget_high_u8(from_first), vget_high_u8(from_second), vget_high_u8(from_third), vget_high_u8(none),
             tables));
}

// Decodes 16 groups at `in` into 48 bytes at `out`; returns a register
// with a top bit set if any character was outside the alphabet (its
// value 0xFF).
inline uint8x16_t DecodeSixteen(const std::uint8_t* in, std::uint8_t* out, const CharTables& tables) {
  const uint8x16x4_t chars = vld4q_u8(in);
  std::array<uint8x16_t, 4> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = LookUp(chars.val[k], tables);
  vst3q_u8(out, JoinSixBitValues(v[0], v[1], v[2], v[3]));
  return vorrq_u8(vorrq_u8(v[0], v[1]), vorrq_u8(v[2], v[3]));
}

inline bool AnyTopBit(uint8x16_t v) {
  const uint8x8_t folded = vorr_u8(vget_low_u8(v), vget_high_u8(v));
  return (vget_lane_u64(vreinterpret_u64_u8(folded), 0) & 0x8080808080808080u) != 0;
}

// Decodes `steps` > 0 steps of 32 groups, stopping after the first step
// with a character outside the alphabet; returns the steps left, that one
// included (0 when none failed). The bytes of the failed step are stored
// too: past the groups decoded, the output within the groups handed over
// may be written. Hot loop, written out for the reason EncodeSixteens is:
// 115 instructions a step. The tables stay in d16-d25; each position of
// 16 groups is looked up from 0xFF in three vtbx pairs by its offsets from
// "+" (q4, q5 and q7), the values then join in q4-q6 for the store, and
// q15 holds their largest, 0xFF if any character failed.
std::size_t DecodeThirtyTwos(const std::uint8_t* in, std::size_t steps, std::uint8_t* out) {
  const std::uint8_t* tables = kValues.data();
  std::uint32_t top = 0;
  asm volatile(
      "vld1.8 {d16-d19}, [%[tables]]!\n"
      "vld1.8 {d20-d23}, [%[tables]]!\n"
      "vld1.8 {d24-d25}, [%[tables]]\n"
      "vmov.i8 q13, #43\n"
      "vmov.i8 q14, #32\n"
      "1:\n"
      "vld4.8 {d0, d2, d4, d6}, [%[in]]!\n"
      "vld4.8 {d1, d3, d5, d7}, [%[in]]!\n"
      "vsub.i8 q4, q0, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q0, #0xff\n"
      "vtbx.8 d0, {d16-d19}, d8\n"
      "vtbx.8 d1, {d16-d19}, d9\n"
      "vtbx.8 d0, {d20-d23}, d10\n"
      "vtbx.8 d1, {d20-d23}, d11\n"
      "vtbx.8 d0, {d24-d25}, d14\n"
      "vtbx.8 d1, {d24-d25}, d15\n"
      "vsub.i8 q4, q1, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q1, #0xff\n"
      "vtbx.8 d2, {d16-d19}, d8\n"
      "vtbx.8 d3, {d16-d19}, d9\n"
      "vtbx.8 d2, {d20-d23}, d10\n"
      "vtbx.8 d3, {d20-d23}, d11\n"
      "vtbx.8 d2, {d24-d25}, d14\n"
      "vtbx.8 d3, {d24-d25}, d15\n"
      "vsub.i8 q4, q2, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q2, #0xff\n"
      "vtbx.8 d4, {d16-d19}, d8\n"
      "vtbx.8 d5, {d16-d19}, d9\n"
      "vtbx.8 d4, {d20-d23}, d10\n"
      "vtbx.8 d5, {d20-d23}, d11\n"
      "vtbx.8 d4, {d24-d25}, d14\n"
      "vtbx.8 d5, {d24-d25}, d15\n"
      "vsub.i8 q4, q3, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q6, #0xff\n"
      "vtbx.8 d12, {d16-d19}, d8\n"
      "vtbx.8 d13, {d16-d19}, d9\n"
      "vtbx.8 d12, {d20-d23}, d10\n"
      "vtbx.8 d13, {d20-d23}, d11\n"
      "vtbx.8 d12, {d24-d25}, d14\n"
      "vtbx.8 d13, {d24-d25}, d15\n"
      "vmax.u8 q15, q0, q1\n"
      "vmax.u8 q15, q15, q2\n"
      "vmax.u8 q15, q15, q6\n"
      "vshl.i8 q4, q0, #2\n"
      "vsra.u8 q4, q1, #4\n"
      "vshl.i8 q5, q1, #4\n"
      "vsra.u8 q5, q2, #2\n"
      "vsli.8 q6, q2, #6\n"
      "vst3.8 {d8, d10, d12}, [%[out]]!\n"
      "vst3.8 {d9, d11, d13}, [%[out]]!\n"
      "vld4.8 {d0, d2, d4, d6}, [%[in]]!\n"
      "vld4.8 {d1, d3, d5, d7}, [%[in]]!\n"
      "vsub.i8 q4, q0, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q0, #0xff\n"
      "vtbx.8 d0, {d16-d19}, d8\n"
      "vtbx.8 d1, {d16-d19}, d9\n"
      "vtbx.8 d0, {d20-d23}, d10\n"
      "vtbx.8 d1, {d20-d23}, d11\n"
      "vtbx.8 d0, {d24-d25}, d14\n"
      "vtbx.8 d1, {d24-d25}, d15\n"
      "vsub.i8 q4, q1, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q1, #0xff\n"
      "vtbx.8 d2, {d16-d19}, d8\n"
      "vtbx.8 d3, {d16-d19}, d9\n"
      "vtbx.8 d2, {d20-d23}, d10\n"
      "vtbx.8 d3, {d20-d23}, d11\n"
      "vtbx.8 d2, {d24-d25}, d14\n"
      "vtbx.8 d3, {d24-d25}, d15\n"
      "vsub.i8 q4, q2, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q2, #0xff\n"
      "vtbx.8 d4, {d16-d19}, d8\n"
      "vtbx.8 d5, {d16-d19}, d9\n"
      "vtbx.8 d4, {d20-d23}, d10\n"
      "vtbx.8 d5, {d20-d23}, d11\n"
      "vtbx.8 d4, {d24-d25}, d14\n"
      "vtbx.8 d5, {d24-d25}, d15\n"
      "vsub.i8 q4, q3, q13\n"
      "vsub.i8 q5, q4, q14\n"
      "vsub.i8 q7, q5, q14\n"
      "vmov.i8 q6, #0xff\n"
      "vtbx.8 d12, {d16-d19}, d8\n"
      "vtbx.8 d13, {d16-d19}, d9\n"
      "vtbx.8 d12, {d20-d23}, d10\n"
      "vtbx.8 d13, {d20-d23}, d11\n"
      "vtbx.8 d12, {d24-d25}, d14\n"
      "vtbx.8 d13, {d24-d25}, d15\n"
      "vmax.u8 q15, q15, q0\n"
      "vmax.u8 q15, q15, q1\n"
      "vmax.u8 q15, q15, q2\n"
      "vmax.u8 q15, q15, q6\n"
      "vshl.i8 q4, q0, #2\n"
      "vsra.u8 q4, q1, #4\n"
      "vshl.i8 q5, q1, #4\n"
      "vsra.u8 q5, q2, #2\n"
      "vsli.8 q6, q2, #6\n"
      "vst3.8 {d8, d10, d12}, [%[out]]!\n"
      "vst3.8 {d9, d11, d13}, [%[out]]!\n"
      "vmax.u8 d30, d30, d31\n"
      "vpmax.u8 d30, d30, d30\n"
      "vpmax.u8 d30, d30, d30\n"
      "vpmax.u8 d30, d30, d30\n"
      "vmov.u8 %[top], d30[0]\n"
      "cmp %[top], #0x7f\n"
      "bhi 2f\n"
      "subs %[steps], %[steps], #1\n"
      "bne 1b\n"
      "2:\n"
      : [in] "+r"(in), [out] "+r"(out), [steps] "+r"(steps), [tables] "+r"(tables), [top] "=&r"(top)
      :
      : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", "d16",
        "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31",
        "memory", "cc");
  return steps;
}

std::size_t DecodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const std::uint8_t* const start = in;
  const std::size_t steps = groups / 32;
  const std::size_t left = steps > 0 ? DecodeThirtyTwos(in, steps, out) : 0;
  in += (steps - left) * 128;
  out += (steps - left) * 96;
  if (left == 0 && groups % 32 >= 16 && !AnyTopBit(DecodeSixteen(in, out, LoadCharTables(kValues)))) {
    in += 64;
    out += 48;
  }
  // The portable kernel finds the failing group of a failed step.
  const auto done = static_cast<std::size_t>(in - start) / 4;
  return done + ScalarKernel().decode(in, groups - done, out);
}

// ------------------------------------------------------------ dropping bytes

// Each lane's bit in the mask of its 8 bytes.
constexpr std::array<std::uint8_t, 16> kWeights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// Byte 8 k + i is dropped by the garbage pass when bit i of entry k is
// set: 32 entries for the 256 byte values.
constexpr std::array<std::uint8_t, 32> kDroppedBits = [] {
  std::array<std::uint8_t, 32> rows{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (!IsAlphabet(b) && b != kPad) rows[byte / 8] = static_cast<std::uint8_t>(rows[byte / 8] | 1u << (byte % 8));
  }
  return rows;
}();

// Each lane's place in its 8 bytes.
constexpr std::array<std::int8_t, 16> kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};

// Stores the 64 bytes at `in` at `out` and returns bit i set for each byte
// i the garbage pass drops. Hot loop body, written out for the reason
// EncodeSixteens is: 44 instructions. Each byte's row of kDroppedBits (its
// top five bits) is looked up, shifted by its lane's place less its own
// low three bits and kept at its lane's weight (q4-q7), and pairwise sums
// make the mask.
std::uint64_t StoreAndFindGarbage(const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  asm volatile(
      "vld1.8 {d16-d19}, [%[rows]]\n"
      "vld1.8 {d20-d21}, [%[lanes]]\n"
      "vld1.8 {d22-d23}, [%[weights]]\n"
      "vmov.i8 q12, #7\n"
      "vld1.8 {d0-d3}, [%[in]]!\n"
      "vld1.8 {d4-d7}, [%[in]]\n"
      "vst1.8 {d0-d3}, [%[out]]!\n"
      "vst1.8 {d4-d7}, [%[out]]\n"
      "vshr.u8 q4, q0, #3\n"
      "vtbl.8 d8, {d16-d19}, d8\n"
      "vtbl.8 d9, {d16-d19}, d9\n"
      "vand q13, q0, q12\n"
      "vsub.i8 q13, q10, q13\n"
      "vshl.u8 q4, q4, q13\n"
      "vand q4, q4, q11\n"
      "vshr.u8 q5, q1, #3\n"
      "vtbl.8 d10, {d16-d19}, d10\n"
      "vtbl.8 d11, {d16-d19}, d11\n"
      "vand q13, q1, q12\n"
      "vsub.i8 q13, q10, q13\n"
      "vshl.u8 q5, q5, q13\n"
      "vand q5, q5, q11\n"
      "vshr.u8 q6, q2, #3\n"
      "vtbl.8 d12, {d16-d19}, d12\n"
      "vtbl.8 d13, {d16-d19}, d13\n"
      "vand q13, q2, q12\n"
      "vsub.i8 q13, q10, q13\n"
      "vshl.u8 q6, q6, q13\n"
      "vand q6, q6, q11\n"
      "vshr.u8 q7, q3, #3\n"
      "vtbl.8 d14, {d16-d19}, d14\n"
      "vtbl.8 d15, {d16-d19}, d15\n"
      "vand q13, q3, q12\n"
      "vsub.i8 q13, q10, q13\n"
      "vshl.u8 q7, q7, q13\n"
      "vand q7, q7, q11\n"
      "vpadd.i8 d8, d8, d9\n"
      "vpadd.i8 d9, d10, d11\n"
      "vpadd.i8 d10, d12, d13\n"
      "vpadd.i8 d11, d14, d15\n"
      "vpadd.i8 d8, d8, d9\n"
      "vpadd.i8 d9, d10, d11\n"
      "vpadd.i8 d8, d8, d9\n"
      "vmov %[low], %[high], d8\n"
      : [in] "+r"(in), [out] "+r"(out), [low] "=r"(low), [high] "=r"(high)
      : [rows] "r"(kDroppedBits.data()), [lanes] "r"(kLanes.data()), [weights] "r"(kWeights.data())
      : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", "d16",
        "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "memory");
  return std::uint64_t{high} << 32 | low;
}

// What the byte-dropping passes ask of a class of bytes: Tables() loads
// what Dropped() looks up, and Dropped() gives each of 16 bytes its lane's
// weight (kWeights) when it is dropped, 0 when kept.
struct LineBreaks {
  using Tables = uint8x8x2_t;
  static Tables Load() {
    static constexpr std::array<std::uint8_t, 16> kBreaks = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    return LoadTable16(kBreaks.data());
  }
  // Bytes from 16 up are outside the table and give 0.
  static uint8x16_t Dropped(uint8x16_t bytes, const Tables& breaks, uint8x16_t weights) {
    const uint8x16_t marks = vcombine_u8(vtbl2_u8(breaks, vget_low_u8(bytes)), vtbl2_u8(breaks, vget_high_u8(bytes)));
    return vandq_u8(marks, weights);
  }
  static std::uint64_t StoreAndFindDropped(const std::uint8_t* in, std::uint8_t* out, const Tables& breaks,
                                           uint8x16_t weights);
  static constexpr auto kRest = CopyWithoutLineBreaks;
};

struct Base64Bytes {
  // Byte 8 k + i is dropped when bit i of entry k is set: 32 entries for
  // the 256 byte values.
  using Tables = uint8x8x4_t;
  static Tables Load() { return LoadTable32(kDroppedBits.data()); }
  // The entry of each byte's row, shifted so that the byte's own bit lands
  // on its lane's weight.
  static uint8x16_t Dropped(uint8x16_t bytes, const Tables& rows, uint8x16_t weights) {
    const uint8x16_t row = vshrq_n_u8(bytes, 3);
    const uint8x16_t entries = vcombine_u8(vtbl4_u8(rows, vget_low_u8(row)), vtbl4_u8(rows, vget_high_u8(row)));
    const int8x16_t shift = vsubq_s8(vld1q_s8(kLanes.data()), vreinterpretq_s8_u8(vandq_u8(bytes, vdupq_n_u8(7))));
    return vandq_u8(vshlq_u8(entries, shift), weights);
  }
  static std::uint64_t StoreAndFindDropped(const std::uint8_t* in, std::uint8_t* out, const Tables& /*rows*/,
                                           uint8x16_t /*weights*/) {
    return StoreAndFindGarbage(in, out);
  }
  static constexpr auto kRest = CopyBase64Only;
};

// Bit i set for each dropped byte i of the 64, from their weighted marks.
inline std::uint64_t DroppedBits(const std::array<uint8x16_t, 4>& dropped) {
  const uint8x8_t first = vpadd_u8(vpadd_u8(vget_low_u8(dropped[0]), vget_high_u8(dropped[0])),
                                   vpadd_u8(vget_low_u8(dropped[1]), vget_high_u8(dropped[1])));
  const uint8x8_t second = vpadd_u8(vpadd_u8(vget_low_u8(dropped[2]), vget_high_u8(dropped[2])),
                                    vpadd_u8(vget_low_u8(dropped[3]), vget_high_u8(dropped[3])));
  return vget_lane_u64(vreinterpret_u64_u8(vpadd_u8(first, second)), 0);
}

std::uint64_t LineBreaks::StoreAndFindDropped(const std::uint8_t* in, std::uint8_t* out, const Tables& breaks,
                                              uint8x16_t weights) {
  const std::array<uint8x16_t, 4> v = {vld1q_u8(in), vld1q_u8(in + 16), vld1q_u8(in + 32), vld1q_u8(in + 48)};
  for (std::size_t k = 0; k < v.size(); ++k) vst1q_u8(out + 16 * k, v[k]);
  return DroppedBits({Dropped(v[0], breaks, weights), Dropped(v[1], breaks, weights), Dropped(v[2], breaks, weights),
                      Dropped(v[3], breaks, weights)});
}

// The same for 16 bytes.
inline unsigned DroppedBits(uint8x16_t dropped) {
  const uint8x8_t pairs = vpadd_u8(vget_low_u8(dropped), vget_high_u8(dropped));
  const uint8x8_t quads = vpadd_u8(pairs, pairs);
  return vget_lane_u16(vreinterpret_u16_u8(vpadd_u8(quads, quads)), 0);
}

// The lowest set bit of bits != 0, a word at a time: the machine finds it
// in a word in two instructions, where __builtin_ctzll calls a library routine.
inline unsigned LowestBit(std::uint64_t bits) {
  const auto low = static_cast<std::uint32_t>(bits);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(bits >> 32));
}

// 64 bytes copied, de-interleaved and interleaved again: two loads and two stores.
inline void Copy64(const std::uint8_t* from, std::uint8_t* to) { vst4q_u8(to, vld4q_u8(from)); }

// Hot loop: 64 bytes per step, 16 at a time after that. Each step is stored
// whole: the run before its first dropped byte, or all of it when there is
// none. Each later run is one copy of the step's width from the input that
// later copies overwrite past its end. Loads reach a step's width past its
// start, so steps stop twice that width before the end, and the portable
// pass takes the last bytes.
template <typename Class>
std::size_t CopyKeptNeon(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const typename Class::Tables tables = Class::Load();
  const uint8x16_t weights = vld1q_u8(kWeights.data());
  const std::uint8_t* const start = out;
  const std::uint8_t* const end = in + n;
  for (std::size_t steps = n >= 128 ? (n - 128) / 64 + 1 : 0; steps > 0; --steps, in += 64) {
    std::uint64_t bits = Class::StoreAndFindDropped(in, out, tables, weights);
    if (bits == 0) {
      out += 64;
      continue;
    }
    const std::uint8_t* at = in + LowestBit(bits);
    out += at - in;
    const std::uint8_t* run = at + 1;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      at = in + LowestBit(bits);
      Copy64(run, out);
      out += at - run;
      run = at + 1;
    }
    Copy64(run, out);
    out += in + 64 - run;
  }
  for (; end - in >= 32; in += 16) {
    const uint8x16_t v = vld1q_u8(in);
    vst1q_u8(out, v);
    unsigned bits = DroppedBits(Class::Dropped(v, tables, weights));
    if (bits == 0) {
      out += 16;
      continue;
    }
    const std::uint8_t* at = in + __builtin_ctz(bits);
    out += at - in;
    const std::uint8_t* run = at + 1;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      at = in + __builtin_ctz(bits);
      vst1q_u8(out, vld1q_u8(run));
      out += at - run;
      run = at + 1;
    }
    vst1q_u8(out, vld1q_u8(run));
    out += in + 16 - run;
  }
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + Class::kRest(in, static_cast<std::size_t>(end - in), out);
}

// Text in lines of one width is gathered line by line without its breaks;
// any other text is copied without its breaks 64 bytes a step. Either way
// it is decoded in 32-group steps.
constexpr auto kDecodeText =
    DecodeTextByLines<CopyBytes, DecodeNeon, DecodeTextByCopy<CopyKeptNeon<LineBreaks>, DecodeNeon>>;

constexpr Kernel kNeon = {
    .name = "neon",
    .encode = EncodeNeon,
    .encode_runs = EncodeRunsNeon,
    .decode = DecodeNeon,
    .decode_text = kDecodeText,
    .copy_base64_only = CopyKeptNeon<Base64Bytes>,
};

}  // namespace

const Kernel& NeonKernel() { return kNeon; }

}  // namespace b64::base64
