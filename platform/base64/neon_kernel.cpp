#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base64/alphabet.h"
#include "platform/base64/arm_kernels.h"
#include "platform/base64/drop_bytes.h"

namespace b64::base64 {
namespace {

constexpr std::array<std::uint8_t, 64> kAlphabetBytes = [] {
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(kAlphabet[i]);
  return bytes;
}();

// A byte for each of the characters 0..127, looked up 64 at a time. The
// lookups leave bytes above 127 as they are, so those keep their top bit.
using AsciiTable = std::array<std::uint8_t, 128>;

// Each character's six-bit value, 0xFF for the rest.
constexpr AsciiTable kValues = [] {
  AsciiTable table{};
  for (std::size_t ch = 0; ch < table.size(); ++ch) table[ch] = kDecodeTable[ch];
  return table;
}();

// 0 for the alphabet and "=", 0xFF for the rest.
constexpr AsciiTable kGarbage = [] {
  AsciiTable table{};
  for (std::size_t ch = 0; ch < table.size(); ++ch) {
    const auto byte = static_cast<std::uint8_t>(ch);
    table[ch] = IsAlphabet(byte) || byte == kPad ? 0x00 : 0xFF;
  }
  return table;
}();

// 0xFF for CR and LF, 0 for the other values below 16 (and the lookup
// gives 0 for every byte from 16 up).
constexpr std::array<std::uint8_t, 16> kLineBreaks = [] {
  std::array<std::uint8_t, 16> table{};
  table['\n'] = 0xFF;
  table['\r'] = 0xFF;
  return table;
}();

struct AsciiLookup {
  explicit AsciiLookup(const AsciiTable& table)
      : low(vld1q_u8_x4(table.data())), high(vld1q_u8_x4(table.data() + 64)) {}

  // The entry of each byte below 128; bytes from 128 up stay as they are.
  uint8x16_t operator()(uint8x16_t bytes) const {
    const uint8x16_t looked_up = vqtbx4q_u8(bytes, low, bytes);
    return vqtbx4q_u8(looked_up, high, vsubq_u8(bytes, vdupq_n_u8(64)));
  }

  uint8x16x4_t low;
  uint8x16x4_t high;
};

void EncodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const uint8x16x4_t alphabet = vld1q_u8_x4(kAlphabetBytes.data());
  const uint8x16_t six_bits = vdupq_n_u8(0x3F);
  // Hot loop: 16 groups per step; the load splits out the first, second and
  // third bytes of the groups and the store interleaves their characters.
  for (; groups >= 16; groups -= 16, in += 48, out += 64) {
    const uint8x16x3_t bytes = vld3q_u8(in);
    uint8x16x4_t chars;
    chars.val[0] = vshrq_n_u8(bytes.val[0], 2);
    chars.val[1] = vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[0], 4), bytes.val[1], 4), six_bits);
    chars.val[2] = vandq_u8(vsriq_n_u8(vshlq_n_u8(bytes.val[1], 2), bytes.val[2], 6), six_bits);
    chars.val[3] = vandq_u8(bytes.val[2], six_bits);
    for (uint8x16_t& values : chars.val) values = vqtbl4q_u8(alphabet, values);
    vst4q_u8(out, chars);
  }
  ScalarKernel().encode(in, groups, out);
}

std::size_t DecodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const AsciiLookup values(kValues);
  std::size_t done = 0;
  // Hot loop: 16 groups per step, each position of the groups in its own
  // register; a character outside the alphabet has its top bit set, and one
  // test covers the whole step. Nothing is stored for a step that fails.
  for (; groups - done >= 16; done += 16, in += 64, out += 48) {
    const uint8x16x4_t chars = vld4q_u8(in);
    const uint8x16_t a = values(chars.val[0]);
    const uint8x16_t b = values(chars.val[1]);
    const uint8x16_t c = values(chars.val[2]);
    const uint8x16_t d = values(chars.val[3]);
    if (vmaxvq_u8(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) >= 0x80) break;
    uint8x16x3_t bytes;
    bytes.val[0] = vsraq_n_u8(vshlq_n_u8(a, 2), b, 4);
    bytes.val[1] = vsraq_n_u8(vshlq_n_u8(b, 4), c, 2);
    bytes.val[2] = vsliq_n_u8(d, c, 6);
    vst3q_u8(out, bytes);
  }
  // The portable kernel finds the failing group of a failed step.
  return done + ScalarKernel().decode(in, groups - done, out);
}

