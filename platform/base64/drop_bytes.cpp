#include "platform/base64/drop_bytes.h"

#include <array>
#include <cstring>

#include "platform/base64/alphabet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace b64::base64 {
namespace {

constexpr bool DropGarbage(std::uint8_t byte) { return !IsAlphabet(byte) && byte != kPad; }

// Byte -> 1 when it is dropped, else 0.
constexpr std::array<std::uint8_t, 256> kDropped = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = DropGarbage(static_cast<std::uint8_t>(byte)) ? 1 : 0;
  return table;
}();

// Hot loop: one byte per step, stored always, kept by advancing.
std::size_t CopyKeptBytewise(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[kept] = in[i];
    kept += 1 - kDropped[in[i]];
  }
  return kept;
}

#if defined(__SSE2__)

inline __m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store(std::uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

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
};

// Hot loop: 16 bytes per step. A step with nothing to drop is one store;
// otherwise each run between dropped bytes is one 16-byte copy that later
// copies overwrite past its end. Loads reach 16 bytes past the step's start,
// so steps stop 32 bytes before the end and the rest goes byte by byte.
std::size_t CopyKept(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const std::uint8_t* const start = out;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 16) {
    const __m128i v = Load(in + i);
    unsigned drop = Garbage::DropMask(v);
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
  return kept + CopyKeptBytewise(in + i, n - i, out);
}

#else

// Hot loop: four bytes per step, one word store when all four are kept
// (most of the time in real text); otherwise byte by byte.
std::size_t CopyKeptWordwise(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::uint8_t* const start = out;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint8_t* const at = in + i;
    const unsigned dropped = kDropped[at[0]] | kDropped[at[1]] | kDropped[at[2]] | kDropped[at[3]];
    if (dropped == 0) {
      std::memcpy(out, at, 4);
      out += 4;
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      *out = at[k];
      out += 1 - kDropped[at[k]];
    }
  }
  const auto kept = static_cast<std::size_t>(out - start);
  return kept + CopyKeptBytewise(in + i, n - i, out);
}

#endif

}  // namespace

std::size_t CopyBase64Only(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
#if defined(__SSE2__)
  return CopyKept(in, n, out);
#else
  return CopyKeptWordwise(in, n, out);
#endif
}

}  // namespace b64::base64
