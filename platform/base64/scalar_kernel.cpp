#include <array>

#include "platform/base64/alphabet.h"
#include "platform/base64/drop_bytes.h"
#include "platform/base64/kernel.h"

namespace b64::base64 {
namespace {

// Every 12-bit value -> its two characters, so a group of three bytes takes
// two lookups. Stored as byte pairs, so the table reads alike on every byte
// order.
constexpr std::size_t kPairCount = 4096;
constexpr std::array<std::uint8_t, 2 * kPairCount> kPairs = [] {
  std::array<std::uint8_t, 2 * kPairCount> pairs{};
  for (std::size_t v = 0; v < kPairCount; ++v) {
    pairs[2 * v] = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
    pairs[2 * v + 1] = static_cast<std::uint8_t>(kAlphabet[v & 0x3F]);
  }
  return pairs;
}();

// For each position in a group, a character -> its six bits already in
// place within the group's 24, or a value with the top byte set when it is
// no alphabet character.
constexpr std::uint32_t kBad = 0xFF000000u;
constexpr auto Shifted(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t ch = 0; ch < 256; ++ch) {
    const std::uint8_t v = kDecodeTable[ch];
    table[ch] = v == kNotAlphabet ? kBad : std::uint32_t{v} << shift;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kAt0 = Shifted(18);
constexpr std::array<std::uint32_t, 256> kAt1 = Shifted(12);
constexpr std::array<std::uint32_t, 256> kAt2 = Shifted(6);
constexpr std::array<std::uint32_t, 256> kAt3 = Shifted(0);

inline void EncodeGroup(const std::uint8_t* in, std::uint8_t* out) {
  const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  const std::uint8_t* high = &kPairs[std::size_t{2} * (bits >> 12)];
  const std::uint8_t* low = &kPairs[std::size_t{2} * (bits & 0xFFF)];
  out[0] = high[0];
  out[1] = high[1];
  out[2] = low[0];
  out[3] = low[1];
}

void EncodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: two groups per step, two pair lookups per group.
  for (; groups >= 2; groups -= 2, in += 6, out += 8) {
    EncodeGroup(in, out);
    EncodeGroup(in + 3, out + 4);
  }
  if (groups == 1) EncodeGroup(in, out);
}

inline std::uint32_t GroupBits(const std::uint8_t* in) { return kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]]; }

inline void StoreGroup(std::uint32_t bits, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(bits >> 16);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits);
}

std::size_t DecodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: two groups per step; a bad character sets the top byte, tested
  // once for both.
  std::size_t done = 0;
  for (; groups - done >= 2; done += 2, in += 8, out += 6) {
    const std::uint32_t first = GroupBits(in);
    const std::uint32_t second = GroupBits(in + 4);
    if ((first | second) & kBad) break;
    StoreGroup(first, out);
    StoreGroup(second, out + 3);
  }
  for (; done < groups; ++done, in += 4, out += 3) {
    const std::uint32_t bits = GroupBits(in);
    if (bits & kBad) return done;
    StoreGroup(bits, out);
  }
  return done;
}

constexpr Kernel kScalar = {"scalar", EncodeScalar, DecodeScalar, CopyWithoutLineBreaks, CopyBase64Only};

}  // namespace

const Kernel& ScalarKernel() { return kScalar; }

}  // namespace b64::base64
