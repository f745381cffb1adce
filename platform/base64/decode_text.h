#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base64/kernel.h"

namespace b64::base64 {

constexpr bool IsLineBreak(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }

// The decode_text of a kernel, built on its group decoder `kDecode` (the
// kernel's decode). `kDecode` takes the text between line breaks; where it
// stops, line breaks at a group's start are skipped, and a group with one
// inside is gathered byte by byte without it and decoded on its own. A
// group that fails then holds some other byte, and decoding ends there.
// Text in lines of one length, a multiple of four, has its next break
// expected where that length puts it, so `kDecode` stops right before it
// instead of failing on the group that holds it.
template <std::size_t (*kDecode)(const std::uint8_t*, std::size_t, std::uint8_t*)>
DecodeProgress DecodeTextWith(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t read = 0;  // just past the last group decoded
  std::size_t written = 0;
  std::size_t at = 0;          // where the next group starts
  std::size_t line_start = 0;  // just past the last line break
  std::size_t line = 0;        // length of the last line, when a multiple of four
  for (;;) {
    // Hot loop: a line at a time.
    std::size_t groups = (n - at) / 4;
    if (line != 0 && line < n - at && IsLineBreak(in[at + line])) groups = line / 4;
    const std::size_t clean = kDecode(in + at, groups, out + written);
    at += clean * 4;
    written += clean * 3;
    if (clean > 0) read = at;
    if (at < n && IsLineBreak(in[at])) {
      line = (at - line_start) % 4 == 0 ? at - line_start : 0;
      while (at < n && IsLineBreak(in[at])) ++at;
      line_start = at;
      continue;
    }

    // The group at `at` holds a line break, some other byte, or is unfinished.
    std::uint8_t group[4];
    std::size_t got = 0;
    for (; got < 4 && at < n; ++at) {
      if (!IsLineBreak(in[at])) {
        group[got++] = in[at];
      } else {
        line_start = at + 1;
      }
    }
    if (got < 4 || kDecode(group, 1, out + written) == 0) return {read, written};
    read = at;
    written += 3;
    line = 0;
  }
}

}  // namespace b64::base64
