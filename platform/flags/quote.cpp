#include "platform/flags/quote.h"

#include <algorithm>
#include <cstdint>

namespace b64::flags {
namespace {

// Characters with no visible form of their own: format controls, which are
// invisible or reorder the text around them, and the line and paragraph
// separators, which would break the message line.
bool IsInvisible(std::uint32_t code) {
  struct Range {
    std::uint32_t first, last;
  };
  constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  return std::ranges::any_of(kInvisible,
                             [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// Length of the well-formed UTF-8 sequence at the front of text for a
// printable code point (U+00A0 and up, surrogates and invisible ones
// excluded), or 0.
std::size_t PrintableUtf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  if (code < 0xA0 || IsInvisible(code)) return 0;  // C1 controls and the like
  return length;
}

void AppendEscape(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0Fu];
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto byte = static_cast<std::uint8_t>(text[0]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      text.remove_prefix(1);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      text.remove_prefix(1);
    } else if (std::size_t length = PrintableUtf8Length(text); length > 0) {
      out += text.substr(0, length);
      text.remove_prefix(length);
    } else {
      AppendEscape(out, byte);
      text.remove_prefix(1);
    }
  }
  out += '"';
  return out;
}

}  // namespace b64::flags
