#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The decode_text of a kernel with a fast line-break pass `kDropBreaks`
// (x86-64): the text is copied without its breaks a chunk at a time and
// decoded there with `kDecode`. Where a chunk's groups end, the input
// position is found by counting its last few characters back from the
// chunk's end; only where decoding fails is a chunk counted through.
template <std::size_t (*kDropBreaks)(const std::uint8_t*, std::size_t, std::uint8_t*),
          std::size_t (*kDecode)(const std::uint8_t*, std::size_t, std::uint8_t*)>
DecodeProgress DecodeTextByCopy(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  constexpr std::size_t kChunk = 8192;
  std::uint8_t chars[kChunk];
  std::size_t read = 0;  // just past the last group decoded
  std::size_t written = 0;
  std::size_t at = 0;     // input taken into chunks so far
  std::size_t mark = 0;   // where the character at chars[0] stands in the input, line breaks before it aside
  std::size_t carry = 0;  // characters of an unfinished group at the front of chars
  for (;;) {
    // Hot loop: a chunk at a time.
    const std::size_t take = std::min(kChunk - carry, n - at);
    const std::size_t total = carry + kDropBreaks(in + at, take, chars + carry);
    at += take;
    const std::size_t groups = total / 4;
    const std::size_t clean = kDecode(chars, groups, out + written);
    written += clean * 3;
    if (clean < groups) {
      if (clean == 0) return {read, written};
      std::size_t counted = 0;
      for (read = mark; counted < clean * 4; ++read) counted += IsLineBreak(in[read]) ? 0 : 1;
      return {read, written};
    }
    carry = total - clean * 4;
    std::size_t first = at;  // where the carried characters start
    for (std::size_t left = carry; left > 0; --first) left -= IsLineBreak(in[first - 1]) ? 0 : 1;
    if (clean > 0) {
      read = first;
      while (IsLineBreak(in[read - 1])) --read;
    }
    if (at == n) return {read, written};
    std::memmove(chars, chars + clean * 4, carry);
    mark = first;
  }
}

}  // namespace b64::base64
