// The AVX-512 kernel (AVX512F, AVX512BW, VBMI, VBMI2): 64 characters a step.
// Built twice from this file: for the processor (Avx512Kernel) and, with
// B64_AVX512_EMULATED, against SIMDe for any x86-64 (Avx512EmulatedKernel,
// test-only), so its logic is tested where the processor lacks it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <utility>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/avx512_intrinsics.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/kernel.h"
#include "platform/base64/kernels/x86_kernels.h"

namespace b64::base64 {
namespace {

using Table = std::array<std::uint8_t, 64>;

// Bytes 0..127 -> six-bit value, or 0x80 for a byte outside the alphabet
// (`pad` maps "=" to 0, for the garbage pass); half `high` holds 64..127.
constexpr Table SextetHalf(bool high, bool pad) {
  Table table{};
  for (std::size_t i = 0; i < 64; ++i) {
    const std::size_t byte = i + (high ? 64 : 0);
    const std::uint8_t value = kDecodeTable[byte];
    table[i] = value != kNotAlphabet ? value : (pad && byte == kPad ? 0 : 0x80);
  }
  return table;
}
constexpr Table kSextetsLow = SextetHalf(false, false);
constexpr Table kSextetsHigh = SextetHalf(true, false);
constexpr Table kKeptLow = SextetHalf(false, true);
constexpr Table kKeptHigh = SextetHalf(true, true);

// Each 32-bit lane k of the encoder's split: bytes (s1, s0, s2, s1) of group k.
constexpr Table kSplit = [] {
  Table table{};
  for (std::size_t g = 0; g < 16; ++g) {
    table[4 * g] = static_cast<std::uint8_t>(3 * g + 1);
    table[4 * g + 1] = static_cast<std::uint8_t>(3 * g);
    table[4 * g + 2] = static_cast<std::uint8_t>(3 * g + 2);
    table[4 * g + 3] = static_cast<std::uint8_t>(3 * g + 1);
  }
  return table;
}();

// The decoder's pack: each lane's 24 bits, most significant byte first, to
// the front; the last 16 bytes are not stored.
constexpr Table kPack = [] {
  Table table{};
  for (std::size_t g = 0; g < 16; ++g) {
    table[3 * g] = static_cast<std::uint8_t>(4 * g + 2);
    table[3 * g + 1] = static_cast<std::uint8_t>(4 * g + 1);
    table[3 * g + 2] = static_cast<std::uint8_t>(4 * g);
  }
  return table;
}();

// The pack of four steps' words into three whole vectors: output vector m
// of the 192 bytes takes its bytes from the words of steps m and m + 1
// (index bit 6 picks the second).
constexpr std::array<Table, 3> kPackFour = [] {
  std::array<Table, 3> tables{};
  for (std::size_t m = 0; m < 3; ++m) {
    for (std::size_t i = 0; i < 64; ++i) {
      const std::size_t byte = 64 * m + i;
      const std::size_t group = byte / 3;
      const std::size_t step = group / 16;
      tables[m][i] = static_cast<std::uint8_t>((step - m) * 64 + 4 * (group % 16) + 2 - byte % 3);
    }
  }
  return tables;
}();

inline __m512i Load(const Table& table) { return _mm512_loadu_si512(table.data()); }

// The low n bits set, n from 0 to 64.
inline Mask64 LowBytes(std::size_t n) { return n >= 64 ? ~Mask64{0} : (Mask64{1} << n) - 1; }

// 48 bytes at the front -> their 64 characters. Within each 64-bit lane of
// two groups, multishift takes each six-bit field at its bit offset.
inline __m512i ToCharacters(__m512i bytes) {
  const __m512i split = _mm512_permutexvar_epi8(Load(kSplit), bytes);
  const __m512i sextets = _mm512_multishift_epi64_epi8(_mm512_set1_epi64(0x3036242a1016040a), split);
  return _mm512_permutexvar_epi8(sextets, Load(kAlphabetBytes));  // vpermb looks at the low six bits only
}

void EncodeAvx512(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: 16 groups a step; the load reaches 16 bytes past them, so
  // plain loads run while 22 groups are left, masked ones after.
  for (; groups >= 22; groups -= 16, in += 48, out += 64) {
    _mm512_storeu_si512(out, ToCharacters(_mm512_loadu_si512(in)));
  }
  while (groups > 0) {
    const std::size_t step = std::min<std::size_t>(groups, 16);
    _mm512_mask_storeu_epi8(out, LowBytes(4 * step), ToCharacters(_mm512_maskz_loadu_epi8(LowBytes(3 * step), in)));
    groups -= step, in += 48, out += 64;
  }
}

// Runs shorter than 16 groups, one step each: the load is plain where the
// runs after this one cover the 16 bytes it reads past it (every run but
// the last few), masked otherwise; the store is masked to the run.
void EncodeShortRuns(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                     std::uint8_t* out) {
  const std::size_t run_bytes = groups * 3;
  const Mask64 run_chars = LowBytes(groups * 4);
  std::size_t readable = run_bytes * runs;  // bytes from `in` on
  // Hot loop: one run per step.
  for (; runs > 0; --runs, in += run_bytes, out += stride, readable -= run_bytes) {
    const __m512i bytes = readable >= 64 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(LowBytes(run_bytes), in);
    _mm512_mask_storeu_epi8(out, run_chars, ToCharacters(bytes));
  }
}

// 16 groups at `in` -> their 64 characters at `out`, one plain store. The
// load reads 16 bytes past the groups where `plain` says they belong to
// the input, and only the groups otherwise.
inline void EncodeSixteenGroups(const std::uint8_t* in, std::uint8_t* out, bool plain) {
  const __m512i bytes = plain ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(LowBytes(48), in);
  _mm512_storeu_si512(out, ToCharacters(bytes));
}

// Four groups at `in` -> their 16 characters at `out`, from a 16-byte
// load that reads 4 bytes past them, which must belong to the input.
inline void EncodeFourGroups(const std::uint8_t* in, std::uint8_t* out) {
  const __m512i bytes =
      _mm512_inserti32x4(_mm512_setzero_si512(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_castsi512_si128(ToCharacters(bytes)));
}

// Runs of 16 groups or more, such as the 19 of a 76-column line, one at a
// time: 16-group steps from the run's start, the last one ending at its
// end and overlapping the step before with the same characters, so every
// store is a plain one inside the run and nothing depends on the step
// before (a 76-column line takes two steps, a 64-column one one). Loads
// are plain but where they would pass the input's end, in the last run.
// `kGroups` is the run's length where the caller knows it, so that its
// steps are laid out; 0 takes `groups`.
template <std::size_t kGroups>
void EncodeLongRuns(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                    std::uint8_t* out) {
  if constexpr (kGroups != 0) groups = kGroups;
  if (runs == 0) return;
  const std::size_t run_bytes = groups * 3;
  const std::size_t last = groups - 16;  // the last step's first group
  // Hot loop: one run per step, all constants in registers.
  for (; runs > 1; --runs, in += run_bytes, out += stride) {
    for (std::size_t g = 0; g < last; g += 16) EncodeSixteenGroups(in + g * 3, out + g * 4, true);
    if (groups % 16 != 0 && groups % 16 <= 4) {
      // The steps before made all but the last 16 characters, and the
      // next run covers the load's reach.
      EncodeFourGroups(in + (groups - 4) * 3, out + (groups - 4) * 4);
    } else {
      EncodeSixteenGroups(in + last * 3, out + last * 4, true);
    }
  }
  for (std::size_t g = 0; g < last; g += 16) EncodeSixteenGroups(in + g * 3, out + g * 4, g * 3 + 64 <= run_bytes);
  EncodeSixteenGroups(in + last * 3, out + last * 4, false);
}

// Lines of `kGroups` groups one byte apart, such as the WrapWriter's with
// their line feeds, seen as 64-byte vectors of output: 64 lines make a
// period of 4 * kGroups + 1 vectors, each of which holds 63 or 64
// consecutive characters and, at most once, the byte between two lines
// (the gap). Vector k's characters start at c0 = 64k - 64k / stride, at
// bit e = 6 * c0 % 8 of input byte b0 = 6 * c0 / 8. Lane l (8 bytes) of
// the vector is filled from the 8 input bytes at b0 - 1 + 6l on, the same
// split for every vector: its characters lie within them, before the gap
// and after it. A byte's bit offset in its lane is then 50 - e - 6i for
// byte i of the lane, 6 more after the gap. So a vector costs the three
// shuffles of 64 contiguous characters, and what differs from one to the
// next (b0, e and the gap's place) is a constant of the unrolled period.
// Vector 0 starts a line, as 64 contiguous characters.
template <std::size_t kGroups>
struct LinePeriod {
  static constexpr std::size_t kWidth = 4 * kGroups;
  static constexpr std::size_t kStride = kWidth + 1;
  static constexpr std::size_t kVectors = kStride;  // 64 lines * kStride / 64
  static constexpr std::size_t kLineInput = kGroups * 3;
  static constexpr std::size_t kInput = 64 * kLineInput;
  static constexpr std::size_t kNoGap = 64;

  struct Vector {
    std::size_t from;  // b0 - 1, from the period's start
    std::size_t bit;   // e / 2
    std::size_t gap;   // the gap's byte, or kNoGap
  };
  std::array<Vector, kVectors> vectors;
  // Every vector's characters are where the split and the offsets take
  // them from, and its load stays among the input of the lines its bytes
  // touch and of the line after them.
  bool exact;
};

template <std::size_t kGroups>
constexpr LinePeriod<kGroups> MakeLinePeriod() {
  using Period = LinePeriod<kGroups>;
  Period period{};
  period.exact = true;
  period.vectors[0] = {0, 0, Period::kNoGap};
  for (std::size_t k = 1; k < Period::kVectors; ++k) {
    const std::size_t c0 = 64 * k - 64 * k / Period::kStride;
    auto& vector = period.vectors[k];
    vector = {6 * c0 / 8 - 1, 6 * c0 % 8 / 2, Period::kNoGap};
    for (std::size_t j = 0; j < 64; ++j) {
      const std::size_t at = 64 * k + j;
      if (at % Period::kStride == Period::kWidth) {
        vector.gap = j;
        continue;
      }
      // Where the character's bits start in its lane's 64, from the top.
      const std::size_t c = at / Period::kStride * Period::kWidth + at % Period::kStride;
      const std::size_t lane = 8 * (vector.from + 6 * (j / 8));
      const std::size_t offset = 50 - 2 * vector.bit - 6 * (j % 8) + (vector.gap < j ? 6 : 0);
      if (6 * c < lane || 6 * c - lane + offset != 58) period.exact = false;
    }
    const std::size_t last_line = (64 * k + 63) / Period::kStride;
    if (vector.from + 64 > (last_line + 2) * Period::kLineInput) period.exact = false;
  }
  return period;
}

template <std::size_t kGroups>
constexpr LinePeriod<kGroups> kLinePeriod = MakeLinePeriod<kGroups>();

// Lane l of the split: input bytes 6l .. 6l + 7, the first at the top.
constexpr Table kLaneSplit = [] {
  Table table{};
  for (std::size_t j = 0; j < 64; ++j) table[j] = static_cast<std::uint8_t>(6 * (j / 8) + 7 - j % 8);
  return table;
}();

// Bit offsets 50 - 6i in each lane, less 2 * `bit`, plus `after`. A table
// in memory, not on the stack: the compiler aligns a local one for 64-byte
// stores, which AddressSanitizer's frames do not keep.
template <std::size_t kBit, std::size_t kAfter>
constexpr Table kLaneOffsets = [] {
  Table table{};
  for (std::size_t j = 0; j < 64; ++j) table[j] = static_cast<std::uint8_t>(50 - 2 * kBit - 6 * (j % 8) + kAfter);
  return table;
}();

// `v`, which the compiler takes for unknown from here, so that it keeps a
// constant in a register through the unrolled periods rather than load it
// again at each use, costing loads the loop has no room for.
[[gnu::always_inline]] inline __m512i Renewed(__m512i v) {
#if !defined(B64_AVX512_EMULATED)
  asm volatile("" : "+v"(v));
#endif
  return v;
}

// clang hoists each vector's bit offsets and masks out of the loop over
// the periods, then spills them and loads them again; renewing the
// constants at each period stops it. GCC keeps them in registers, and runs
// slower with the barrier in the loop.
#if defined(__clang__)
constexpr bool kRenewEachPeriod = true;
#else
constexpr bool kRenewEachPeriod = false;
#endif

// Vector v`kBit` of v0 .. v3.
template <std::size_t kBit>
[[gnu::always_inline]] inline __m512i Pick(__m512i v0, __m512i v1, __m512i v2, __m512i v3) {
  if constexpr (kBit == 0) return v0;
  if constexpr (kBit == 1) return v1;
  if constexpr (kBit == 2) return v2;
  if constexpr (kBit == 3) return v3;
}

// Makes vector kK of the period whose input and output start `at` and
// `to` (which may lie before `in` and `out`, where the vector does not)
// if it is one of [kb, ke), and says whether any later one may be; with
// before0 .. before3 the bit offsets by `bit` before the gap and after0 ..
// after3 after it, and `all` and `one` the masks of every byte and of the
// first. The gap's masks are these shifted by its place, a constant: the
// shifts take one, and a mask moved in from a general register or memory
// takes twice as long on Zen 4. The constants of a period go one by one,
// by value, here and below: held in an aggregate, passed by reference or
// captured, they stay in memory under AddressSanitizer, whose frames do
// not keep the 64-byte alignment of their stores.
template <std::size_t kGroups, std::size_t kK>
[[gnu::always_inline]] inline bool EncodePeriodVector(const std::uint8_t* in, std::ptrdiff_t at, std::uint8_t* out,
                                                      std::ptrdiff_t to, std::size_t kb, std::size_t ke, __m512i split,
                                                      __m512i alphabet, __m512i before0, __m512i before1,
                                                      __m512i before2, __m512i before3, __m512i after0, __m512i after1,
                                                      __m512i after2, __m512i after3, Mask64 all, Mask64 one) {
  using Period = LinePeriod<kGroups>;
  constexpr auto kVector = kLinePeriod<kGroups>.vectors[kK];
  if (kK >= ke) return false;
  if (kK < kb) return true;
  const __m512i before = Pick<kVector.bit>(before0, before1, before2, before3);
  std::uint8_t* const where = out + (to + static_cast<std::ptrdiff_t>(64 * kK));
  const __m512i lanes =
      _mm512_permutexvar_epi8(split, _mm512_loadu_si512(in + (at + static_cast<std::ptrdiff_t>(kVector.from))));
  if constexpr (kVector.gap == Period::kNoGap) {
    _mm512_storeu_si512(where, _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(before, lanes), alphabet));
  } else if constexpr (kVector.gap == 63) {
    const __m512i chars = _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(before, lanes), alphabet);
    _mm512_storeu_si512(where, _mm512_mask_blend_epi8(_kshiftli_mask64(one, 63), chars, _mm512_loadu_si512(where)));
  } else {
    const Mask64 later = _kshiftli_mask64(all, kVector.gap + 1);
    const __m512i after = Pick<kVector.bit>(after0, after1, after2, after3);
    const __m512i shifts = _mm512_mask_blend_epi8(later, before, after);
    const __m512i chars = _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(shifts, lanes), alphabet);
    _mm512_storeu_si512(where,
                        _mm512_mask_blend_epi8(_kshiftli_mask64(one, kVector.gap), chars, _mm512_loadu_si512(where)));
  }
  return true;
}

