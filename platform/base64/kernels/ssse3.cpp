#include <immintrin.h>

#include "platform/base64/kernels/decode_text.h"
#include "platform/base64/kernels/drop_bytes.h"
#include "platform/base64/kernels/encode_runs.h"
#include "platform/base64/kernels/x86_kernels.h"

namespace b64::base64 {
namespace {

// 12 bytes in the low lanes -> 16 six-bit values, one per byte.
inline __m128i SplitSextets(__m128i in) {
  // Each 32-bit lane gets bytes (s1, s0, s2, s1) of its group.
  in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  const __m128i bd = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  return _mm_or_si128(ac, bd);
}

// Six-bit values -> alphabet characters, by adding the offset of each
// range: 0..25 take index 0, 26..51 index 1, 52..63 indexes 2..13.
inline __m128i ToCharacters(__m128i values) {
  const __m128i range =
      _mm_sub_epi8(_mm_subs_epu8(values, _mm_set1_epi8(51)), _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));
  const __m128i offsets = _mm_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
}

inline void EncodeFourGroups(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ToCharacters(SplitSextets(bytes)));
}

// The four groups at `in`, read as the last 12 of the 16 bytes that end
// there, so nothing past them is read.
inline void EncodeFourGroupsEndingAt(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 4));
  const __m128i shifted =
      _mm_shuffle_epi8(bytes, _mm_setr_epi8(4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ToCharacters(SplitSextets(shifted)));
}

void EncodeSsse3(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  if (groups < 6) {
    ScalarKernel().encode(in, groups, out);
    return;
  }
  // Hot loop: four groups per step; each load reads 16 bytes, so four
  // bytes past the step must belong to the input. The last groups are
  // taken by steps that read back into groups already done and overlap
  // them with the same characters.
  const std::uint8_t* const last = in + (groups - 4) * 3;
  std::uint8_t* const last_out = out + (groups - 4) * 4;
  for (; groups >= 6; groups -= 4, in += 12, out += 16) EncodeFourGroups(in, out);
  if (groups == 5) EncodeFourGroupsEndingAt(in, out);
  EncodeFourGroupsEndingAt(last, last_out);
}

// 16 characters -> their six-bit values; `bad` becomes nonzero when any
// character is outside the alphabet.
inline __m128i ToSextets(__m128i chars, __m128i& bad) {
  const __m128i nibble_mask = _mm_set1_epi8(0x2f);
  const __m128i lut_lo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m128i lut_hi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble_mask);
  const __m128i lo_nibbles = _mm_and_si128(chars, nibble_mask);
  bad = _mm_and_si128(_mm_shuffle_epi8(lut_lo, lo_nibbles), _mm_shuffle_epi8(lut_hi, hi_nibbles));
  const __m128i is_slash = _mm_cmpeq_epi8(chars, nibble_mask);
  return _mm_add_epi8(chars, _mm_shuffle_epi8(lut_roll, _mm_add_epi8(is_slash, hi_nibbles)));
}

// 16 six-bit values -> 12 bytes at the front.
inline __m128i PackSextets(__m128i values) {
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

std::size_t DecodeSsse3(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: four groups per step; each store writes 16 bytes, so four
  // bytes past the step must belong to the output.
  std::size_t done = 0;
  while (groups - done >= 6) {
    __m128i bad;
    const __m128i values = ToSextets(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bad);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xffff) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PackSextets(values));
    in += 16;
    out += 12;
    done += 4;
  }
  return done + ScalarKernel().decode(in, groups - done, out);
}

constexpr Kernel kSsse3 = {
    .name = "ssse3",
    .encode = EncodeSsse3,
    .encode_runs = EncodeRunsWith<EncodeSsse3>,
    .decode = DecodeSsse3,
    .decode_text = DecodeTextByCopy<CopyWithoutLineBreaks, DecodeSsse3>,
    .copy_base64_only = CopyBase64Only,
};

}  // namespace

const Kernel& Ssse3Kernel() { return kSsse3; }

}  // namespace b64::base64
