#pragma once

namespace b64 {

// Gives the broken-pipe signal its default action and unblocks it, so a
// write to a pipe with no reader ends the process however the parent left
// that signal.
void RestoreBrokenPipeSignal();

}  // namespace b64
