#pragma once

#include <cstddef>
#include <cstdint>

namespace b64::base64 {

// The encode_runs of a kernel, built on its whole-buffer encoder `kEncode`.
// Instantiated in the kernel's own file, where `kEncode` is inlined whole,
// so its constants are set up once for all the runs rather than once per line.
template <void (*kEncode)(const std::uint8_t*, std::size_t, std::uint8_t*)>
[[gnu::flatten]] void EncodeRunsWith(const std::uint8_t* in, std::size_t groups, std::size_t runs, std::size_t stride,
                                     std::uint8_t* out) {
  // Hot loop: one run, such as a line, per step.
  for (; runs > 0; --runs, in += groups * 3, out += stride) kEncode(in, groups, out);
}

}  // namespace b64::base64
