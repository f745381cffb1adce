#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/kernel.h"
#include "platform/base64/kernels/mips_insert.h"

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
constexpr std::array<std::uint16_t, kPairCount> PairTable() {
  std::array<std::uint16_t, kPairCount> pairs{};
  for (std::size_t v = 0; v < kPairCount; ++v) {
    const std::uint16_t first = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
    const std::uint16_t second = static_cast<std::uint8_t>(kAlphabet[v & 0x3F]);
    pairs[v] = static_cast<std::uint16_t>(kLittle ? first | (second << 8) : (first << 8) | second);
  }
  return pairs;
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

#if defined(B64_MIPS_INSERT)
// The decoding tables interleaved, a character's four entries side by side:
// its entries are one `ins` away from any address in a table aligned to its
// size, and the position is the load's offset.
constexpr std::array<std::array<std::uint32_t, 4>, 256> PlacedByCharacter() {
  const std::array<std::array<std::uint32_t, 256>, 4> by_position = {Placed(18), Placed(12), Placed(6), Placed(0)};
  std::array<std::array<std::uint32_t, 4>, 256> by_character{};
  for (std::size_t ch = 0; ch < 256; ++ch) {
    for (std::size_t position = 0; position < 4; ++position) by_character[ch][position] = by_position[position][ch];
  }
  return by_character;
}

// The tables addressed by `ins`, each aligned to its size: 8 KiB of pairs,
// then 4 KiB for decoding, one block with no padding inside.
struct AlignedTables {
  std::array<std::uint16_t, kPairCount> pairs;
  std::array<std::array<std::uint32_t, 4>, 256> placed;
};
// Where the block costs least padding: lld (the static programs) lays out
// the read-only data first, and a section of the block's own after it, so
// only what that data leaves of 8 KiB is padding, not the 8 KiB before it
// all; GNU ld (the dynamic build) lays it out after the code, and with
// --sort-section=alignment (cmake/mips-linux-gnu.cmake) puts the block first
// in it, right after the code.
#if defined(__clang__)
#define B64_ALIGNED_TABLES_SECTION [[gnu::section("b64_aligned_tables")]]
#else
#define B64_ALIGNED_TABLES_SECTION
#endif
B64_ALIGNED_TABLES_SECTION alignas(kPairCount * 2) constexpr AlignedTables kAlignedTables = {PairTable(),
                                                                                             PlacedByCharacter()};
constexpr const std::array<std::uint16_t, kPairCount>& kPairs = kAlignedTables.pairs;
constexpr const std::array<std::array<std::uint32_t, 4>, 256>& kPlaced = kAlignedTables.placed;
#else
constexpr std::array<std::uint16_t, kPairCount> kPairs = PairTable();
#endif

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

// Where a group's pairs lie in the pair table. At an even address: (c0 c1)
// and (c2 c3); one character on, at an odd address: (c1 c2), and (c3 c0'),
// whose second character is the next group's first, made from b3.
#if defined(B64_MIPS_INSERT)
// Each address is one `ins` of the 12-bit index, the field of the word the
// shift or rotation leaves in its low bits, into one of two registers.
class PairLookup {
 public:
  const void* First(std::uint32_t word) { return first_.Put<1, 12>(word >> 4); }
  const void* Second(std::uint32_t word) { return second_.Put<1, 12>(std::rotr(word, 24)); }
  const void* Middle(std::uint32_t word) { return first_.Put<1, 12>(std::rotr(word, 30)); }
  const void* Straddling(std::uint32_t word) { return second_.Put<1, 12>(word >> 18); }

 private:
  TableAddress first_{kPairs.data()};
  TableAddress second_{kPairs.data()};
};
#else
// Byte offsets into the pair table, each already twice its 12-bit index,
// as the machine has no scaled index.
inline std::uint32_t FirstPairOffset(std::uint32_t word) { return (word >> 3) & 0x1FFE; }
inline std::uint32_t SecondPairOffset(std::uint32_t word) { return std::rotr(word, 23) & 0x1FFE; }
inline std::uint32_t MiddlePairOffset(std::uint32_t word) { return std::rotr(word, 29) & 0x1FFE; }
inline std::uint32_t StraddlingPairOffset(std::uint32_t word) { return (word >> 17) & 0x1FFE; }

// The pairs' addresses: the table and an offset.
class PairLookup {
 public:
  const void* First(std::uint32_t word) const { return At(FirstPairOffset(word)); }
  const void* Second(std::uint32_t word) const { return At(SecondPairOffset(word)); }
  const void* Middle(std::uint32_t word) const { return At(MiddlePairOffset(word)); }
  const void* Straddling(std::uint32_t word) const { return At(StraddlingPairOffset(word)); }

 private:
  const void* At(std::uint32_t offset) const { return reinterpret_cast<const std::uint8_t*>(table_.data()) + offset; }
  const std::array<std::uint16_t, kPairCount>& table_ = kPairs;
};
#endif

// Characters go out as aligned halfwords, which the MIPS box stores in one
// instruction each, whatever the parity of the line.
inline void StorePair(const void* pair, std::uint8_t* out) {
  std::memcpy(std::assume_aligned<2>(out), std::assume_aligned<2>(pair), 2);
}

// A group whose characters start at an even address: c0 c1 | c2 c3.
inline void EncodeEvenGroup(std::uint32_t word, std::uint8_t* out, PairLookup& pairs) {
  StorePair(pairs.First(word), out);
  StorePair(pairs.Second(word), out + 2);
}

// A group whose characters start one past an even address: c1 c2 | c3 c0',
// c0 having been stored by the group before it, or alone for the first.
inline void EncodeOddGroup(std::uint32_t word, std::uint8_t* out, PairLookup& pairs) {
  StorePair(pairs.Middle(word), out);
  StorePair(pairs.Straddling(word), out + 2);
}

// Encodes n groups with `kGroup`, whose word may hold the byte after each:
// first the n % 4 ones, then four a step.
template <void (*kGroup)(std::uint32_t, std::uint8_t*, PairLookup&)>
[[gnu::always_inline]] inline void EncodeGroupsWith(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                                    PairLookup& pairs) {
  switch (n % 4) {
    case 3: kGroup(LoadGroupWord(in + 6), out + 8, pairs); [[fallthrough]];
    case 2: kGroup(LoadGroupWord(in + 3), out + 4, pairs); [[fallthrough]];
    case 1: kGroup(LoadGroupWord(in), out, pairs); break;
    default: break;
  }
  in += n % 4 * 3;
  out += n % 4 * 4;
  // Hot loop: four groups a step, 11 instructions a group on MIPS32r2.
  for (n /= 4; n > 0; --n, in += 12, out += 16) {
    kGroup(LoadGroupWord(in), out, pairs);
    kGroup(LoadGroupWord(in + 3), out + 4, pairs);
    kGroup(LoadGroupWord(in + 6), out + 8, pairs);
    kGroup(LoadGroupWord(in + 9), out + 12, pairs);
  }
}

// A run of groups > 0 whose characters start at an even address.
// `kLastHasNext` says whether the byte after the last group may be read.
template <bool kLastHasNext>
[[gnu::always_inline]] inline void EncodeEvenRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
                                                 PairLookup& pairs) {
  if constexpr (kLastHasNext) {
    EncodeGroupsWith<EncodeEvenGroup>(in, groups, out, pairs);
  } else {
    EncodeGroupsWith<EncodeEvenGroup>(in, groups - 1, out, pairs);
    EncodeEvenGroup(LoadLastGroupWord(in + 3 * (groups - 1)), out + 4 * (groups - 1), pairs);
  }
}