// Vectors 1 .. kVectors - 1 of a period, those in [kb, ke), unrolled.
template <std::size_t kGroups, std::size_t... kK>
[[gnu::always_inline]] inline void EncodePeriodVectors(std::index_sequence<kK...> /*vectors*/, const std::uint8_t* in,
                                                       std::ptrdiff_t at, std::uint8_t* out, std::ptrdiff_t to,
                                                       std::size_t kb, std::size_t ke, __m512i split, __m512i alphabet,
                                                       __m512i before0, __m512i before1, __m512i before2,
                                                       __m512i before3, __m512i after0, __m512i after1, __m512i after2,
                                                       __m512i after3, Mask64 all, Mask64 one) {
  static_cast<void>((EncodePeriodVector<kGroups, kK + 1>(in, at, out, to, kb, ke, split, alphabet, before0, before1,
                                                         before2, before3, after0, after1, after2, after3, all, one) &&
                     ...));
}

// Lines of `kGroups` groups at a stride of 4 * kGroups + 1, 64 bytes of
// output a step, line breaks and all, with one plain load, one store and
// the three shuffles of 64 contiguous characters each, a period of 64
// lines at a time. The gap's byte, kept as it stands, is blended in from
// a load of the 64 bytes the vector replaces: a masked load of that byte
// alone runs no faster, and AddressSanitizer checks its 64 bytes one by
// one, which made this file take a minute to compile under clang. The
// stores land at 64-byte boundaries, which on Zen 4 takes two thirds of
// the time of stores across them: the periods are counted from the line
// that starts at one (a period before the runs when that is not the
// first). Vectors that start 2 bytes or more into the runs (0 at a
// period's start), so that their loads do not reach before the input, and
// end before the last line starts, so that they do not reach past it, are
// made so; the lines that hold the bytes before and after them go through
// EncodeLongRuns.
template <std::size_t kGroups>
void EncodeLinePeriods(const std::uint8_t* in, std::size_t runs, std::uint8_t* out) {
  using Period = LinePeriod<kGroups>;
  static_assert(kLinePeriod<kGroups>.exact);
  constexpr auto kStride = static_cast<std::ptrdiff_t>(Period::kStride);
  constexpr auto kVectors = Period::kVectors;
  // kStride's inverse modulo 64, which exists as kStride is odd.
  constexpr std::size_t kInverse = [] {
    std::size_t inverse = 1;
    while (inverse * Period::kStride % 64 != 1) inverse += 2;
    return inverse;
  }();
  if (runs < 2) return EncodeLongRuns<kGroups>(in, kGroups, runs, Period::kStride, out);
  const std::size_t to_boundary = (64 - reinterpret_cast<std::uintptr_t>(out) % 64) % 64;
  const std::size_t aligned_line = to_boundary * kInverse % 64;  // the first line that starts at a boundary
  const std::ptrdiff_t first_line = aligned_line == 0 ? 0 : static_cast<std::ptrdiff_t>(aligned_line) - 64;
  const std::ptrdiff_t base = first_line * kStride;  // output offset of the first period's start
  std::size_t begin = static_cast<std::size_t>(-base + 63) / 64;
  if (begin % kVectors != 0 && base + static_cast<std::ptrdiff_t>(64 * begin) < 2) ++begin;
  const std::size_t end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(runs - 1) * kStride - base) / 64;
  if (end <= begin) return EncodeLongRuns<kGroups>(in, kGroups, runs, Period::kStride, out);

  // The constants, each in a register of its own through the loop.
  const __m512i split = Renewed(Load(kLaneSplit));
  const __m512i alphabet = Renewed(Load(kAlphabetBytes));
  const __m512i before0 = Renewed(Load(kLaneOffsets<0, 0>));
  const __m512i before1 = Renewed(Load(kLaneOffsets<1, 0>));
  const __m512i before2 = Renewed(Load(kLaneOffsets<2, 0>));
  const __m512i before3 = Renewed(Load(kLaneOffsets<3, 0>));
  const __m512i after0 = Renewed(Load(kLaneOffsets<0, 6>));
  const __m512i after1 = Renewed(Load(kLaneOffsets<1, 6>));
  const __m512i after2 = Renewed(Load(kLaneOffsets<2, 6>));
  const __m512i after3 = Renewed(Load(kLaneOffsets<3, 6>));
  const auto fresh = [](__m512i v) { return kRenewEachPeriod ? Renewed(v) : v; };
  const Mask64 every_byte = _mm512_test_epi8_mask(alphabet, alphabet);
  const Mask64 first_byte = _kshiftri_mask64(every_byte, 63);
  // Hot loop: a period a step, all but the first and the last whole, its
  // vectors [kb, ke) unrolled. `at` and `to` are the offsets of the
  // period's input and output, which may be negative for the first, as it
  // may start before the runs (its vectors there are not made).
  for (std::size_t q = begin / kVectors; q * kVectors < end; ++q) {
    const std::size_t kb = q == begin / kVectors ? begin % kVectors : 0;
    const std::size_t ke = std::min(end - q * kVectors, kVectors);
    const std::ptrdiff_t at =
        first_line * static_cast<std::ptrdiff_t>(Period::kLineInput) + static_cast<std::ptrdiff_t>(q * Period::kInput);
    const std::ptrdiff_t to = base + static_cast<std::ptrdiff_t>(q * kVectors * 64);
    // Every byte, and the first: under clang made in each period from its
    // renewed alphabet, so that the gaps' masks are renewed with them.
    const __m512i period_alphabet = fresh(alphabet);
    Mask64 all = every_byte;
    Mask64 one = first_byte;
    if constexpr (kRenewEachPeriod) {
      all = _mm512_test_epi8_mask(period_alphabet, period_alphabet);
      one = _kshiftri_mask64(all, 63);
    }
    if (kb == 0) _mm512_storeu_si512(out + to, ToCharacters(_mm512_loadu_si512(in + at)));
    EncodePeriodVectors<kGroups>(std::make_index_sequence<kVectors - 1>{}, in, at, out, to, kb, ke, fresh(split),
                                 period_alphabet, fresh(before0), fresh(before1), fresh(before2), fresh(before3),
                                 fresh(after0), fresh(after1), fresh(after2), fresh(after3), all, one);
  }
  const auto made_from = static_cast<std::size_t>(base + static_cast<std::ptrdiff_t>(64 * begin));
  const auto made_to = static_cast<std::size_t>(base + static_cast<std::ptrdiff_t>(64 * end));
  const std::size_t head = made_from == 0 ? 0 : (made_from - 1) / Period::kStride + 1;  // lines before
  const std::size_t tail = made_to / Period::kStride;                                   // the first line after
  EncodeLongRuns<kGroups>(in, kGroups, head, Period::kStride, out);
  EncodeLongRuns<kGroups>(in + tail * Period::kLineInput, kGroups, runs - tail, Period::kStride,
                          out + tail * Period::kStride);
}

