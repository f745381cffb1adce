/*
 * Calls write until the text is used up, going on after short writes and interrupting signals and
 * giving up on any other result.
 */
#include "platform/io/stderr.h"

#include <unistd.h>

#include <cerrno>

namespace b64 {

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace b64