// The same at an odd address: c0 alone, and the last group's c3 alone, as
// the next group's c0 is not there.
template <bool kLastHasNext>
[[gnu::always_inline]] inline void EncodeOddRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
                                                PairLookup& pairs) {
  out[0] = static_cast<std::uint8_t>(kAlphabet[in[0] >> 2]);
  EncodeGroupsWith<EncodeOddGroup>(in, groups - 1, out + 1, pairs);
  const std::uint8_t* last = in + 3 * (groups - 1);
  std::uint8_t* last_out = out + 4 * (groups - 1) + 1;
#if defined(B64_MIPS_INSERT)
  // Fewer instructions with an address one `ins` away: the word loaded
  // whole where the byte after it may be read, and c3 the first character
  // of the straddling pair, whatever b3 is.
  const std::uint32_t word = kLastHasNext ? LoadGroupWord(last) : LoadLastGroupWord(last);
  StorePair(pairs.Middle(word), last_out);
  last_out[2] = *static_cast<const std::uint8_t*>(pairs.Straddling(word));
#else
  StorePair(pairs.Middle(LoadLastGroupWord(last)), last_out);
  last_out[2] = static_cast<std::uint8_t>(kAlphabet[last[2] & 0x3F]);
#endif
}

template <bool kLastHasNext>
[[gnu::always_inline]] inline void EncodeRun(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
                                             PairLookup& pairs) {
  if (groups == 0) return;
  if (reinterpret_cast<std::uintptr_t>(out) % 2 == 0) {
    EncodeEvenRun<kLastHasNext>(in, groups, out, pairs);
  } else {
    EncodeOddRun<kLastHasNext>(in, groups, out, pairs);
  }
}