// The lines of 76 and 64 columns get instances of their own, and 76-column
// lines one byte apart, as the WrapWriter's are, go by periods. (64-column
// ones take one step a line already, which periods would only slow down.)
void EncodeRunsAvx512(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                      std::uint8_t* out) {
  constexpr std::size_t kDefaultLine = 19;  // groups of a 76-column line
  constexpr std::size_t kLine64 = 16;       // of a 64-column line
  if (groups == kDefaultLine) {
    if (stride == 4 * kDefaultLine + 1) return EncodeLinePeriods<kDefaultLine>(in, runs, out);
    return EncodeLongRuns<kDefaultLine>(in, groups, runs, stride, out);
  }
  if (groups == kLine64) return EncodeLongRuns<kLine64>(in, groups, runs, stride, out);
  if (groups >= 16) return EncodeLongRuns<0>(in, groups, runs, stride, out);
  EncodeShortRuns(in, groups, runs, stride, out);
}

// 64 characters -> six-bit values, with 0x80 set where a byte is outside
// the alphabet; vpermi2b looks at the low seven bits of each byte.
inline __m512i ToSextets(__m512i chars, const Table& low, const Table& high) {
  return _mm512_permutex2var_epi8(Load(low), chars, Load(high));
}

// The bytes outside the alphabet: table's mark, or the byte's own high bit.
inline Mask64 BadBytes(__m512i chars, __m512i sextets) { return _mm512_movepi8_mask(_mm512_or_si512(chars, sextets)); }

