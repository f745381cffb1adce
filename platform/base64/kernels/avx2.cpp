#include <immintrin.h>

#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/x86_kernels.h"

namespace b64::base64 {
namespace {

// Each 32-bit lane holding bytes (s1, s0, s2, s1) of its group -> the
// group's four six-bit values.
inline __m256i SplitShuffled(__m256i in) {
  const __m256i ac =
      _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
  const __m256i bd =
      _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(ac, bd);
}

// Two 16-byte lanes holding the 24 bytes of eight groups, the first lane's
// at its front, the second lane's 4 bytes in -> 32 six-bit values.
inline __m256i SplitSextets(__m256i in) {
  return SplitShuffled(
      _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                               5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14)));
}

// Six-bit values -> alphabet characters, by adding the offset of each
// range: 0..25 take index 0, 26..51 index 1, 52..63 indexes 2..13.
inline __m256i ToCharacters(__m256i values) {
  const __m256i range =
      _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)), _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  const __m256i offsets = _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0,  //
                                           'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

// The 24 bytes at `in` as SplitSextets takes them; reads nothing else.
inline __m256i LoadEightGroups(const std::uint8_t* in) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

inline void EncodeEightGroups(const std::uint8_t* in, std::uint8_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ToCharacters(SplitSextets(LoadEightGroups(in))));
}

// The same from one 32-byte load that starts 4 bytes before the groups:
// the 4 bytes before them and the 4 after must belong to the input.
inline void EncodeEightGroupsWithin(const std::uint8_t* in, std::uint8_t* out) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 4));
  // The first lane's groups start 4 bytes in, the second lane's at its front.
  const __m256i values = SplitShuffled(
      _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                                  1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ToCharacters(values));
}

// Fewer than eight groups: too few for one step.
[[gnu::noinline]] void EncodeFewAvx2(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  Ssse3Kernel().encode(in, groups, out);
}

void EncodeAvx2(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups < 8) return EncodeFewAvx2(in, groups, out);
  // Hot loop: eight groups per step, two steps at a time, each step from
  // one load that reaches 4 bytes before and after its groups (the very
  // first from two, as nothing may stand before it). The last steps load
  // their groups only; the last one ends at the last group and overlaps the
  // one before it with the same characters, so a line of 19 groups takes
  // three steps and a call costs little.
  const std::uint8_t* const last = in + (groups - 8) * 3;
  std::uint8_t* const last_out = out + (groups - 8) * 4;
  if (groups >= 18) {
    EncodeEightGroups(in, out);
    EncodeEightGroupsWithin(in + 24, out + 32);
    groups -= 16, in += 48, out += 64;
    for (; groups >= 18; groups -= 16, in += 48, out += 64) {
      EncodeEightGroupsWithin(in, out);
      EncodeEightGroupsWithin(in + 24, out + 32);
    }
  }
  if (groups >= 16) {
    EncodeEightGroups(in, out);
    EncodeEightGroups(in + 24, out + 32);
    groups -= 16, in += 48, out += 64;
  }
  if (groups >= 8) EncodeEightGroups(in, out);
  EncodeEightGroups(last, last_out);
}

// Four groups of each of two runs in one step: the 12 bytes at `a` in the
// low lane, those at `b` in the high one, their 16 characters each to
// `out_a` and `out_b`. Reads the 4 bytes after a's groups and the 4 before
// b's, so a's must not be the input's last nor b's its first.
inline void EncodeFourGroupsOfTwo(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out_a,
                                  std::uint8_t* out_b) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - 4));
  const __m256i chars = ToCharacters(SplitSextets(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out_a), _mm256_castsi256_si128(chars));
  // A lane moved down and stored costs less here than an extracting store.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b), _mm256_castsi256_si128(_mm256_permute4x64_epi64(chars, 0xee)));
}

