#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace b64::base64 {

inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::uint8_t kPad = '=';

// The alphabet as bytes, looked up by six-bit value: the vector kernels' table.
inline constexpr std::array<std::uint8_t, 64> kAlphabetBytes = [] {
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(kAlphabet[i]);
  return bytes;
}();

// Marks a byte that stands for no 6-bit value in the decode table.
inline constexpr std::uint8_t kNotAlphabet = 0xFF;

// Byte value -> its 6-bit value, or kNotAlphabet.
inline constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

constexpr bool IsAlphabet(std::uint8_t byte) { return kDecodeTable[byte] != kNotAlphabet; }

}  // namespace b64::base64