struct LineBreaks {
  // Nonzero for each CR and LF.
  uint8x16_t operator()(uint8x16_t bytes) const { return vqtbl1q_u8(table, bytes); }
  uint8x16_t table = vld1q_u8(kLineBreaks.data());
  static constexpr auto kRest = CopyWithoutLineBreaks;
};

struct Garbage {
  // Nonzero for each byte that is neither in the alphabet nor "=".
  uint8x16_t operator()(uint8x16_t bytes) const { return lookup(bytes); }
  AsciiLookup lookup{kGarbage};
  static constexpr auto kRest = CopyBase64Only;
};

// Bit i set for each nonzero byte i of the 64.
inline std::uint64_t BitMask(const uint8x16x4_t& dropped) {
  static constexpr std::array<std::uint8_t, 16> kWeights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights.data());
  std::array<uint8x16_t, 4> bits{};
  for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = vandq_u8(vtstq_u8(dropped.val[k], dropped.val[k]), weights);
  const uint8x16_t halves = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(halves, halves)), 0);
}

inline void Copy64(std::uint8_t* out, const std::uint8_t* in) { vst1q_u8_x4(out, vld1q_u8_x4(in)); }
inline void Copy16(std::uint8_t* out, const std::uint8_t* in) { vst1q_u8(out, vld1q_u8(in)); }

// Hot loop: 64 bytes per step, 16 at a time after that. A step with nothing
// to drop is one store; otherwise each run between dropped bytes is one copy
// of the step's width that later copies overwrite past its end. Loads reach
// a step's width past its start, so steps stop twice that width before the
// end, and the portable pass takes the last bytes.
template <typename Class>
std::size_t CopyKeptNeon(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const Class dropped;
  const std::uint8_t* const start = out;
  std::size_t i = 0;
  for (; i + 128 <= n; i += 64) {
    const uint8x16x4_t v = vld1q_u8_x4(in + i);
    uint8x16x4_t drop;
    for (std::size_t k = 0; k < 4; ++k) drop.val[k] = dropped(v.val[k]);
    if (vmaxvq_u8(vorrq_u8(vorrq_u8(drop.val[0], drop.val[1]), vorrq_u8(drop.val[2], drop.val[3]))) == 0) {
      vst1q_u8_x4(out, v);
      out += 64;
      continue;
    }
    std::uint64_t bits = BitMask(drop);
    unsigned from = 0;
    while (bits != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctzll(bits));
      Copy64(out, in + i + from);
      out += at - from;
      from = at + 1;
      bits &= bits - 1;
    }
    Copy64(out, in + i + from);
    out += 64 - from;
  }
  for (; i + 32 <= n; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint8x16_t drop = dropped(v);
    if (vmaxvq_u8(drop) == 0) {
      vst1q_u8(out, v);
      out += 16;
      continue;
    }
    std::uint64_t bits = BitMask({drop, vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)});
    unsigned from = 0;
    while (bits != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctzll(bits));
      Copy16(out, in + i + from);
      out += at - from;
      from = at + 1;
      bits &= bits - 1;
    }
    Copy16(out, in + i + from);
    out += 16 - from;
  }
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + Class::kRest(in + i, n - i, out);
}

constexpr Kernel kNeon = {"neon", EncodeNeon, DecodeNeon, CopyKeptNeon<LineBreaks>, CopyKeptNeon<Garbage>};

}  // namespace

const Kernel& NeonKernel() { return kNeon; }

}  // namespace b64::base64
