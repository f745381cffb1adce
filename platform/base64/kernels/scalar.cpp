#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/kernel.h"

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
// of three bytes takes two lookups and two halfword stores.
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

// The word's bytes swapped within each half. MIPS32r2 has one instruction
// for it, which the compiler does not find in the shifts and masks.
inline std::uint32_t SwapHalves(std::uint32_t word) {
#if defined(__mips_isa_rev) && __mips_isa_rev >= 2
  std::uint32_t swapped;
  asm("wsbh %0, %1" : "=r"(swapped) : "r"(word));
  return swapped;
#else
  return std::rotr(ByteSwap(word), 16);
#endif
}

// A group's bytes b0 b1 b2 and the byte b3 after it in one word, laid out
// b1 b0 b3 b2 from its low byte up, so that each 12 bits the pair table is
// looked up by, at either parity of the output, lie one shift or rotation
// away.
inline std::uint32_t LoadGroupWord(const std::uint8_t* in) {
  // Read through an unaligned type rather than memcpy, after which the
  // compiler keeps a needless copy of the word on the stack.
  using UnalignedWord [[gnu::aligned(1), gnu::may_alias]] = std::uint32_t;
  const std::uint32_t word = *reinterpret_cast<const UnalignedWord*>(in);
  return kLittle ? SwapHalves(word) : std::rotr(word, 16);
}

// The same for the last group of the input, with no byte after it.
inline std::uint32_t LoadLastGroupWord(const std::uint8_t* in) {
  return std::uint32_t{in[1]} | (std::uint32_t{in[0]} << 8) | (std::uint32_t{in[2]} << 24);
}

// Byte offsets into the pair table, each already twice its 12-bit index,
// as the machine has no scaled index. At an even address: (c0 c1) and
// (c2 c3).
inline std::uint32_t FirstPairOffset(std::uint32_t word) { return (word >> 3) & 0x1FFE; }
inline std::uint32_t SecondPairOffset(std::uint32_t word) { return std::rotr(word, 23) & 0x1FFE; }
// The pairs one character on, at an odd address: (c1 c2), and (c3 c0'),
// whose second character is the next group's first, made from b3.
inline std::uint32_t MiddlePairOffset(std::uint32_t word) { return std::rotr(word, 29) & 0x1FFE; }
inline std::uint32_t StraddlingPairOffset(std::uint32_t word) { return (word >> 17) & 0x1FFE; }

// Characters go out as aligned halfwords, which the MIPS box stores in one
// instruction each, whatever the parity of the line.
inline void StorePair(std::uint32_t offset, std::uint8_t* out) {
  const auto* pairs = reinterpret_cast<const std::uint8_t*>(kPairs.data());
  std::memcpy(std::assume_aligned<2>(out), std::assume_aligned<2>(pairs + offset), 2);
}

// A group whose characters start at an even address: c0 c1 | c2 c3.
inline void EncodeEvenGroup(std::uint32_t word, std::uint8_t* out) {
  StorePair(FirstPairOffset(word), out);
  StorePair(SecondPairOffset(word), out + 2);
}

// A group whose characters start one past an even address: c1 c2 | c3 c0',
// c0 having been stored by the group before it, or alone for the first.
inline void EncodeOddGroup(std::uint32_t word, std::uint8_t* out) {
  StorePair(MiddlePairOffset(word), out);
  StorePair(StraddlingPairOffset(word), out + 2);
}

// Encodes n groups with `kGroup`, whose word may hold the byte after each:
// first the n % 4 ones, then four a step.
template <void (*kGroup)(std::uint32_t, std::uint8_t*)>
[[gnu::always_inline]] inline void EncodeGroupsWith(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  switch (n % 4) {
    case 3: kGroup(LoadGroupWord(in + 6), out + 8); [[fallthrough]];
    case 2: kGroup(LoadGroupWord(in + 3), out + 4); [[fallthrough]];
    case 1: kGroup(LoadGroupWord(in), out); break;
    default: break;
  }
  in += n % 4 * 3;
  out += n % 4 * 4;
  // Hot loop: four groups a step, 13 instructions a group on MIPS32r2.
  for (n /= 4; n > 0; --n, in += 12, out += 16) {
    kGroup(LoadGroupWord(in), out);
    kGroup(LoadGroupWord(in + 3), out + 4);
    kGroup(LoadGroupWord(in + 6), out + 8);
    kGroup(LoadGroupWord(in + 9), out + 12);
  }
}

// A run of groups > 0 whose characters start at an even address.
// `kLastHasNext` says whether the byte after the last group may be read.
template <bool kLastHasNext>
[[gnu::always_inline]] inline void EncodeEvenRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if constexpr (kLastHasNext) {
    EncodeGroupsWith<EncodeEvenGroup>(in, groups, out);
  } else {
    EncodeGroupsWith<EncodeEvenGroup>(in, groups - 1, out);
    EncodeEvenGroup(LoadLastGroupWord(in + 3 * (groups - 1)), out + 4 * (groups - 1));
  }
}

// The same at an odd address: c0 alone, and the last group's c3 alone, as
// the next group's c0 is not there.
[[gnu::always_inline]] inline void EncodeOddRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(kAlphabet[in[0] >> 2]);
  EncodeGroupsWith<EncodeOddGroup>(in, groups - 1, out + 1);
  const std::uint8_t* last = in + 3 * (groups - 1);
  std::uint8_t* last_out = out + 4 * (groups - 1) + 1;
  StorePair(MiddlePairOffset(LoadLastGroupWord(last)), last_out);
  last_out[2] = static_cast<std::uint8_t>(kAlphabet[last[2] & 0x3F]);
}

template <bool kLastHasNext>
[[gnu::always_inline]] inline void EncodeRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups == 0) return;
  if (reinterpret_cast<std::uintptr_t>(out) % 2 == 0) {
    EncodeEvenRun<kLastHasNext>(in, groups, out);
  } else {
    EncodeOddRun(in, groups, out);
  }
}

// The runs lie back to back, so the byte after every run but the last is
// the first of the next.
void EncodeRunsScalar(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                      std::uint8_t* out) {
  if (runs == 0) return;
  // Hot loop: one run, such as a line, per step.
  for (; runs > 1; --runs, in += groups * 3, out += stride) EncodeRun<true>(in, groups, out);
  EncodeRun<false>(in, groups, out);
}

// One run: the same code, kept once for the size of the MIPS build.
void EncodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  EncodeRunsScalar(in, groups, 1, 4 * groups, out);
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
    .encode_runs = EncodeRunsScalar,
    .decode = DecodeScalar,
    .decode_text = DecodeTextWith<DecodeGroups>,
    .copy_base64_only = CopyBase64Only,
};

}  // namespace

const Kernel& ScalarKernel() { return kScalar; }

}  // namespace b64::base64
