#include <array>
#include <bit>
#include <cstring>

#include "platform/base64/alphabet.h"
#include "platform/base64/decode_text.h"
#include "platform/base64/drop_bytes.h"
#include "platform/base64/encode_runs.h"
#include "platform/base64/kernel.h"

namespace b64::base64 {
namespace {

// Words are loaded and stored in the machine's own byte order; the tables
// are laid out for it, so the bytes in memory come out alike on every order.
constexpr bool kLittle = std::endian::native == std::endian::little;

constexpr std::uint32_t ByteSwap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The word whose bytes in memory are those of the 24-bit value `bits`, most
// significant first, and a zero byte after them.
constexpr std::uint32_t InMemoryOrder(std::uint32_t bits) { return kLittle ? ByteSwap(bits << 8) : bits << 8; }

// Every 12-bit value -> its two characters as they lie in memory, so a group
// of three bytes takes two lookups and one word store.
constexpr std::size_t kPairCount = 4096;
constexpr std::array<std::uint16_t, kPairCount> kPairs = [] {
  std::array<std::uint16_t, kPairCount> pairs{};
  for (std::size_t v = 0; v < kPairCount; ++v) {
    const std::uint16_t first = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
    const std::uint16_t second = static_cast<std::uint8_t>(kAlphabet[v & 0x3F]);
    pairs[v] = static_cast<std::uint16_t>(kLittle ? first | (second << 8) : (first << 8) | second);
  }
  return pairs;
}();

// A group's three bytes, the first most significant.
inline std::uint32_t LoadGroup(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

// The same from a word load, which reads one byte past the group.
inline std::uint32_t LoadGroupWide(const std::uint8_t* in) {
  std::uint32_t word;
  std::memcpy(&word, in, 4);
  return (kLittle ? ByteSwap(word) : word) >> 8;
}

inline void EncodeGroup(std::uint32_t bits, std::uint8_t* out) {
  const std::uint32_t high = kPairs[bits >> 12];
  const std::uint32_t low = kPairs[bits & 0xFFF];
  const std::uint32_t chars = kLittle ? high | (low << 16) : (high << 16) | low;
  std::memcpy(out, &chars, 4);
}

void EncodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups == 0) return;
  // Hot loop: one word load, two pair lookups and one word store per group;
  // the last group is loaded byte by byte, as its word would end past it.
  for (; groups > 2; groups -= 2, in += 6, out += 8) {
    EncodeGroup(LoadGroupWide(in), out);
    EncodeGroup(LoadGroupWide(in + 3), out + 4);
  }
  if (groups == 2) {
    EncodeGroup(LoadGroupWide(in), out);
    in += 3;
    out += 4;
  }
  EncodeGroup(LoadGroup(in), out);
}

// For each position in a group, a character -> its six bits already in
// place among the group's three bytes as they lie in memory, or a value with
// the fourth byte set when it is no alphabet character.
constexpr std::uint32_t kBad = InMemoryOrder(0) | (kLittle ? 0xFF000000u : 0xFFu);
constexpr auto Placed(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t ch = 0; ch < 256; ++ch) {
    const std::uint8_t v = kDecodeTable[ch];
    table[ch] = v == kNotAlphabet ? kBad : InMemoryOrder(std::uint32_t{v} << shift);
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kAt0 = Placed(18);
constexpr std::array<std::uint32_t, 256> kAt1 = Placed(12);
constexpr std::array<std::uint32_t, 256> kAt2 = Placed(6);
constexpr std::array<std::uint32_t, 256> kAt3 = Placed(0);

inline std::uint32_t GroupBytes(const std::uint8_t* in) {
  return kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]];
}

// Stores a group's bytes; the wide form writes one byte more (a zero), which
// the next group's bytes overwrite.
inline void StoreGroup(std::uint32_t bytes, std::uint8_t* out) { std::memcpy(out, &bytes, 3); }
inline void StoreGroupWide(std::uint32_t bytes, std::uint8_t* out) { std::memcpy(out, &bytes, 4); }

// Inlined into the line-by-line pass too, so a line costs no call.
[[gnu::always_inline]] inline std::size_t DecodeGroups(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  std::size_t done = 0;
  // Hot loop: four groups per step with one test for a bad character, and
  // word stores while another group follows them.
  for (; groups - done >= 5; done += 4, in += 16, out += 12) {
    const std::uint32_t first = GroupBytes(in);
    const std::uint32_t second = GroupBytes(in + 4);
    const std::uint32_t third = GroupBytes(in + 8);
    const std::uint32_t fourth = GroupBytes(in + 12);
    if ((first | second | third | fourth) & kBad) break;
    StoreGroupWide(first, out);
    StoreGroupWide(second, out + 3);
    StoreGroupWide(third, out + 6);
    StoreGroupWide(fourth, out + 9);
  }
  for (; done < groups; ++done, in += 4, out += 3) {
    const std::uint32_t bytes = GroupBytes(in);
    if (bytes & kBad) return done;
    if (groups - done > 1) {
      StoreGroupWide(bytes, out);
    } else {
      StoreGroup(bytes, out);
    }
  }
  return done;
}

std::size_t DecodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  return DecodeGroups(in, groups, out);
}

constexpr Kernel kScalar = {
    .name = "scalar",
    .encode = EncodeScalar,
    .encode_runs = EncodeRunsWith<EncodeScalar>,
    .decode = DecodeScalar,
    .decode_text = DecodeTextWith<DecodeGroups>,
    .copy_base64_only = CopyBase64Only,
};

}  // namespace

const Kernel& ScalarKernel() { return kScalar; }

}  // namespace b64::base64
