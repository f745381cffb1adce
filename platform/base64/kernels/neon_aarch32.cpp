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

namespace b64::base64 {
namespace {

// ------------------------------------------------------------ encoding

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

// The groups after the last 16-group step go to the portable kernel: a
// block's or a staging area's worth of runs has them once.
void EncodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups >= 16) EncodeSixteens(in, groups / 16, out);
  ScalarKernel().encode(in + groups / 16 * 48, groups % 16, out + groups / 16 * 64);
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
  // Stages of 16 runs each when the staging area holds that many, so that
  // no group is left for the portable kernel but in the last stage.
  const std::size_t most = kStage / width >= 16 ? kStage / width / 16 * 16 : kStage / width;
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

// Each character's six-bit value, 0xFF for the rest.
constexpr CharTable kValues = [] {
  CharTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = kDecodeTable[kFirstChar + i];
  return table;
}();

// Decodes `steps` > 0 steps of 32 groups, stopping after the first step
// with a character outside the alphabet; returns the steps left, that one
// included (0 when none failed). The bytes of the failed step are stored
// too: past the groups decoded, the output within the groups handed over
// may be written. Hot loop, written out for the reason EncodeSixteens is:
// 16 groups a pass, 120 instructions a step of two. The tables stay in
// d16-d25; each position of 16 groups is looked up from 0xFF in three vtbx
// pairs by its offsets from "+" (q4, q5 and q7), the values then join in
// q4-q6 for the store, and q15 holds their largest over the step, 0xFF if
// any character failed.
std::size_t DecodeThirtyTwos(const std::uint8_t* in, std::size_t steps, std::uint8_t* out) {
  const std::uint8_t* tables = kValues.data();
  std::uint32_t top = 0;
  std::uint32_t half = 0;  // 1 between the two halves of a step
  asm volatile(
      "vld1.8 {d16-d19}, [%[tables]]!\n"
      "vld1.8 {d20-d23}, [%[tables]]!\n"
      "vld1.8 {d24-d25}, [%[tables]]\n"
      "vmov.i8 q13, #43\n"
      "vmov.i8 q14, #32\n"
      "vmov.i8 q15, #0\n"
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
      "eors %[half], %[half], #1\n"
      "bne 1b\n"
      "vmax.u8 d30, d30, d31\n"
      "vpmax.u8 d30, d30, d30\n"
      "vpmax.u8 d30, d30, d30\n"
      "vpmax.u8 d30, d30, d30\n"
      "vmov.u8 %[top], d30[0]\n"
      "cmp %[top], #0x7f\n"
      "bhi 2f\n"
      "vmov.i8 q15, #0\n"
      "subs %[steps], %[steps], #1\n"
      "bne 1b\n"
      "2:\n"
      : [in] "+r"(in), [out] "+r"(out), [steps] "+r"(steps), [tables] "+r"(tables), [top] "=&r"(top), [half] "+r"(half)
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

// The lowest set bit of bits != 0, a word at a time: the machine finds it
// in a word in two instructions, where __builtin_ctzll calls a library routine.
inline unsigned LowestBit(std::uint64_t bits) {
  const auto low = static_cast<std::uint32_t>(bits);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(bits >> 32));
}

// 64 bytes copied, de-interleaved and interleaved again: two loads and two stores.
inline void Copy64(const std::uint8_t* from, std::uint8_t* to) { vst4q_u8(to, vld4q_u8(from)); }

// Hot loop: 64 bytes per step. Each step is stored whole: the run before its
// first dropped byte, or all of it when there is none. Each later run is one
// copy of 64 bytes from the input that later copies overwrite past its end.
// Loads reach 64 bytes past a step's start, so steps stop 128 bytes before
// the end, and the portable pass takes the last bytes (under 128 a block).
std::size_t CopyBase64OnlyNeon(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const std::uint8_t* const start = out;
  const std::uint8_t* const end = in + n;
  for (std::size_t steps = n >= 128 ? (n - 128) / 64 + 1 : 0; steps > 0; --steps, in += 64) {
    std::uint64_t bits = StoreAndFindGarbage(in, out);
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
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + CopyBase64Only(in, static_cast<std::size_t>(end - in), out);
}

// Text that is not in lines of one width, and the line where decoding
// fails, go to the portable kernel: the program must fit a router's flash
// (CI holds it to a size), and lines of one width are what encoders write.
DecodeProgress DecodeTextPortably(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  return ScalarKernel().decode_text(in, n, out);
}

constexpr Kernel kNeon = {
    .name = "neon",
    .encode = EncodeNeon,
    .encode_runs = EncodeRunsNeon,
    .decode = DecodeNeon,
    .decode_text = DecodeTextByLines<CopyBytes, DecodeNeon, DecodeTextPortably>,
    .copy_base64_only = CopyBase64OnlyNeon,
};

}  // namespace

const Kernel& NeonKernel() { return kNeon; }

}  // namespace b64::base64
