#pragma once

#include <cstddef>
#include <cstdint>

namespace b64::base64 {

// The portable byte-dropping passes: 16 bytes at a time where SSE2 is part
// of the platform, elsewhere one at a time without a branch. Both copy n
// bytes from `in` to `out`, which has room for n and does not overlap it,
// leaving some out, and return how many were kept.

// Leaves out every CR and LF (decode_text by copying, on x86-64).
std::size_t CopyWithoutLineBreaks(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

// Keeps only the base64 alphabet and "=" (ahead of decoding with -i).
std::size_t CopyBase64Only(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

}  // namespace b64::base64
