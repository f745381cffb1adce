#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base64/kernels/kernel.h"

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

// Where, in `text` of `n` bytes, the characters but the last `extra` ones
// end (CR and LF not counted as characters): just past the last of them.
inline std::size_t EndBefore(const std::uint8_t* text, std::size_t n, std::size_t extra) {
  for (;;) {
    while (n > 0 && IsLineBreak(text[n - 1])) --n;
    if (extra == 0) return n;
    --n;
    --extra;
  }
}

// The decode_text of a kernel with a fast line-break pass `kDropBreaks`
// (which copies n bytes without their CR and LF into room for n, as
// CopyWithoutLineBreaks does) and its group decoder `kDecode`. Text with
// line breaks goes a slice at a time: the breaks are left out of the slice
// into a staging area that stays in L1, where `kDecode` then runs on long
// stretches. The characters of a group cut by the end of a slice wait at
// the front of the staging area for the rest. Text with no breaks at all
// is decoded where it stands, tried at the start and after every slice
// that held none, so unbroken text is never copied.
template <std::size_t (*kDropBreaks)(const std::uint8_t*, std::size_t, std::uint8_t*),
          std::size_t (*kDecode)(const std::uint8_t*, std::size_t, std::uint8_t*)>
DecodeProgress DecodeTextByCopy(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  // The slice, the staging area and the bytes decoded from it (22 KiB)
  // stay in a 32 KiB L1; the work per slice is lost in the work per byte.
  constexpr std::size_t kSlice = 8192;
  constexpr std::size_t kMostCarried = 3;
  // Aligned to a cache line, so that the decoder's loads from it never span two.
  alignas(64) std::uint8_t stage[kSlice + kMostCarried];
  std::size_t at = 0;     // input taken so far
  std::size_t carry = 0;  // characters of an unfinished group at the front of stage
  DecodeProgress done = {0, 0};
  bool unbroken = true;
  // Hot loop: a slice at a time.
  while (at < n) {
    if (unbroken && carry == 0) {
      const std::size_t clean = kDecode(in + at, (n - at) / 4, out + done.written);
      done.written += clean * 3;
      at += clean * 4;
      if (clean > 0) done.read = at;
      if (at == n) return done;
    }
    const std::size_t len = std::min(kSlice, n - at);
    const std::size_t kept = kDropBreaks(in + at, len, stage + carry);
    const std::size_t chars = carry + kept;
    const std::size_t groups = chars / 4;
    const std::size_t clean = kDecode(stage, groups, out + done.written);
    done.written += clean * 3;
    // A group decoded here ends in this slice, as the carried characters
    // are fewer than four.
    if (clean > 0) done.read = at + EndBefore(in + at, len, chars - clean * 4);
    if (clean < groups || at + len == n) return done;
    unbroken = kept == len;
    carry = chars % 4;
    std::memmove(stage, stage + groups * 4, carry);
    at += len;
  }
  return done;
}

// A line of text: its characters, and the line breaks after them.
struct Line {
  std::size_t width;
  std::size_t breaks;
};

// The line at `at` when it ends within `longest` characters (else breaks is 0).
inline Line LineAt(const std::uint8_t* in, std::size_t n, std::size_t at, std::size_t longest) {
  Line line = {0, 0};
  while (at + line.width < n && line.width <= longest && !IsLineBreak(in[at + line.width])) ++line.width;
  if (line.width > longest) return {line.width, 0};
  while (at + line.width + line.breaks < n && IsLineBreak(in[at + line.width + line.breaks])) ++line.breaks;
  return line;
}

// The decode_text of a kernel for text in lines of one width, a multiple
// of four from 32 to 256 characters, each followed by as many line breaks
// as the first. The text is decoded where it stands up to its first line
// break (all of it when it has none); the lines after it are gathered
// without their breaks, `kCopyLine` copying each (it may read and write its
// whole line only), into a staging area where `kDecode` then runs on long
// stretches, so that lines too short for a kernel's steps cost no steps of
// their own. The line holding a group that fails, and any text that is not
// such lines, go to the kernel's general decode_text `kOther`, which finds
// where decoding ends: line breaks inside a line are allowed anywhere, and
// fail only here.
template <void (*kCopyLine)(const std::uint8_t*, std::size_t, std::uint8_t*),
          std::size_t (*kDecode)(const std::uint8_t*, std::size_t, std::uint8_t*),
          DecodeProgress (*kOther)(const std::uint8_t*, std::size_t, std::uint8_t*)>
DecodeProgress DecodeTextByLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  // As in DecodeTextByCopy: the stage and the bytes decoded from it stay in L1.
  constexpr std::size_t kStage = 8192;
  constexpr std::size_t kShortest = 32;
  constexpr std::size_t kLongest = 256;
  const std::size_t first = kDecode(in, n / 4, out);
  DecodeProgress done = {first * 4, first * 3};
  std::size_t at = done.read;
  while (at < n && IsLineBreak(in[at])) ++at;
  if (at == n) return done;
  const Line line = LineAt(in, n, at, kLongest);
  if (at == done.read || line.breaks == 0 || line.width < kShortest || line.width % 4 != 0) {
    const DecodeProgress rest = kOther(in + done.read, n - done.read, out + done.written);
    return {rest.read > 0 ? done.read + rest.read : done.read, done.written + rest.written};
  }
  const std::size_t period = line.width + line.breaks;
  // A multiple of 32 lines a stage: steps of up to 32 groups leave none over.
  constexpr std::size_t kLines = 32;
  static_assert(kLines * kLongest <= kStage);
  const std::size_t most = kLines * (kLongest / line.width);
  alignas(64) std::uint8_t stage[kStage];
  // Whether the line at `from` ends in its breaks.
  const auto ends = [&](const std::uint8_t* from) {
    const std::uint8_t* const breaks = from + line.width;
    if (!IsLineBreak(breaks[0])) return false;
    for (std::size_t k = 1; k < line.breaks; ++k) {
      if (!IsLineBreak(breaks[k])) return false;
    }
    return true;
  };
  // Hot loop: a stage of lines at a time, a line per inner step.
  while (at < n) {
    const std::size_t room = std::min(most, (n - at) / period);
    const std::uint8_t* from = in + at;
    std::uint8_t* to = stage;
    std::size_t lines = 0;
    for (; lines < room && ends(from); ++lines, from += period, to += line.width) kCopyLine(from, line.width, to);
    if (lines == 0) break;
    const std::size_t groups = lines * line.width / 4;
    const std::size_t clean = kDecode(stage, groups, out + done.written);
    const std::size_t whole = clean == groups ? lines : clean * 4 / line.width;
    at += whole * period;
    done.written += whole * line.width / 4 * 3;
    if (whole > 0) done.read = at - line.breaks;
    if (whole < lines) break;
  }
  if (at == n) return done;
  const DecodeProgress rest = kOther(in + at, n - at, out + done.written);
  if (rest.read > 0) done.read = at + rest.read;
  done.written += rest.written;
  return done;
}

}  // namespace b64::base64
