#pragma once

// Names for the cases of a parameterised test, so the test list reads
// "Suite/Test.Case/3_w_0" (its position, then its text) instead of a raw
// parameter value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace b64::cases {

// The letters and digits of `text` with every other run of characters
// turned into one "_", as test names allow: "avx512-emulated" reads
// "avx512_emulated".
inline std::string CaseWords(std::string_view text) {
  std::string words;
  for (const char ch : text) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum) {
      words += ch;
    } else if (!words.empty() && words.back() != '_') {
      words += '_';
    }
  }
  while (!words.empty() && words.back() == '_') words.pop_back();
  return words;
}

// The position, then the words of `text`.
inline std::string CaseName(std::size_t index, std::string_view text) {
  const std::string words = CaseWords(text);
  return words.empty() ? std::to_string(index) : std::to_string(index) + "_" + words;
}

inline std::string CaseText(std::string_view text) { return std::string(text); }

inline std::string CaseText(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace b64::cases
