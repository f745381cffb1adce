#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/arm_kernels.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/encode_runs.h"

namespace b64::base64 {
namespace {

// A byte for each of the values 0..127, looked up as two registers of 64
// entries. Lookups of the bytes from 128 up find nothing (and give 0).
using AsciiTable = std::array<std::uint8_t, 128>;

// The entry of each byte in a table loaded as `low` and `high`, or 0 for the
// bytes from 128 up.
inline uint8x16_t LookUp(uint8x16_t bytes, const uint8x16x4_t& low, const uint8x16x4_t& high) {
  return vqtbx4q_u8(vqtbl4q_u8(low, bytes), high, vsubq_u8(bytes, vdupq_n_u8(64)));
}

// Each character's six-bit value, 0xFF for the rest.
constexpr AsciiTable kValues = [] {
  AsciiTable table{};
  for (std::size_t ch = 0; ch < table.size(); ++ch) table[ch] = kDecodeTable[ch];
  return table;
}();

// 0xFF for the alphabet and "=", 0 for the rest.
constexpr AsciiTable kBase64Bytes = [] {
  AsciiTable table{};
  for (std::size_t ch = 0; ch < table.size(); ++ch) {
    const auto byte = static_cast<std::uint8_t>(ch);
    table[ch] = IsAlphabet(byte) || byte == kPad ? 0xFF : 0x00;
  }
  return table;
}();

// 0xFF for CR and LF, 0 for the rest.
constexpr AsciiTable kLineBreaks = [] {
  AsciiTable table{};
  table['\n'] = 0xFF;
  table['\r'] = 0xFF;
  return table;
}();

// Encodes 16 groups at `in` into 64 characters at `out`: the load splits
// out the first, second and third bytes of the groups and the store
// interleaves their characters.
inline void EncodeSixteen(const std::uint8_t* in, std::uint8_t* out, const uint8x16x4_t& alphabet) {
  const uint8x16_t six_bits = vdupq_n_u8(0x3F);
  const uint8x16x3_t bytes = vld3q_u8(in);
  uint8x16x4_t chars;
  chars.val[0] = vshrq_n_u8(bytes.val[0], 2);
  chars.val[1] = vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[0], 4), bytes.val[1], 4), six_bits);
  chars.val[2] = vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[1], 2), bytes.val[2], 6), six_bits);
  chars.val[3] = vandq_u8(bytes.val[2], six_bits);
  for (uint8x16_t& values : chars.val) values = vqtbl4q_u8(alphabet, values);
  vst4q_u8(out, chars);
}

void EncodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups < 16) {
    ScalarKernel().encode(in, groups, out);
    return;
  }
  const uint8x16x4_t alphabet = vld1q_u8_x4(kAlphabetBytes.data());
  // Hot loop: 16 groups per step.
  for (; groups >= 16; groups -= 16, in += 48, out += 64) EncodeSixteen(in, out, alphabet);
  // The last groups (a 76-column line has 19) are one more step that ends
  // where the groups end, writing again characters already made.
  if (groups > 0) EncodeSixteen(in - 3 * (16 - groups), out - 4 * (16 - groups), alphabet);
}

// Decodes 16 groups at `in` into 48 bytes at `out`; returns a register
// with a top bit set if any character was outside the alphabet.
inline uint8x16_t DecodeSixteen(const std::uint8_t* in, std::uint8_t* out, const uint8x16x4_t& low,
                                const uint8x16x4_t& high) {
  const uint8x16x4_t chars = vld4q_u8(in);
  // The table gives 0xFF for characters below 128 outside the alphabet and
  // 0 for those from 128 up, whose own top bit joins the test.
  std::array<uint8x16_t, 4> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = LookUp(chars.val[k], low, high);
  const uint8x16x3_t bytes = {
      {vsraq_n_u8(vshlq_n_u8(v[0], 2), v[1], 4), vsraq_n_u8(vshlq_n_u8(v[1], 4), v[2], 2), vsliq_n_u8(v[3], v[2], 6)}};
  vst3q_u8(out, bytes);
  const uint8x16_t found = vorrq_u8(vorrq_u8(v[0], v[1]), vorrq_u8(v[2], v[3]));
  return vorrq_u8(found, vorrq_u8(vorrq_u8(chars.val[0], chars.val[1]), vorrq_u8(chars.val[2], chars.val[3])));
}

inline bool AnyTopBit(uint8x16_t v) { return vmaxvq_u8(v) >= 0x80; }

std::size_t DecodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const uint8x16x4_t low = vld1q_u8_x4(kValues.data());
  const uint8x16x4_t high = vld1q_u8_x4(kValues.data() + 64);
  const std::uint8_t* const start = in;
  const std::uint8_t* const stop = in + groups / 32 * 128;
  // Hot loop: 32 groups per step, 16 at a time with each position of the
  // groups in its own register, and one test for the step. The bytes are
  // stored before the test: past the groups decoded, the output within the
  // groups handed over may be written.
  for (; in != stop; in += 128, out += 96) {
    const uint8x16_t first = DecodeSixteen(in, out, low, high);
    if (AnyTopBit(vorrq_u8(first, DecodeSixteen(in + 64, out + 48, low, high)))) break;
  }
  if (in == stop && groups % 32 >= 16 && !AnyTopBit(DecodeSixteen(in, out, low, high))) {
    in += 64;
    out += 48;
  }
  // The portable kernel finds the failing group of a failed step.
  const auto done = static_cast<std::size_t>(in - start) / 4;
  return done + ScalarKernel().decode(in, groups - done, out);
}

