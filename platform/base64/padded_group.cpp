/*
 * Converts between a final one or two bytes and four padded characters through a 24-bit word,
 * first byte on top.
 */
#include "platform/base64/padded_group.h"

#include "platform/base64/alphabet.h"

namespace b64::base64 {

// `tail` must not be empty, as its first byte is read unchecked.
void EncodePaddedGroup(std::span<const std::uint8_t> tail, std::uint8_t* out) {
  const std::uint32_t first = tail[0];
  const std::uint32_t second = tail.size() > 1 ? tail[1] : 0;
  // 0x4D alone gives the values 19 and 16, hence "TQ==".
  const std::uint32_t bits = (first << 16) | (second << 8);
  out[0] = static_cast<std::uint8_t>(kAlphabet[(bits >> 18) & 0x3F]);
  out[1] = static_cast<std::uint8_t>(kAlphabet[(bits >> 12) & 0x3F]);
  out[2] = tail.size() > 1 ? static_cast<std::uint8_t>(kAlphabet[(bits >> 6) & 0x3F]) : kPad;
  out[3] = kPad;
}

std::size_t DecodePaddedGroup(const std::uint8_t* in, std::uint8_t* out) {
  if (!IsAlphabet(in[0]) || !IsAlphabet(in[1]) || in[3] != kPad) return 0;
  const std::uint32_t bits = (std::uint32_t{kDecodeTable[in[0]]} << 18) | (std::uint32_t{kDecodeTable[in[1]]} << 12);
  out[0] = static_cast<std::uint8_t>(bits >> 16);
  if (in[2] == kPad) return 1;
  // A 0 from here leaves out[0] already written.
  if (!IsAlphabet(in[2])) return 0;
  // For "TWE=" the word is 0x4D6100, and the cast keeps 0x61.
  out[1] = static_cast<std::uint8_t>((bits | (std::uint32_t{kDecodeTable[in[2]]} << 6)) >> 8);
  return 2;
}

}  // namespace b64::base64