// 64 six-bit values -> each group's 24 bits in its 32-bit lane.
inline __m512i ToWords(__m512i sextets) {
  const __m512i pairs = _mm512_maddubs_epi16(sextets, _mm512_set1_epi32(0x01400140));
  return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
}

// 64 six-bit values -> their 48 bytes at the front.
inline __m512i ToBytes(__m512i sextets) { return _mm512_permutexvar_epi8(Load(kPack), ToWords(sextets)); }

// Four steps' words -> their 192 bytes at `out`, in three whole stores.
inline void StoreFourSteps(__m512i words0, __m512i words1, __m512i words2, __m512i words3, std::uint8_t* out) {
  _mm512_storeu_si512(out, _mm512_permutex2var_epi8(words0, Load(kPackFour[0]), words1));
  _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(words1, Load(kPackFour[1]), words2));
  _mm512_storeu_si512(out + 128, _mm512_permutex2var_epi8(words2, Load(kPackFour[2]), words3));
}

// 64 groups at `in` -> their 192 bytes at `out`, three whole stores, when
// all are alphabet characters; else false, and nothing is stored. Four
// steps packed together take three shuffles where one at a time takes four.
// Written out step by step: with the steps' vectors in arrays, GCC keeps
// them in memory and the loop runs at under half the speed.
inline bool DecodeFourSteps(const std::uint8_t* in, std::uint8_t* out) {
  const __m512i chars0 = _mm512_loadu_si512(in);
  const __m512i chars1 = _mm512_loadu_si512(in + 64);
  const __m512i chars2 = _mm512_loadu_si512(in + 128);
  const __m512i chars3 = _mm512_loadu_si512(in + 192);
  const __m512i sextets0 = ToSextets(chars0, kSextetsLow, kSextetsHigh);
  const __m512i sextets1 = ToSextets(chars1, kSextetsLow, kSextetsHigh);
  const __m512i sextets2 = ToSextets(chars2, kSextetsLow, kSextetsHigh);
  const __m512i sextets3 = ToSextets(chars3, kSextetsLow, kSextetsHigh);
  const __m512i marks01 = _mm512_ternarylogic_epi64(chars0, chars1, _mm512_or_si512(sextets0, sextets1), 0xfe);
  const __m512i marks23 = _mm512_ternarylogic_epi64(chars2, chars3, _mm512_or_si512(sextets2, sextets3), 0xfe);
  if (_mm512_movepi8_mask(_mm512_or_si512(marks01, marks23)) != 0) return false;
  const __m512i words0 = ToWords(sextets0);
  const __m512i words1 = ToWords(sextets1);
  const __m512i words2 = ToWords(sextets2);
  const __m512i words3 = ToWords(sextets3);
  StoreFourSteps(words0, words1, words2, words3, out);
  return true;
}

