#pragma once

#include <string_view>

namespace b64 {

// Writes a message to standard error in full. A failure to do so has no
// one left to report it to and is dropped; a closed pipe ends the process
// through the broken-pipe signal.
void WriteToStderr(std::string_view text);

}  // namespace b64