// What the byte-dropping passes ask of a class of bytes: Marks() gives
// each byte's entry in kTable (loaded as `low` and `high`), 0 or 0xFF, and
// the marks of dropped bytes are 0xFF (kMarksKept false) or 0 (true).
struct LineBreaks {
  static uint8x16_t Marks(uint8x16_t bytes, const uint8x16x4_t& low, const uint8x16x4_t& /*high*/) {
    return vqtbl1q_u8(low.val[0], bytes);  // both are below 16
  }
  static constexpr const AsciiTable& kTable = kLineBreaks;
  static constexpr bool kMarksKept = false;
  static constexpr auto kRest = CopyWithoutLineBreaks;
};

struct Base64Bytes {
  static uint8x16_t Marks(uint8x16_t bytes, const uint8x16x4_t& low, const uint8x16x4_t& high) {
    return LookUp(bytes, low, high);
  }
  static constexpr const AsciiTable& kTable = kBase64Bytes;
  static constexpr bool kMarksKept = true;
  static constexpr auto kRest = CopyBase64Only;
};

// 0xFF for each dropped byte of the 16.
template <typename Class>
uint8x16_t DroppedOf(uint8x16_t marks) {
  if constexpr (Class::kMarksKept) return vmvnq_u8(marks);
  return marks;
}

// Bit i set for each dropped byte i of the 64.
template <typename Class>
std::uint64_t DroppedBits(const uint8x16x4_t& marks) {
  static constexpr std::array<std::uint8_t, 16> kWeights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights.data());
  std::array<uint8x16_t, 4> bits{};
  for (std::size_t k = 0; k < bits.size(); ++k) {
    bits[k] = Class::kMarksKept ? vbicq_u8(weights, marks.val[k]) : vandq_u8(marks.val[k], weights);
  }
  const uint8x16_t halves = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(halves, halves)), 0);
}

// Bit 4 i + 3 set for each byte i of the 16 that is 0xFF (the others are 0).
inline std::uint64_t NibbleBits(uint8x16_t dropped) {
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(dropped), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0) & 0x8888888888888888u;
}

// Hot loop: 64 bytes per step, 16 at a time after that. Each step is stored
// whole: the run before its first dropped byte, or all of it when there is
// none. Each later run is one copy of the step's width from the input that
// later copies overwrite past its end. Loads reach a step's width past its
// start, so steps stop twice that width before the end, and the portable
// pass takes the last bytes.
template <typename Class>
std::size_t CopyKeptNeon(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const uint8x16x4_t low = vld1q_u8_x4(Class::kTable.data());
  const uint8x16x4_t high = vld1q_u8_x4(Class::kTable.data() + 64);
  const std::uint8_t* const start = out;
  const std::uint8_t* const end = in + n;
  for (std::size_t steps = n >= 128 ? (n - 128) / 64 + 1 : 0; steps > 0; --steps, in += 64) {
    const uint8x16x4_t v = vld1q_u8_x4(in);
    const uint8x16x4_t marks = {{Class::Marks(v.val[0], low, high), Class::Marks(v.val[1], low, high),
                                 Class::Marks(v.val[2], low, high), Class::Marks(v.val[3], low, high)}};
    vst1q_u8_x4(out, v);
    std::uint64_t bits = DroppedBits<Class>(marks);
    if (bits == 0) {
      out += 64;
      continue;
    }
    const std::uint8_t* at = in + __builtin_ctzll(bits);
    out += at - in;
    const std::uint8_t* run = at + 1;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      at = in + __builtin_ctzll(bits);
      vst1q_u8_x4(out, vld1q_u8_x4(run));
      out += at - run;
      run = at + 1;
    }
    vst1q_u8_x4(out, vld1q_u8_x4(run));
    out += in + 64 - run;
  }
  for (; end - in >= 32; in += 16) {
    const uint8x16_t v = vld1q_u8(in);
    vst1q_u8(out, v);
    std::uint64_t bits = NibbleBits(DroppedOf<Class>(Class::Marks(v, low, high)));
    if (bits == 0) {
      out += 16;
      continue;
    }
    const std::uint8_t* at = in + __builtin_ctzll(bits) / 4;
    out += at - in;
    const std::uint8_t* run = at + 1;
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      at = in + __builtin_ctzll(bits) / 4;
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

// Text is decoded a slice at a time after its line breaks are copied out 64
// bytes a step: a line of 19 groups is too short for the 32-group steps.
constexpr Kernel kNeon = {
    .name = "neon",
    .encode = EncodeNeon,
    .encode_runs = EncodeRunsWith<EncodeNeon>,
    .decode = DecodeNeon,
    .decode_text = DecodeTextByCopy<CopyKeptNeon<LineBreaks>, DecodeNeon>,
    .copy_base64_only = CopyKeptNeon<Base64Bytes>,
};

}  // namespace

const Kernel& NeonKernel() { return kNeon; }

}  // namespace b64::base64
