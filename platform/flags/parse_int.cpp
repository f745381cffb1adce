/*
 * Turns flag text into a 32-bit signed integer in two passes. The first checks only where
 * underscores stand, so the second can skip them while it accumulates an unsigned magnitude in the
 * base the prefix selects. The sign is applied last, after the range check.
 */
#include "platform/flags/parse_int.h"

namespace b64::flags {
namespace {

// Checked after each digit, this cap keeps the 64-bit magnitude from wrapping: the largest step is
// 4294967295 * 16 + 15.
constexpr std::uint64_t kMaxMagnitude = 4294967295;  // largest unsigned 32-bit value

constexpr char Lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

constexpr bool IsDecimal(char ch) { return ch >= '0' && ch <= '9'; }

// The base a prefix names, or 0 when the text has no prefix that counts
// (a prefix needs at least one character after it).
constexpr int PrefixBase(std::string_view digits) {
  if (digits.size() < 3 || digits[0] != '0') return 0;
  switch (Lower(digits[1])) {
    case 'x': return 16;
    case 'b': return 2;
    case 'o': return 8;
    default: return 0;
  }
}

std::string_view WithoutSign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// Each "_" must stand between two digits, or between a base prefix and a digit.
bool UnderscoresPlaced(std::string_view text) {
  std::string_view rest = WithoutSign(text);
  const bool hex = PrefixBase(rest) == 16;
  char last = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  if (PrefixBase(rest) != 0) {
    rest.remove_prefix(2);
    last = '0';
  }
  for (char ch : rest) {
    const bool digit = IsDecimal(ch) || (hex && Lower(ch) >= 'a' && Lower(ch) <= 'f');
    if (digit) {
      last = '0';
    } else if (ch == '_') {
      if (last != '0') return false;
      last = '_';
    } else {
      if (last == '_') return false;
      last = '!';
    }
  }
  return last != '_';
}

int DigitValue(char ch) {
  if (IsDecimal(ch)) return ch - '0';
  const char lower = Lower(ch);
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  // Above every base used here, so the caller's digit test refuses it.
  return 99;
}

}  // namespace

ParsedInt ParseInt32(std::string_view text) {
  if (text.empty() || !UnderscoresPlaced(text)) return {0, IntError::kSyntax};

  const bool negative = text[0] == '-';
  std::string_view digits = WithoutSign(text);
  if (digits.empty()) return {0, IntError::kSyntax};

  int base = PrefixBase(digits);
  if (base != 0) {
    digits.remove_prefix(2);
  } else if (digits[0] == '0' && digits.size() > 1) {
    // "010" reads as 8 and "08" is a syntax error. A bare "0x" also lands here, where 'x' is no
    // octal digit.
    base = 8;
    digits.remove_prefix(1);
  } else {
    base = 10;
  }

  std::uint64_t magnitude = 0;
  for (char ch : digits) {
    if (ch == '_') continue;
    const int digit = DigitValue(ch);
    if (digit >= base) return {0, IntError::kSyntax};
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Ends the scan, so a bad character after an overflow is reported as out of range, not as
    // syntax.
    if (magnitude > kMaxMagnitude) return {0, IntError::kRange};
  }

  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is out of
  // range.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return {0, IntError::kRange};
  // Widened to 64 bits so that negating 2147483648 cannot overflow.
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(value), IntError::kNone};
}

std::string_view IntErrorText(IntError error) {
  return error == IntError::kRange ? "value out of range" : "parse error";
}

}  // namespace b64::flags