// Two runs of `groups` groups, the second right after the first, whose
// last whole eight-group steps are followed by 2 to 4 groups more: each
// run's whole steps, then the last four groups of both in one step that
// overlaps those steps with the same characters. `kFirst` takes the very
// first step, which may have no input before it.
template <void (*kFirst)(const std::uint8_t*, std::uint8_t*)>
inline void EncodeRunPair(const std::uint8_t* in, std::size_t groups, std::uint8_t* out, std::uint8_t* next_out) {
  const std::uint8_t* const next = in + groups * 3;
  kFirst(in, out);
  for (std::size_t g = 8; g + 8 <= groups; g += 8) EncodeEightGroupsWithin(in + g * 3, out + g * 4);
  for (std::size_t g = 0; g + 8 <= groups; g += 8) EncodeEightGroupsWithin(next + g * 3, next_out + g * 4);
  const std::size_t tail = groups - 4;
  EncodeFourGroupsOfTwo(in + tail * 3, next + tail * 3, out + tail * 4, next_out + tail * 4);
}

// Runs in pairs through EncodeRunPair, `groups` groups each; returns the
// runs left over (0 or 1).
[[gnu::always_inline]] inline std::size_t EncodeRunPairs(const std::uint8_t*& in, std::size_t groups, std::size_t runs,
                                                         std::size_t stride, std::uint8_t*& out) {
  const std::size_t bytes = groups * 3;
  EncodeRunPair<EncodeEightGroups>(in, groups, out, out + stride);
  runs -= 2, in += 2 * bytes, out += 2 * stride;
  // Hot loop: two runs per step, all constants in registers.
  for (; runs >= 2; runs -= 2, in += 2 * bytes, out += 2 * stride) {
    EncodeRunPair<EncodeEightGroupsWithin>(in, groups, out, out + stride);
  }
  return runs;
}

// Runs such as the 19 groups of a 76-column line go two at a time through
// EncodeRunPair: a line pair takes five steps, not six. The default line
// gets its own instance of the loop, whose constant steps the compiler lays
// out. Other runs go one
// at a time through EncodeAvx2.
void EncodeRunsAvx2(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                    std::uint8_t* out) {
  constexpr std::size_t kDefaultLine = 19;  // groups of a 76-column line
  const std::size_t rest = groups % 8;
  if (runs >= 2 && groups == kDefaultLine) {
    runs = EncodeRunPairs(in, kDefaultLine, runs, stride, out);
  } else if (runs >= 2 && groups >= 8 && rest >= 2 && rest <= 4) {
    runs = EncodeRunPairs(in, groups, runs, stride, out);
  }
  for (; runs > 0; --runs, in += groups * 3, out += stride) EncodeAvx2(in, groups, out);
}

// 32 characters -> their six-bit values; `bad` becomes nonzero when any
// character is outside the alphabet.
inline __m256i ToSextets(__m256i chars, __m256i& bad) {
  const __m256i nibble_mask = _mm256_set1_epi8(0x2f);
  const __m256i lut_lo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a,  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i lut_hi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble_mask);
  const __m256i lo_nibbles = _mm256_and_si256(chars, nibble_mask);
  bad = _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo_nibbles), _mm256_shuffle_epi8(lut_hi, hi_nibbles));
  const __m256i is_slash = _mm256_cmpeq_epi8(chars, nibble_mask);
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles)));
}

// 32 six-bit values -> the 12 bytes of each lane at the lane's front.
inline __m256i PackLanes(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                                     5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// 32 six-bit values -> 24 bytes at the front.
inline __m256i PackSextets(__m256i values) {
  return _mm256_permutevar8x32_epi32(PackLanes(values), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

std::size_t DecodeAvx2(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: eight groups per step; each store writes 32 bytes, so eight
  // bytes past the step must belong to the output.
  std::size_t done = 0;
  while (groups - done >= 11) {
    __m256i bad;
    const __m256i values = ToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bad);
    if (!_mm256_testz_si256(bad, bad)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackSextets(values));
    in += 32;
    out += 24;
    done += 8;
  }
  return done + Ssse3Kernel().decode(in, groups - done, out);
}

inline std::uint32_t MoveMask(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

std::uint32_t LineBreakMask(__m256i v) {
  return MoveMask(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
}

// The bytes outside the alphabet and "=": the decoder's nibble tables, with
// the bit that makes "=" (0x3D) bad left out of low nibble D's entry. Its
// high nibble's bit (0x02) marks only 0x3A..0x3F, and each of the other
// bytes with low nibble D keeps a bit of its own there.
std::uint32_t GarbageMask(__m256i v) {
  const __m256i nibble_mask = _mm256_set1_epi8(0x2f);
  const __m256i lut_lo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x19, 0x1b, 0x1a,  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x19, 0x1b, 0x1a);
  const __m256i lut_hi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble_mask);
  const __m256i lo_nibbles = _mm256_and_si256(v, nibble_mask);
  const __m256i bad =
      _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo_nibbles), _mm256_shuffle_epi8(lut_hi, hi_nibbles));
  return ~MoveMask(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256()));
}

