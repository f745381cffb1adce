#pragma once

#include <cstdint>
#include <string_view>

namespace b64::flags {

enum class IntError { kNone, kSyntax, kRange };

struct ParsedInt {
  std::int32_t value = 0;
  IntError error = IntError::kNone;
};

// Reads a 32-bit signed integer: optional sign, then a 0x/0b/0o prefix, a
// leading 0 for octal, or decimal digits; single underscores may separate
// digits. Refusals are either a syntax error or out of range.
ParsedInt ParseInt32(std::string_view text);

// The reason printed for a refused value: "parse error" or "value out of range".
std::string_view IntErrorText(IntError error);

}  // namespace b64::flags