// Up to 16 groups under a mask: the groups before the first bad byte are
// stored, and counted.
inline std::size_t DecodeMasked(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  const Mask64 loaded = LowBytes(4 * groups);
  const __m512i chars = _mm512_maskz_loadu_epi8(loaded, in);
  const __m512i sextets = ToSextets(chars, kSextetsLow, kSextetsHigh);
  const Mask64 bad = BadBytes(chars, sextets) & loaded;
  const std::size_t good = bad == 0 ? groups : static_cast<std::size_t>(std::countr_zero(bad)) / 4;
  _mm512_mask_storeu_epi8(out, LowBytes(3 * good), ToBytes(sextets));
  return good;
}

std::size_t DecodeAvx512(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  std::size_t done = 0;
  // Hot loop: 64 groups a step while they last; a step with a bad byte is
  // left to the steps below, which stop at it.
  for (; groups - done >= 64 && DecodeFourSteps(in, out); done += 64, in += 256, out += 192) {
  }
  // Hot loop: 16 groups a step; the store writes 16 bytes past their 48, so
  // plain stores run while 22 groups are left, masked ones after and at
  // the step that holds a bad byte.
  for (; groups - done >= 22; done += 16, in += 64, out += 48) {
    const __m512i chars = _mm512_loadu_si512(in);
    const __m512i sextets = ToSextets(chars, kSextetsLow, kSextetsHigh);
    if (BadBytes(chars, sextets) != 0) break;
    _mm512_storeu_si512(out, ToBytes(sextets));
  }
  while (done < groups) {
    const std::size_t step = std::min<std::size_t>(groups - done, 16);
    const std::size_t good = DecodeMasked(in, step, out);
    done += good;
    if (good < step) break;
    in += 64;
    out += 48;
  }
  return done;
}