// Hot loop: 32 bytes per step. A step with nothing to drop is one store;
// otherwise each run between dropped bytes is one 32-byte copy that later
// copies overwrite past its end. Loads reach 32 bytes past the step's start,
// so steps stop 64 bytes before the end and the narrower pass takes the rest.
template <std::uint32_t (*kDropMask)(__m256i), std::size_t (*kRest)(const std::uint8_t*, std::size_t, std::uint8_t*)>
std::size_t CopyKeptAvx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const std::uint8_t* const start = out;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    std::uint32_t drop = kDropMask(v);
    if (drop == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
      continue;
    }
    unsigned from = 0;
    while (drop != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(drop));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + from)));
      out += at - from;
      from = at + 1;
      drop &= drop - 1;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + from)));
    out += 32 - from;
  }
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + kRest(in + i, n - i, out);
}

// Eight groups at `in` -> 24 bytes at `out`, and 8 bytes past them
// overwritten; `bad` gains a nonzero bit for any byte outside the alphabet.
inline void DecodeEightGroups(const std::uint8_t* in, std::uint8_t* out, __m256i& bad) {
  __m256i step_bad;
  const __m256i values = ToSextets(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), step_bad);
  bad = _mm256_or_si256(bad, step_bad);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackSextets(values));
}

// A line ending of one or two bytes; `second` counts only when `length` is 2.
struct LineEnding {
  std::uint8_t first;
  std::uint8_t second;
  std::size_t length;
};

// Whether the bytes at `at` are `ending`.
inline bool EndsWith(const std::uint8_t* at, LineEnding ending) {
  return at[0] == ending.first && (ending.length == 1 || at[1] == ending.second);
}

// Text in lines of `width` characters (a multiple of 4, 32 or more), each
// ended by `ending`, decoded two lines at a
// time where they stand: each line's whole 32-character steps, then its
// last characters, either in a step of 32 that overlaps the one before or,
// where 16 or fewer are left, the last 16 of both lines in one step.
// Stops before a pair with any other byte or another line ending, and 2
// lines and 16 bytes before the end of the n bytes at `in`, so that every
// load stays in the text and every store in the room for its groups.
// Returns the count of lines decoded.
[[gnu::always_inline]] inline std::size_t DecodeLinePairs(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                                          std::size_t width, LineEnding ending) {
  const std::size_t period = width + ending.length;
  const std::size_t line_bytes = width / 4 * 3;
  const std::size_t whole = width / 32 * 32;  // characters in whole steps
  const std::size_t rest = width - whole;
  std::size_t lines = 0;
  // Hot loop: two lines per step, one test of their bytes.
  for (; (lines + 2) * period + 16 <= n; lines += 2) {
    // The two lines: their characters, and where their bytes go.
    const std::uint8_t* const a = in + lines * period;
    const std::uint8_t* const b = a + period;
    std::uint8_t* const a_out = out + lines * line_bytes;
    std::uint8_t* const b_out = a_out + line_bytes;
    if (!EndsWith(a + width, ending) || !EndsWith(b + width, ending)) break;
    __m256i bad = _mm256_setzero_si256();
    for (std::size_t k = 0; k < whole; k += 32) DecodeEightGroups(a + k, a_out + k / 4 * 3, bad);
    __m256i tails = _mm256_setzero_si256();
    if (rest > 16) {
      DecodeEightGroups(a + width - 32, a_out + line_bytes - 24, bad);
    } else if (rest > 0) {
      // a's last bytes go out before b's steps, which overwrite the 4 bytes
      // this store writes past them.
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + width - 16));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + width - 16));
      __m256i tail_bad;
      tails = PackLanes(ToSextets(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), tail_bad));
      bad = _mm256_or_si256(bad, tail_bad);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a_out + line_bytes - 12), _mm256_castsi256_si128(tails));
    }
    for (std::size_t k = 0; k < whole; k += 32) DecodeEightGroups(b + k, b_out + k / 4 * 3, bad);
    if (rest > 16) {
      DecodeEightGroups(b + width - 32, b_out + line_bytes - 24, bad);
    } else if (rest > 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b_out + line_bytes - 12),
                       _mm256_castsi256_si128(_mm256_permute4x64_epi64(tails, 0xee)));
    }
    if (!_mm256_testz_si256(bad, bad)) break;
  }
  return lines;
}

