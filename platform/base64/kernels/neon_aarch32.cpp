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

inline uint8x16_t Characters(uint8x16_t values, const Alphabet& alphabet) {
  return vcombine_u8(Characters(vget_low_u8(values), alphabet), Characters(vget_high_u8(values), alphabet));
}

// The characters of eight groups from their six-bit values, stored
// interleaved. Stores of 64-bit registers: GCC keeps the 128-bit
// registers of a vst4q_u8 on the stack.
inline void StoreCharacters(uint8x8_t first, uint8x8_t second, uint8x8_t third, uint8x8_t fourth, std::uint8_t* out,
                            const Alphabet& alphabet) {
  vst4_u8(out, {{Characters(first, alphabet), Characters(second, alphabet), Characters(third, alphabet),
                 Characters(fourth, alphabet)}});
}

// Encodes 16 groups at `in` into 64 characters at `out`.
inline void EncodeSixteen(const std::uint8_t* in, std::uint8_t* out, const Alphabet& alphabet) {
  const std::array<uint8x16_t, 4> v = SixBitValues(vld3q_u8(in));
  StoreCharacters(vget_low_u8(v[0]), vget_low_u8(v[1]), vget_low_u8(v[2]), vget_low_u8(v[3]), out, alphabet);
  StoreCharacters(vget_high_u8(v[0]), vget_high_u8(v[1]), vget_high_u8(v[2]), vget_high_u8(v[3]), out + 32, alphabet);
}

// Encodes 8 groups at `in` into 32 characters at `out`, in 64-bit registers.
inline void EncodeEight(const std::uint8_t* in, std::uint8_t* out, const Alphabet& alphabet) {
  const uint8x8_t six_bits = vdup_n_u8(0x3F);
  const uint8x8x3_t bytes = vld3_u8(in);
  StoreCharacters(vshr_n_u8(bytes.val[0], 2), vand_u8(vsri_n_u8(vshl_n_u8(bytes.val[0], 4), bytes.val[1], 4), six_bits),
                  vand_u8(vsri_n_u8(vshl_n_u8(bytes.val[1], 2), bytes.val[2], 6), six_bits),
                  vand_u8(bytes.val[2], six_bits), out, alphabet);
}

// Encodes with the alphabet loaded by the caller, once for all the runs.
[[gnu::always_inline]] inline void EncodeWith(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
                                              const Alphabet& alphabet) {
  if (groups < 8) {
    ScalarKernel().encode(in, groups, out);
    return;
  }
  // Hot loop: 16 groups per step.
  for (; groups >= 16; groups -= 16, in += 48, out += 64) EncodeSixteen(in, out, alphabet);
  if (groups > 8) {
    EncodeEight(in, out, alphabet);
    in += 24;
    out += 32;
    groups -= 8;
  }
  // The last groups (a 76-column line has 3 after its 16) are one 8-group
  // step that ends where the groups end, writing again characters already made.
  if (groups > 0) EncodeEight(in - 3 * (8 - groups), out - 4 * (8 - groups), alphabet);
}

void EncodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  EncodeWith(in, groups, out, LoadAlphabet());
}

