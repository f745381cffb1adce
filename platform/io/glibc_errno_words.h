#pragma once

#include <string_view>

namespace b64 {

// glibc's (2.36) description of an error number, as strerrordesc_np gives
// it, or nothing for a number glibc does not describe: for a program linked
// with another C library, which words many of them otherwise ("I/O error",
// "Symbolic link loop"), so that a script matching a message does not break
// when the program moves from a server to a router.
std::string_view GlibcErrnoWords(int errnum);

}  // namespace b64
