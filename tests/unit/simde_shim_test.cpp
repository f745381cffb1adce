// The intrinsics the shim supplies for the emulated AVX-512 kernel, against
// their documented semantics: each byte selected by the mask is loaded,
// stored or packed, and no other byte is read or written (the buffers end
// right after the last selected byte, for the address sanitizer). And the
// mended alias of the multiply-add, against its definition.
#if defined(B64_AVX512_TWIN)

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/base64/kernels/avx512_intrinsics.h"

namespace b64::base64 {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

constexpr Mask64 kMasks[] = {
    0,
    1,
    Mask64{1} << 63,
    (Mask64{1} << 63) | 1,
    ~Mask64{0},
    0x5555555555555555,
    0xF0F0F0F0F0F0F0F0,
    (Mask64{1} << 48) - 1,  // a block of 16 groups
    (Mask64{1} << 17) - 1,
    0x00FF00000000FF00,
    0x8421084210842108,
    0x7FFFFFFFFFFFFFFE,
};

bool Selected(Mask64 mask, std::size_t i) { return ((mask >> i) & 1) != 0; }

// Bytes up to the mask's last selected one.
std::size_t Reach(Mask64 mask) { return 64 - static_cast<std::size_t>(std::countl_zero(mask)); }

Bytes8 Pattern(std::size_t n, int seed) {
  Bytes8 bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
  return bytes;
}

Bytes8 ToBytes(__m512i v) {
  Bytes8 bytes(64);
  _mm512_storeu_si512(bytes.data(), v);
  return bytes;
}

__m512i FromBytes(const Bytes8& bytes) { return _mm512_loadu_si512(bytes.data()); }

TEST(SimdeShim, MaskedLoadTakesTheSelectedBytesAndZerosTheRest) {
  for (const Mask64 mask : kMasks) {
    const Bytes8 memory = Pattern(Reach(mask), 5);  // nothing readable past the last selected byte
    const Bytes8 got = ToBytes(_mm512_maskz_loadu_epi8(mask, memory.data()));
    for (std::size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(got[i], Selected(mask, i) ? memory[i] : 0) << std::hex << "mask " << mask << std::dec << " byte " << i;
    }
  }
}

TEST(SimdeShim, MaskedStoreWritesTheSelectedBytesOnly) {
  const Bytes8 value = Pattern(64, 11);
  for (const Mask64 mask : kMasks) {
    Bytes8 memory(Reach(mask), 0xEE);  // nothing writable past the last selected byte
    _mm512_mask_storeu_epi8(memory.data(), mask, FromBytes(value));
    for (std::size_t i = 0; i < memory.size(); ++i) {
      ASSERT_EQ(memory[i], Selected(mask, i) ? value[i] : 0xEE)
          << std::hex << "mask " << mask << std::dec << " byte " << i;
    }
  }
}

TEST(SimdeShim, CompressPacksTheSelectedBytesInOrderAndZerosTheRest) {
  const Bytes8 value = Pattern(64, 3);
  for (const Mask64 mask : kMasks) {
    Bytes8 want;
    for (std::size_t i = 0; i < 64; ++i) {
      if (Selected(mask, i)) want.push_back(value[i]);
    }
    want.resize(64, 0);
    EXPECT_EQ(ToBytes(_mm512_maskz_compress_epi8(mask, FromBytes(value))), want) << std::hex << "mask " << mask;
  }
}

// Each 32-bit lane: the sum of the products of its two pairs of signed
// 16-bit values, extremes included but for the one sum past 32 bits
// (-32768 squared twice), which SIMDe's portable code leaves undefined
// and the kernel never makes.
TEST(SimdeShim, MultiplyAddSumsThePairsOfEachLane) {
  std::mt19937 random(5);
  for (int round = 0; round < 8; ++round) {
    std::int16_t a[32];
    std::int16_t b[32];
    for (std::size_t i = 0; i < 32; ++i) {
      a[i] = static_cast<std::int16_t>(random());
      b[i] = static_cast<std::int16_t>(random());
    }
    a[0] = INT16_MIN, b[0] = INT16_MIN, a[1] = INT16_MAX, b[1] = INT16_MIN;
    a[2] = INT16_MAX, b[2] = INT16_MAX, a[3] = INT16_MIN, b[3] = INT16_MAX;
    std::int32_t got[16];
    _mm512_storeu_si512(got, _mm512_madd_epi16(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
    for (std::size_t k = 0; k < 16; ++k) {
      const std::int64_t sum = std::int64_t{a[2 * k]} * b[2 * k] + std::int64_t{a[2 * k + 1]} * b[2 * k + 1];
      ASSERT_EQ(got[k], sum) << "lane " << k;
    }
  }
}

}  // namespace
}  // namespace b64::base64

#endif  // B64_AVX512_TWIN