// Hot loop: one run, such as a line, per step.
void EncodeRunsNeon(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                    std::uint8_t* out) {
  const Alphabet alphabet = LoadAlphabet();
  for (; runs > 0; --runs, in += groups * 3, out += stride) EncodeWith(in, groups, out, alphabet);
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

std::size_t DecodeNeon(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const CharTables tables = LoadCharTables(kValues);
  const std::uint8_t* const start = in;
  const std::uint8_t* const stop = in + groups / 32 * 128;
  // Hot loop: 32 groups per step, 16 at a time, and one test for the step.
  // The bytes are stored before the test: past the groups decoded, the
  // output within the groups handed over may be written.
  for (; in != stop; in += 128, out += 96) {
    const uint8x16_t first = DecodeSixteen(in, out, tables);
    if (AnyTopBit(vorrq_u8(first, DecodeSixteen(in + 64, out + 48, tables)))) break;
  }
  if (in == stop && groups % 32 >= 16 && !AnyTopBit(DecodeSixteen(in, out, tables))) {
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
  static constexpr auto kRest = CopyWithoutLineBreaks;
};

struct Base64Bytes {
  // Byte 8 k + i is dropped when bit i of entry k is set: 32 entries for
  // the 256 byte values.
  using Tables = uint8x8x4_t;
  static Tables Load() {
    static constexpr std::array<std::uint8_t, 32> kDroppedBits = [] {
      std::array<std::uint8_t, 32> rows{};
      for (std::size_t byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        if (!IsAlphabet(b) && b != kPad) rows[byte / 8] = static_cast<std::uint8_t>(rows[byte / 8] | 1u << (byte % 8));
      }
      return rows;
    }();
    return LoadTable32(kDroppedBits.data());
  }
  // The entry of each byte's row, shifted so that the byte's own bit lands
  // on its lane's weight.
  static uint8x16_t Dropped(uint8x16_t bytes, const Tables& rows, uint8x16_t weights) {
    static constexpr std::array<std::int8_t, 16> kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8x16_t row = vshrq_n_u8(bytes, 3);
    const uint8x16_t entries = vcombine_u8(vtbl4_u8(rows, vget_low_u8(row)), vtbl4_u8(rows, vget_high_u8(row)));
    const int8x16_t shift = vsubq_s8(vld1q_s8(kLanes.data()), vreinterpretq_s8_u8(vandq_u8(bytes, vdupq_n_u8(7))));
    return vandq_u8(vshlq_u8(entries, shift), weights);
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

// The same for 16 bytes.
inline unsigned DroppedBits(uint8x16_t dropped) {
  const uint8x8_t pairs = vpadd_u8(vget_low_u8(dropped), vget_high_u8(dropped));
  const uint8x8_t quads = vpadd_u8(pairs, pairs);
  return vget_lane_u16(vreinterpret_u16_u8(vpadd_u8(quads, quads)), 0);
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
    const std::array<uint8x16_t, 4> v = {vld1q_u8(in), vld1q_u8(in + 16), vld1q_u8(in + 32), vld1q_u8(in + 48)};
    const std::array<uint8x16_t, 4> dropped = {
        Class::Dropped(v[0], tables, weights), Class::Dropped(v[1], tables, weights),
        Class::Dropped(v[2], tables, weights), Class::Dropped(v[3], tables, weights)};
    for (std::size_t k = 0; k < v.size(); ++k) vst1q_u8(out + 16 * k, v[k]);
    const std::uint64_t bits = DroppedBits(dropped);
    if (bits == 0) {
      out += 64;
      continue;
    }
    // The bits a word at a time: the machine finds the lowest bit of a word in two instructions.
    const std::uint8_t* run = in;
    for (std::size_t half = 0; half < 2; ++half) {
      for (auto word = static_cast<std::uint32_t>(bits >> (32 * half)); word != 0; word &= word - 1) {
        const std::uint8_t* const at = in + 32 * half + __builtin_ctz(word);
        if (run != in) Copy64(run, out);
        out += at - run;
        run = at + 1;
      }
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

// A line of `width` >= 32 characters copied in 32-byte pieces, the last
// ending where the line ends.
inline void CopyLine(const std::uint8_t* from, std::size_t width, std::uint8_t* to) {
  std::size_t at = 0;
  for (; at + 32 < width; at += 32) vst2q_u8(to + at, vld2q_u8(from + at));
  vst2q_u8(to + width - 32, vld2q_u8(from + width - 32));
}

// Text in lines of one width is gathered line by line without its breaks;
// any other text is copied without its breaks 64 bytes a step. Either way
// it is decoded in 32-group steps.
constexpr auto kDecodeText =
    DecodeTextByLines<CopyLine, DecodeNeon, DecodeTextByCopy<CopyKeptNeon<LineBreaks>, DecodeNeon>>;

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