inline Mask64 LineBreaks(__m512i bytes) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
}

inline Mask64 Garbage(__m512i bytes) { return BadBytes(bytes, ToSextets(bytes, kKeptLow, kKeptHigh)); }

// Fewer than 64 bytes, under masks: the kept ones and nothing past them.
template <Mask64 (*kDropped)(__m512i)>
inline std::size_t CopyKeptFew(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const Mask64 loaded = LowBytes(n);
  const __m512i bytes = _mm512_maskz_loadu_epi8(loaded, in);
  const Mask64 keep = ~kDropped(bytes) & loaded;
  const auto count = static_cast<std::size_t>(std::popcount(keep));
  _mm512_mask_storeu_epi8(out, LowBytes(count), _mm512_maskz_compress_epi8(keep, bytes));
  return count;
}

// Hot loop: 64 bytes a step, the kept ones packed by the register form of
// vpcompressb (the memory form is microcoded on Zen 4) and stored whole:
// what lies past the kept bytes the next step overwrites, and the store
// stays in the room, as fewer bytes are kept than read.
template <Mask64 (*kDropped)(__m512i)>
std::size_t CopyKeptAvx512(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  // The bytes up to a cache line's start first, so that no load spans two.
  std::size_t at = std::min(n, static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(in) % 64));
  std::size_t kept = at > 0 ? CopyKeptFew<kDropped>(in, at, out) : 0;
  // Two steps at a time, so that text with a byte to drop every line, such
  // as a line break, takes the compressing path every time and the branch
  // is foreseen, and text with nothing to drop the plain one.
  for (; at + 128 <= n; at += 128) {
    const __m512i first = _mm512_loadu_si512(in + at);
    const __m512i second = _mm512_loadu_si512(in + at + 64);
    const Mask64 keep_first = ~kDropped(first);
    const Mask64 keep_second = ~kDropped(second);
    if ((keep_first & keep_second) == ~Mask64{0}) {
      _mm512_storeu_si512(out + kept, first);
      _mm512_storeu_si512(out + kept + 64, second);
      kept += 128;
      continue;
    }
    _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi8(keep_first, first));
    kept += static_cast<std::size_t>(std::popcount(keep_first));
    _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi8(keep_second, second));
    kept += static_cast<std::size_t>(std::popcount(keep_second));
  }
  for (; at + 64 <= n; at += 64) {
    const __m512i bytes = _mm512_loadu_si512(in + at);
    const Mask64 keep = ~kDropped(bytes);
    if (keep == ~Mask64{0}) {
      _mm512_storeu_si512(out + kept, bytes);
      kept += 64;
      continue;
    }
    _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi8(keep, bytes));
    kept += static_cast<std::size_t>(std::popcount(keep));
  }
  if (at < n) kept += CopyKeptFew<kDropped>(in + at, n - at, out + kept);
  return kept;
}

// A line ending of one or two bytes; `second` counts only when `length` is 2.
struct LineEnding {
  std::uint8_t first;
  std::uint8_t second;
  std::size_t length;
};

// Groups decoded by DecodeLines, and the input just past their last character.
struct LinesDecoded {
  std::size_t groups;
  std::size_t read;
};

