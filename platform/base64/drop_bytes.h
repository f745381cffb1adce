#pragma once

#include <cstddef>
#include <cstdint>

namespace b64::base64 {

// The portable byte-dropping pass ahead of decoding with garbage skipped (16
// bytes at a time where SSE2 is part of the platform, four elsewhere): copies
// n bytes from `in` to `out`, which has room for n and does not overlap it,
// keeping only the base64 alphabet and "=", and returns how many were kept.
std::size_t CopyBase64Only(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

}  // namespace b64::base64
