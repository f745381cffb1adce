#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace b64::base64 {

// The last group of a stream whose length is no multiple of three: one byte
// becomes two characters and "==", two bytes three characters and "=".
void EncodePaddedGroup(std::span<const std::uint8_t> tail, std::uint8_t* out);

// Reads four characters as a padded group ("xx==" or "xxx="). Returns the
// number of bytes written to `out` (1 or 2), or 0 when the group is no
// well-formed padded group. Bits of the last character that fall outside
// the decoded bytes are ignored.
std::size_t DecodePaddedGroup(const std::uint8_t* in, std::uint8_t* out);

}  // namespace b64::base64
