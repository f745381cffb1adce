#include "platform/base64/alphabet.h"
#include "platform/base64/drop_bytes.h"
#include "platform/base64/kernel.h"

namespace b64::base64 {
namespace {

void EncodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: one group per step, table lookups only.
  for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    out[0] = static_cast<std::uint8_t>(kAlphabet[(bits >> 18) & 0x3F]);
    out[1] = static_cast<std::uint8_t>(kAlphabet[(bits >> 12) & 0x3F]);
    out[2] = static_cast<std::uint8_t>(kAlphabet[(bits >> 6) & 0x3F]);
    out[3] = static_cast<std::uint8_t>(kAlphabet[bits & 0x3F]);
  }
}

std::size_t DecodeScalar(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  // Hot loop: a bad character sets the high bits of `bad`, checked once per group.
  for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const std::uint32_t a = kDecodeTable[in[0]];
    const std::uint32_t b = kDecodeTable[in[1]];
    const std::uint32_t c = kDecodeTable[in[2]];
    const std::uint32_t d = kDecodeTable[in[3]];
    if ((a | b | c | d) & 0x80u) return g;
    const std::uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits);
  }
  return groups;
}

constexpr Kernel kScalar = {"scalar", EncodeScalar, DecodeScalar, CopyWithoutLineBreaks, CopyBase64Only};

}  // namespace

const Kernel& ScalarKernel() { return kScalar; }

}  // namespace b64::base64