// The lines at `in` as DecodeLinePairs takes them. The default layout, 76
// characters and a line feed, gets its own instance, whose constant steps
// the compiler lays out.
std::size_t DecodeLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t width,
                        LineEnding ending) {
  constexpr std::size_t kDefaultWidth = 76;
  if (width == kDefaultWidth && ending.length == 1 && ending.first == '\n') {
    return DecodeLinePairs(in, n, out, kDefaultWidth, {'\n', 0, 1});
  }
  return DecodeLinePairs(in, n, out, width, ending);
}

// The length of the line at `in` (of n bytes) up to its first line break,
// when that stands among the first `limit` bytes; else 0.
std::size_t LineLength(const std::uint8_t* in, std::size_t n, std::size_t limit) {
  for (std::size_t at = 0; at < limit && at + 32 <= n; at += 32) {
    if (const std::uint32_t breaks = LineBreakMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)))) {
      return at + static_cast<std::size_t>(__builtin_ctz(breaks));
    }
  }
  return 0;
}

// Text as it comes: first decoded where it stands up to its first line
// break. Where that ends a line of whole groups with one or two breaks,
// and the next line's length is a multiple of four, the lines of that
// layout are decoded where they stand by DecodeLines. The rest, and text
// of any other layout, goes through the staging area of DecodeTextByCopy.
DecodeProgress DecodeTextAvx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  constexpr std::size_t kLongestLine = 1024;
  const std::size_t clean = DecodeAvx2(in, n / 4, out);
  std::size_t at = clean * 4;
  DecodeProgress done = {at, clean * 3};
  if (at == n) return done;
  if (IsLineBreak(in[at])) {
    const std::size_t ending = at + 1 < n && IsLineBreak(in[at + 1]) ? 2 : 1;
    const std::size_t start = at + ending;
    const std::size_t width = LineLength(in + start, n - start, kLongestLine);
    if (width >= 32 && width % 4 == 0) {
      const LineEnding layout = {in[at], ending == 2 ? in[at + 1] : std::uint8_t{0}, ending};
      if (const std::size_t lines = DecodeLines(in + start, n - start, out + done.written, width, layout)) {
        at = start + lines * (width + ending);
        done = {at - ending, done.written + lines * width / 4 * 3};
      }
    }
  }
  const DecodeProgress rest = DecodeTextByCopy<CopyKeptAvx2<LineBreakMask, CopyWithoutLineBreaks>, DecodeAvx2>(
      in + at, n - at, out + done.written);
  if (rest.written > 0) done = {at + rest.read, done.written + rest.written};
  return done;
}

constexpr Kernel kAvx2 = {
    .name = "avx2",
    .encode = EncodeAvx2,
    .encode_runs = EncodeRunsAvx2,
    .decode = DecodeAvx2,
    .decode_text = DecodeTextAvx2,
    .copy_base64_only = CopyKeptAvx2<GarbageMask, CopyBase64Only>,
};

}  // namespace

const Kernel& Avx2Kernel() { return kAvx2; }

}  // namespace b64::base64
