#pragma once

#include <cstddef>

#include "platform/byte_stream.h"

namespace b64::base64 {

// Drops every CR and LF from `text` in place, keeping the order of the rest.
// Returns how many bytes remain at its front.
std::size_t RemoveLineBreaks(Bytes text);

}  // namespace b64::base64
