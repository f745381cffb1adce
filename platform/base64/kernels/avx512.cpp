// The AVX-512 kernel (AVX512F, AVX512BW, VBMI, VBMI2): 64 characters a step.
// Built twice from this file: for the processor (Avx512Kernel) and, with
// B64_AVX512_EMULATED, against SIMDe for any x86-64 (Avx512EmulatedKernel,
// test-only), so its logic is tested where the processor lacks it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/base64/alphabet.h"
#include "platform/base64/kernels/avx512_intrinsics.h"
#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/kernel.h"
#include "platform/base64/kernels/x86_kernels.h"

namespace b64::base64 {
namespace {

using Table = std::array<std::uint8_t, 64>;

// The alphabet, looked up by six-bit value.
constexpr Table kCharacters = [] {
  Table table{};
  for (std::size_t i = 0; i < 64; ++i) table[i] = static_cast<std::uint8_t>(kAlphabet[i]);
  return table;
}();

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

inline __m512i Load(const Table& table) { return _mm512_loadu_si512(table.data()); }

// The low n bits set, n from 0 to 64.
inline Mask64 LowBytes(std::size_t n) { return n >= 64 ? ~Mask64{0} : (Mask64{1} << n) - 1; }

// 48 bytes at the front -> their 64 characters. Within each 64-bit lane of
// two groups, multishift takes each six-bit field at its bit offset.
inline __m512i ToCharacters(__m512i bytes) {
  const __m512i split = _mm512_permutexvar_epi8(Load(kSplit), bytes);
  const __m512i sextets = _mm512_multishift_epi64_epi8(_mm512_set1_epi64(0x3036242a1016040a), split);
  return _mm512_permutexvar_epi8(sextets, Load(kCharacters));  // vpermb looks at the low six bits only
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

// Short runs, one at a time. The runs lie back to back, so the 16 bytes
// after every run but the last belong to the input: a run's steps load
// plainly where those bytes cover the load, and its last step is masked.
void EncodeShortRuns(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                     std::uint8_t* out) {
  const std::size_t run_bytes = groups * 3;
  for (; runs > 0; --runs, in += run_bytes, out += stride) {
    const std::size_t readable = runs > 1 ? run_bytes + 16 : run_bytes;  // bytes from `in` on that may be read
    std::size_t done = 0;
    for (; groups - done >= 16 && done * 3 + 64 <= readable; done += 16) {
      _mm512_storeu_si512(out + done * 4, ToCharacters(_mm512_loadu_si512(in + done * 3)));
    }
    EncodeAvx512(in + done * 3, groups - done, out + done * 4);
  }
}

// Runs of 16 groups or more, such as the 19 of a 76-column line: the input
// is encoded as one, 16 groups a step, and each step's 64 characters go out
// in two masked stores of the same vector, the first to the run they start
// in, the second, where a run ends among them, to the next run's start
// (at most one ends there, as runs are 64 characters or longer).
void EncodeLongRuns(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                    std::uint8_t* out) {
  const std::size_t run_chars = groups * 4;
  std::size_t left = groups * runs;  // groups still to encode
  std::size_t run_start = 0;         // offset in `out` of the run being filled
  std::size_t at = 0;                // characters of it filled
  // Hot loop: 16 groups a step; plain loads while 64 bytes are left.
  for (; left > 0; in += 48) {
    const std::size_t step = std::min<std::size_t>(left, 16);
    const __m512i bytes = left >= 22 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(LowBytes(3 * step), in);
    const __m512i chars = ToCharacters(bytes);
    const std::size_t count = 4 * step;
    const std::size_t first = std::min(count, run_chars - at);  // those for the run being filled
    _mm512_mask_storeu_epi8(out + run_start + at, LowBytes(first), chars);
    at += first;
    if (at == run_chars) {
      run_start += stride;
      at = 0;
    }
    if (first < count) {
      // Byte `first` of the vector is the next run's first character.
      _mm512_mask_storeu_epi8(out + run_start - first, LowBytes(count) & ~LowBytes(first), chars);
      at = count - first;
    }
    left -= step;
  }
}

void EncodeRunsAvx512(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                      std::uint8_t* out) {
  if (groups >= 16) return EncodeLongRuns(in, groups, runs, stride, out);
  EncodeShortRuns(in, groups, runs, stride, out);
}

// 64 characters -> six-bit values, with 0x80 set where a byte is outside
// the alphabet; vpermi2b looks at the low seven bits of each byte.
inline __m512i ToSextets(__m512i chars, const Table& low, const Table& high) {
  return _mm512_permutex2var_epi8(Load(low), chars, Load(high));
}

// The bytes outside the alphabet: table's mark, or the byte's own high bit.
inline Mask64 BadBytes(__m512i chars, __m512i sextets) { return _mm512_movepi8_mask(_mm512_or_si512(chars, sextets)); }

// 64 six-bit values -> their 48 bytes at the front.
inline __m512i ToBytes(__m512i sextets) {
  const __m512i pairs = _mm512_maddubs_epi16(sextets, _mm512_set1_epi32(0x01400140));
  const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
  return _mm512_permutexvar_epi8(Load(kPack), words);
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

// Hot loop: 64 bytes a step, the kept ones packed by the register form of
// vpcompressb (the memory form is microcoded on some processors) and
// stored whole: what lies past the kept bytes the next step overwrites,
// and the store stays in the room, as fewer bytes are kept than read.
template <Mask64 (*kDropped)(__m512i)>
std::size_t CopyKeptAvx512(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t kept = 0;
  std::size_t at = 0;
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
  if (at < n) {
    const Mask64 loaded = LowBytes(n - at);
    const __m512i bytes = _mm512_maskz_loadu_epi8(loaded, in + at);
    const Mask64 keep = ~kDropped(bytes) & loaded;
    const auto count = static_cast<std::size_t>(std::popcount(keep));
    _mm512_mask_storeu_epi8(out + kept, LowBytes(count), _mm512_maskz_compress_epi8(keep, bytes));
    kept += count;
  }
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
// a step: a step that reaches a line's end checks the ending and takes the
// next line's first characters from a second load, blended in. Stops
// before a step with any other byte or another ending, or that would read
// past the n bytes at `in`; `room` bytes may be written at `out`.
LinesDecoded DecodeLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room, std::size_t width,
                         LineEnding ending) {
  LinesDecoded done = {0, 0};
  std::size_t at = 0;      // input position of the next character
  std::size_t column = 0;  // its place in its line
  // Hot loop: 64 characters a step, from one line or two.
  for (;;) {
    const std::size_t left = width - column;  // characters of this line from `at` on
    __m512i chars;
    std::size_t end = at + 64;  // just past the step's last character
    std::size_t next = end;     // where the next step starts
    if (left > 64) {
      if (end > n) break;
      chars = _mm512_loadu_si512(in + at);
      column += 64;
    } else {
      const std::size_t next_line = at + left + ending.length;
      const std::size_t taken = 64 - left;  // characters of the next line
      if (next_line + taken > n) break;
      const std::uint8_t* const line_end = in + at + left;
      if (line_end[0] != ending.first || (ending.length == 2 && line_end[1] != ending.second)) break;
      // Byte i < left from this line, the others from the next one.
      chars = _mm512_mask_blend_epi8(LowBytes(left), _mm512_loadu_si512(in + next_line - left),
                                     _mm512_loadu_si512(in + at));
      next = next_line + taken;
      if (taken > 0) end = next;
      column = taken;
    }
    const __m512i sextets = ToSextets(chars, kSextetsLow, kSextetsHigh);
    if (BadBytes(chars, sextets) != 0) break;
    std::uint8_t* const to = out + done.groups * 3;
    if (done.groups * 3 + 64 <= room) {
      _mm512_storeu_si512(to, ToBytes(sextets));
    } else {
      _mm512_mask_storeu_epi8(to, LowBytes(48), ToBytes(sextets));
    }
    done = {done.groups + 16, end};
    at = next;
  }
  return done;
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
