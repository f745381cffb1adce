#include "platform/base64/kernels/drop_bytes.h"

#include <array>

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

// Byte -> 1 when it is kept, else 0.
constexpr std::array<std::uint8_t, 256> kKept = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = DropGarbage(static_cast<std::uint8_t>(byte)) ? 0 : 1;
  return table;
}();

// One byte, stored always and kept by advancing: no test, no branch.
inline void Keep(std::uint8_t byte, std::uint8_t*& out) {
  *out = byte;
  out += kKept[byte];
}

// Without a vector unit, testing bytes costs as much as storing them, so
// every byte is stored and only the kept ones advance the output.
std::size_t CopyKeptAll(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::uint8_t* const start = out;
  const std::uint8_t* const end = in + n;
  const std::uint8_t* at = in;
  // Hot loop: five instructions a byte on a simple core, 16 bytes a step.
  for (; end - at >= 16; at += 16) {
    Keep(at[0], out);
    Keep(at[1], out);
    Keep(at[2], out);
    Keep(at[3], out);
    Keep(at[4], out);
    Keep(at[5], out);
    Keep(at[6], out);
    Keep(at[7], out);
    Keep(at[8], out);
    Keep(at[9], out);
    Keep(at[10], out);
    Keep(at[11], out);
    Keep(at[12], out);
    Keep(at[13], out);
    Keep(at[14], out);
    Keep(at[15], out);
  }
  for (; at != end; ++at) Keep(*at, out);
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
  return CopyKeptAll(in, n, out);
#endif
}

}  // namespace b64::base64
