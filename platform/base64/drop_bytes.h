#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_stream.h"

namespace b64::base64 {

// Both copy `in` to `out` (which has room for in.size() bytes and must not
// overlap it), leaving some bytes out, and return how many were kept.

// Leaves out every CR and LF.
std::size_t CopyWithoutLineBreaks(ConstBytes in, std::uint8_t* out);

// Keeps only the base64 alphabet and "=".
std::size_t CopyBase64Only(ConstBytes in, std::uint8_t* out);

}  // namespace b64::base64
