#include "platform/base64/drop_bytes.h"

#include <array>
#include <cstring>

#include "platform/base64/alphabet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace b64::base64 {
namespace {

constexpr bool DropLineBreak(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }
constexpr bool DropGarbage(std::uint8_t byte) { return !IsAlphabet(byte) && byte != kPad; }

// Hot loop: one byte per step, stored always, kept by advancing.
template <bool (*kDrop)(std::uint8_t)>
std::size_t CopyKeptBytewise(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[kept] = in[i];
    kept += !kDrop(in[i]);
  }
  return kept;
}

#if defined(__SSE2__)

inline __m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store(std::uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

struct LineBreaks {
  static unsigned DropMask(__m128i v) {
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(breaks));
  }
  static constexpr auto kDrop = DropLineBreak;
};

struct Garbage {
  // Bytes within [low, low + span] with unsigned wrap-around.
  static __m128i InRange(__m128i v, char low, char span) {
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
  }
  static unsigned DropMask(__m128i v) {
    const __m128i letter = InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25);
    const __m128i digit = InRange(v, '0', 9);
    const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    const __m128i pad = _mm_cmpeq_epi8(v, _mm_set1_epi8('='));
    const __m128i kept = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(sign, pad));
    return static_cast<unsigned>(_mm_movemask_epi8(kept)) ^ 0xffffu;
  }
  static constexpr auto kDrop = DropGarbage;
};

// Hot loop: 16 bytes per step. A step with nothing to drop is one store;
// otherwise each run between dropped bytes is one 16-byte copy that later
// copies overwrite past its end. Loads reach 16 bytes past the step's start,
// so steps stop 32 bytes before the end and the rest goes byte by byte.
template <typename Class>
std::size_t CopyKept(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const std::uint8_t* const start = out;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 16) {
    const __m128i v = Load(in + i);
    unsigned drop = Class::DropMask(v);
    if (drop == 0) {
      Store(out, v);
      out += 16;
      continue;
    }
    unsigned from = 0;
    while (drop != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(drop));
      Store(out, Load(in + i + from));
      out += at - from;
      from = at + 1;
      drop &= drop - 1;
    }
    Store(out, Load(in + i + from));
    out += 16 - from;
  }
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + CopyKeptBytewise<Class::kDrop>(in + i, n - i, out);
}

#else

// Byte -> 1 when it is dropped, else 0.
constexpr std::array<std::uint8_t, 256> kDropped = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = DropGarbage(static_cast<std::uint8_t>(byte)) ? 1 : 0;
  return table;
}();

// Whether any of the eight bytes at `at` is dropped.
inline bool AnyDropped8(const std::uint8_t* at) {
  const unsigned first = unsigned{kDropped[at[0]]} | kDropped[at[1]] | kDropped[at[2]] | kDropped[at[3]];
  const unsigned second = unsigned{kDropped[at[4]]} | kDropped[at[5]] | kDropped[at[6]] | kDropped[at[7]];
  return (first | second) != 0;
}

// Eight bytes per step: a step with nothing to drop (most of them in real
// text) is tested with eight table lookups and copied as two words; any
// other goes byte by byte, stored always and kept by advancing. After a step
// that dropped all eight the next goes byte by byte untested, so long
// garbage costs no more than a byte-wise pass.
std::size_t CopyKeptEights(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::uint8_t* const start = out;
  const std::uint8_t* const end = in + n;
  const std::uint8_t* at = in;
  bool test = true;
  // Hot loop: one test per eight bytes.
  for (; end - at >= 8; at += 8) {
    if (test && !AnyDropped8(at)) {
      std::memcpy(out, at, 8);
      out += 8;
      continue;
    }
    const std::uint8_t* const from = out;
    for (std::size_t k = 0; k < 8; ++k) {
      *out = at[k];
      out += 1 - kDropped[at[k]];
    }
    test = out != from;
  }
  for (; at != end; ++at) {
    *out = *at;
    out += 1 - kDropped[*at];
  }
  return static_cast<std::size_t>(out - start);
}

#endif

}  // namespace

std::size_t CopyWithoutLineBreaks(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
#if defined(__SSE2__)
  return CopyKept<LineBreaks>(in, n, out);
#else
  return CopyKeptBytewise<DropLineBreak>(in, n, out);
#endif
}

std::size_t CopyBase64Only(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
#if defined(__SSE2__)
  return CopyKept<Garbage>(in, n, out);
#else
  return CopyKeptEights(in, n, out);
#endif
}

}  // namespace b64::base64