// The runs lie back to back, so the byte after every run but the last is
// the first of the next.
void EncodeRunsScalar(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                      std::uint8_t* out) {
  if (runs == 0) return;
  PairLookup pairs;
  // Hot loop: one run, such as a line, per step.
  for (; runs > 1; --runs, in += groups * 3, out += stride) EncodeRun<true>(in, groups, out, pairs);
  EncodeRun<false>(in, groups, out, pairs);
}

// One run: the same code, kept once for the size of the MIPS build.
void EncodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  EncodeRunsScalar(in, groups, 1, 4 * groups, out);
}

#if defined(B64_MIPS_INSERT)
// One register for every character: the compilers keep it in place across
// the calls of a line-by-line pass, where a second costs a copy a call.
class GroupLookup {
 public:
  std::uint32_t Bytes(const std::uint8_t* in) {
    return Entry(in[0])[0] | Entry(in[1])[1] | Entry(in[2])[2] | Entry(in[3])[3];
  }

 private:
  const std::uint32_t* Entry(std::uint8_t ch) { return static_cast<const std::uint32_t*>(at_.Put<4, 8>(ch)); }
  TableAddress at_{kPlaced.data()};
};
#else
constexpr std::array<std::uint32_t, 256> kAt0 = Placed(18);
constexpr std::array<std::uint32_t, 256> kAt1 = Placed(12);
constexpr std::array<std::uint32_t, 256> kAt2 = Placed(6);
constexpr std::array<std::uint32_t, 256> kAt3 = Placed(0);

inline std::uint32_t GroupBytes(const std::uint8_t* in) {
  return kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]];
}
#endif

#if defined(B64_MIPS_INSERT)
// Stores a group's bytes; the wide form writes one byte more (a zero), which
// the next group's bytes overwrite. Through an unaligned type and by bytes:
// after memcpy GCC keeps a needless copy of each word on the stack.
using UnalignedWord [[gnu::aligned(1), gnu::may_alias]] = std::uint32_t;
inline void StoreGroup(std::uint32_t bytes, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(kLittle ? bytes : bytes >> 24);
  out[1] = static_cast<std::uint8_t>(kLittle ? bytes >> 8 : bytes >> 16);
  out[2] = static_cast<std::uint8_t>(kLittle ? bytes >> 16 : bytes >> 8);
}
inline void StoreGroupWide(std::uint32_t bytes, std::uint8_t* out) { *reinterpret_cast<UnalignedWord*>(out) = bytes; }

// Inlined into the line-by-line pass too, so a line costs no call. The
// steps are counted down, and where decoding stopped is told by the input's
// address: fewer instructions a step than counting the groups done.
[[gnu::always_inline]] inline std::size_t DecodeGroups(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const std::uint8_t* const start = in;
  const std::uint8_t* const end = in + groups * 4;
  GroupLookup lookup;
  // Hot loop: four groups per step while five or more are left, with one
  // test for a bad character, and word stores while another group follows.
  for (std::size_t steps = groups > 0 ? (groups - 1) / 4 : 0; steps > 0; --steps, in += 16, out += 12) {
    const std::uint32_t first = lookup.Bytes(in);
    const std::uint32_t second = lookup.Bytes(in + 4);
    const std::uint32_t third = lookup.Bytes(in + 8);
    const std::uint32_t fourth = lookup.Bytes(in + 12);
    if ((first | second | third | fourth) & kBad) break;
    StoreGroupWide(first, out);
    StoreGroupWide(second, out + 3);
    StoreGroupWide(third, out + 6);
    StoreGroupWide(fourth, out + 9);
  }
  if (in == end) return groups;
  // The rest but the last, then the last, stored without the byte after it.
  const std::uint8_t* const last = end - 4;
  for (; in != last; in += 4, out += 3) {
    const std::uint32_t bytes = lookup.Bytes(in);
    if (bytes & kBad) return static_cast<std::size_t>(in - start) / 4;
    StoreGroupWide(bytes, out);
  }
  const std::uint32_t bytes = lookup.Bytes(in);
  if (bytes & kBad) return groups - 1;
  StoreGroup(bytes, out);
  return groups;
}
#else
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
#endif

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
