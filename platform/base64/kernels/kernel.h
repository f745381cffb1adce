#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace b64::base64 {

// How far decode_text got: bytes of its input consumed and bytes written.
struct DecodeProgress {
  std::size_t read;
  std::size_t written;
};

// A whole-buffer codec: works on complete groups, or on whole buffers for
// the byte-dropping pass ahead of decoding, and keeps no state.
// The streaming encoder and decoder hold the bytes between groups.
struct Kernel {
  const char* name;

  // Turns `groups` groups of three bytes at `in` into 4 * groups characters at `out`.
  void (*encode)(const std::uint8_t* in, std::size_t groups, std::uint8_t* out);

  // Encodes `runs` runs of `groups` groups each, back to back at `in`; the
  // characters of run k go to out + k * stride (stride >= 4 * groups), and
  // the bytes between runs are left as they are. The encoder's lines.
  void (*encode_runs)(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                      std::uint8_t* out);

  // Turns groups of four alphabet characters at `in` into three bytes each at
  // `out`, stopping before the first group that holds any other byte ("="
  // included). Returns the number of groups decoded; `out` past them may
  // have been written.
  std::size_t (*decode)(const std::uint8_t* in, std::size_t groups, std::uint8_t* out);

  // Decodes text of n bytes at `in` in which CR and LF may stand anywhere,
  // inside a group too, and are skipped: each group of four alphabet
  // characters becomes three bytes at `out`. Stops before the first group
  // that holds any other byte ("=" included) and before an unfinished group
  // at the end. `read` ends right after the last character of the last
  // group decoded (0 when none is); `written` is 3 per group decoded.
  // `out` needs room for 3 * (n / 4) bytes, any of which past `written`
  // may have been overwritten.
  DecodeProgress (*decode_text)(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

  // Copies n bytes from `in` to `out` (room for n, no overlap), leaving out
  // everything but the alphabet and "="; returns the count kept.
  std::size_t (*copy_base64_only)(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
};

// The fastest kernel this processor runs, chosen once.
const Kernel& ActiveKernel();

// Every kernel this processor runs, the portable one first.
std::span<const Kernel* const> AvailableKernels();

// The portable table-driven kernel, used where no faster one applies.
const Kernel& ScalarKernel();

}  // namespace b64::base64