// Text in lines of `width` characters (a multiple of 4, 64 or more), each
// ended by `ending`, from a line's start, decoded where it stands 16 groups
// a step with no branch on the column: each step loads the 64 bytes at its
// first character and the 64 that follow the ending's length on, takes the
// characters before the line's end from the first and the rest from the
// second (a step holds one ending at most), and checks the ending, which
// stands in the second load just before the line's end, with one compare
// against the ending repeated (a CR LF pair starts at an even place, as the
// lines are whole groups). Stops before a step with any other byte or
// another ending, or that would read past the n bytes at `in`; `room`
// bytes may be written at `out`. `kWidth` and `kLength` are the width and
// the ending's length where the caller knows them, so that they fold into
// the loop; 0 takes `width` and `ending.length`.
template <std::size_t kWidth, std::size_t kLength>
LinesDecoded DecodeLinesOf(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room,
                           std::size_t width, LineEnding ending, LinesDecoded done = {0, 0}, std::size_t at = 0) {
  if constexpr (kWidth != 0) width = kWidth;
  const std::size_t length = kLength != 0 ? kLength : ending.length;
  const __m512i endings = length == 2 ? _mm512_set1_epi16(static_cast<std::int16_t>(ending.first | ending.second << 8))
                                      : _mm512_set1_epi8(static_cast<char>(ending.first));
  const Mask64 ending_bits = LowBytes(length);
  // `at`: input position of the step's first character, at a line's start.
  std::size_t column = 0;  // its place in its line
  // Hot loop: 64 characters a step, from one line or two; one branch.
  while (at + length + 64 <= n) {
    const std::size_t left = width - column;  // characters of this line from `at` on
    const bool ends = left <= 64;             // the line's end falls in this step
    const __m512i here = _mm512_loadu_si512(in + at);
    const __m512i after = _mm512_loadu_si512(in + at + length);
    // Byte i < left from this line, the others from after its ending.
    const __m512i chars = _mm512_mask_blend_epi8(LowBytes(left), after, here);
    const Mask64 expected = ends ? ending_bits << (left - length) : 0;
    const Mask64 found = _mm512_mask_cmpeq_epi8_mask(expected, after, endings);
    const __m512i sextets = ToSextets(chars, kSextetsLow, kSextetsHigh);
    if ((BadBytes(chars, sextets) | (found ^ expected)) != 0) break;
    std::uint8_t* const to = out + done.groups * 3;
    if (done.groups * 3 + 64 <= room) {
      _mm512_storeu_si512(to, ToBytes(sextets));
    } else {
      _mm512_mask_storeu_epi8(to, LowBytes(48), ToBytes(sextets));
    }
    done = {done.groups + 16, at + 64 + (left < 64 ? length : 0)};
    at += 64 + (ends ? length : 0);
    column = ends ? 64 - left : column + 64;
  }
  return done;
}

// One 64-character step of lines of one width and ending: where the
// step's input lies from the start of its lines' period, which bytes of
// its first load are its own, and where the ending stands in its second.
struct LineStep {
  std::size_t offset;  // of the step's first character
  Mask64 own;          // bytes of the first load that are the step's
  Mask64 ending;       // the ending's bytes in the second load (at offset + the ending's length)
};

// The steps of one period of such lines: from a line's start until a step
// ends where a line ends (19 steps, 16 lines, for 76 characters).
template <std::size_t kWidth, std::size_t kLength>
constexpr auto kLineSteps = [] {
  constexpr std::size_t kSteps = kWidth / std::gcd(kWidth, std::size_t{64});
  std::array<LineStep, kSteps> steps{};
  std::size_t at = 0;
  std::size_t column = 0;
  for (LineStep& step : steps) {
    const std::size_t left = kWidth - column;
    const bool ends = left <= 64;
    step = {at, left >= 64 ? ~Mask64{0} : (Mask64{1} << left) - 1,
            ends ? ((Mask64{1} << kLength) - 1) << (left - kLength) : 0};
    at += 64 + (ends ? kLength : 0);
    column = ends ? 64 - left : column + 64;
  }
  return steps;
}();

// The same steps' ending bytes as vectors: 0xFF where the mask has a bit.
template <std::size_t kWidth, std::size_t kLength>
constexpr auto kEndingBytes = [] {
  constexpr auto& kSteps = kLineSteps<kWidth, kLength>;
  std::array<Table, kSteps.size()> bytes{};
  for (std::size_t k = 0; k < kSteps.size(); ++k) {
    for (std::size_t i = 0; i < 64; ++i) bytes[k][i] = ((kSteps[k].ending >> i) & 1) != 0 ? 0xFF : 0;
  }
  return bytes;
}();

