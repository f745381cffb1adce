#pragma once

#include <string>
#include <string_view>

namespace b64::flags {

// The text in double quotes for a message: printable text unchanged
// (well-formed UTF-8 included), a backslash before '"' and '\', and escapes
// such as \n, \t or \x01 for bytes that cannot be shown.
std::string Quote(std::string_view text);

}  // namespace b64::flags
