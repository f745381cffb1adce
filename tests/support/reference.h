#pragma once

// What every test suite checks the program against, worked out here once:
// base64 computed bit by bit, and the usage text.

#include <string>
#include <string_view>

namespace b64::reference {

// The bytes as one bit string, cut into six-bit values, the last one filled
// up with zero bits, and "=" added until the length is a multiple of four.
inline std::string Encode(std::string_view data) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char ch : data) {
    for (int i = 7; i >= 0; --i) {
      value = (value << 1) | ((static_cast<unsigned char>(ch) >> i) & 1u);
      if (++bits == 6) {
        out += kChars[value];
        value = 0;
        bits = 0;
      }
    }
  }
  if (bits > 0) out += kChars[value << (6 - bits)];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The usage text naming `program`, byte for byte.
inline std::string Usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n"
         "  -d\t\n"
         "  -decode\n"
         "    \tDecode mode. Default is encode mode.\n"
         "  -i\t\n"
         "  -ignore-garbage\n"
         "    \tIgnore unrecognized bytes.\n"
         "  -w int\n"
         "    \t (default 76)\n"
         "  -wrap int\n"
         "    \tWrap lines during encoding. (default 76)\n";
}

}  // namespace b64::reference
