/*
 * Resets SIGPIPE's action and then its mask, because an ignored signal and a blocked one both
 * survive exec.
 */
#include "platform/io/broken_pipe.h"

#include <csignal>

namespace b64 {

void RestoreBrokenPipeSignal() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);

  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

}  // namespace b64