// The lines of DecodeLinesOf<kWidth, kLength>, a period a time with every
// step's masks and offsets constant, and the checks of a whole period
// joined into one test at its end; a period that fails, and what is left
// after the last whole period, go through DecodeLinesOf, which stops at
// the step that fails. Every store of a period stays in the room; what a
// failed period stored past that step counts for nothing.
template <std::size_t kWidth, std::size_t kLength>
LinesDecoded DecodePeriods(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room,
                           LineEnding ending) {
  constexpr auto& kSteps = kLineSteps<kWidth, kLength>;
  constexpr std::size_t kPeriodGroups = kSteps.size() * 16;
  constexpr std::size_t kPeriod = kSteps.back().offset + 64 + kLength;  // bytes of a period's lines
  const __m512i endings = kLength == 2 ? _mm512_set1_epi16(static_cast<std::int16_t>(ending.first | ending.second << 8))
                                       : _mm512_set1_epi8(static_cast<char>(ending.first));
  LinesDecoded done = {0, 0};
  std::size_t at = 0;
  // Hot loop: a period of lines a step, all of it unrolled.
  while (at + kPeriod <= n && (done.groups + kPeriodGroups) * 3 + 16 <= room) {
    const std::uint8_t* const from = in + at;
    std::uint8_t* const to = out + done.groups * 3;
    __m512i marks = _mm512_setzero_si512();  // the high bit of every byte outside the alphabet
    __m512i wrong = _mm512_setzero_si512();  // nonzero where an ending byte is not the ending's
    // The words of the first three steps of each four, packed with the
    // fourth's into three whole stores.
    __m512i words0 = _mm512_setzero_si512();
    __m512i words1 = _mm512_setzero_si512();
    __m512i words2 = _mm512_setzero_si512();
    constexpr std::size_t kQuadSteps = kSteps.size() / 4 * 4;
#pragma GCC unroll 32
    for (std::size_t k = 0; k < kSteps.size(); ++k) {
      const LineStep step = kSteps[k];
      __m512i chars = _mm512_loadu_si512(from + step.offset);
      if (step.own != ~Mask64{0}) {
        chars = _mm512_mask_blend_epi8(step.own, _mm512_loadu_si512(from + step.offset + kLength), chars);
      }
      if (step.ending != 0) {
        const __m512i after = _mm512_loadu_si512(from + step.offset + kLength);
        // wrong | ((after ^ endings) & the ending's bytes)
        wrong = _mm512_ternarylogic_epi64(wrong, _mm512_xor_si512(after, endings),
                                          Load(kEndingBytes<kWidth, kLength>[k]), 0xf8);
      }
      const __m512i sextets = ToSextets(chars, kSextetsLow, kSextetsHigh);
      marks = _mm512_ternarylogic_epi64(marks, chars, sextets, 0xfe);  // marks | chars | sextets
      if (k >= kQuadSteps) {
        _mm512_storeu_si512(to + k * 48, ToBytes(sextets));
        continue;
      }
      const __m512i words = ToWords(sextets);
      if (k % 4 == 0) words0 = words;
      if (k % 4 == 1) words1 = words;
      if (k % 4 == 2) words2 = words;
      if (k % 4 == 3) StoreFourSteps(words0, words1, words2, words, to + (k - 3) * 48);
    }
    if ((_mm512_movepi8_mask(marks) | _mm512_test_epi8_mask(wrong, wrong)) != 0) break;
    done = {done.groups + kPeriodGroups, at + kPeriod - kLength};
    at += kPeriod;
  }
  return DecodeLinesOf<kWidth, kLength>(in, n, out, room, kWidth, ending, done, at);
}

// The default layouts, 76 and 64 characters ended by LF or CR LF, go a
// period at a time; the others a step at a time.
LinesDecoded DecodeLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room, std::size_t width,
                         LineEnding ending) {
  constexpr std::size_t kDefaultWidth = 76;
  constexpr std::size_t kWidth64 = 64;
  if (width == kDefaultWidth) {
    if (ending.length == 1) return DecodePeriods<kDefaultWidth, 1>(in, n, out, room, ending);
    return DecodePeriods<kDefaultWidth, 2>(in, n, out, room, ending);
  }
  if (width == kWidth64) {
    if (ending.length == 1) return DecodePeriods<kWidth64, 1>(in, n, out, room, ending);
    return DecodePeriods<kWidth64, 2>(in, n, out, room, ending);
  }
  return DecodeLinesOf<0, 0>(in, n, out, room, width, ending);
}

// The length of the line at `in` (of n bytes) up to its first line break,
// when that stands among the first `limit` bytes; else 0.
std::size_t LineLength(const std::uint8_t* in, std::size_t n, std::size_t limit) {
  for (std::size_t at = 0; at < limit && at + 64 <= n; at += 64) {
    if (const Mask64 breaks = LineBreaks(_mm512_loadu_si512(in + at))) {
      return at + static_cast<std::size_t>(std::countr_zero(breaks));
    }
  }
  return 0;
}

// Text as it comes: first decoded where it stands up to its first line
// break or other byte. Where a break ends a line and the next line's
// length is a multiple of four, 64 or more, the lines of that layout are
// decoded where they stand by DecodeLines. The rest, from the group after
// the last one decoded, goes through the staging area without its breaks.
DecodeProgress DecodeTextAvx512(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  constexpr std::size_t kLongestLine = 1024;
  const std::size_t clean = DecodeAvx512(in, n / 4, out);
  std::size_t at = clean * 4;
  DecodeProgress done = {at, clean * 3};
  if (at == n) return done;
  if (IsLineBreak(in[at])) {
    const std::size_t length = at + 1 < n && IsLineBreak(in[at + 1]) ? 2 : 1;
    const std::size_t start = at + length;
    const std::size_t width = LineLength(in + start, n - start, kLongestLine);
    if (width >= 64 && width % 4 == 0) {
      const LineEnding ending = {in[at], length == 2 ? in[at + 1] : std::uint8_t{0}, length};
      const std::size_t room = n / 4 * 3 - done.written;
      const LinesDecoded lines = DecodeLines(in + start, n - start, out + done.written, room, width, ending);
      if (lines.groups > 0) {
        at = start + lines.read;
        done = {at, done.written + lines.groups * 3};
      }
    }
  }
  const DecodeProgress rest =
      DecodeTextByCopy<CopyKeptAvx512<LineBreaks>, DecodeAvx512>(in + at, n - at, out + done.written);
  if (rest.written > 0) done = {at + rest.read, done.written + rest.written};
  return done;
}

constexpr Kernel kAvx512 = {
#if defined(B64_AVX512_EMULATED)
    .name = "avx512-emulated",
#else
    .name = "avx512",
#endif
    .encode = EncodeAvx512,
    .encode_runs = EncodeRunsAvx512,
    .decode = DecodeAvx512,
    .decode_text = DecodeTextAvx512,
    .copy_base64_only = CopyKeptAvx512<Garbage>,
};

}  // namespace

#if defined(B64_AVX512_EMULATED)
const Kernel& Avx512EmulatedKernel() { return kAvx512; }
#else
const Kernel& Avx512Kernel() { return kAvx512; }
#endif

}  // namespace b64::base64
