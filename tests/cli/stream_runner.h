// A second way to run the program under test, for runs too large to keep
// in memory or that need a say in how standard output is drained: output
// is handed to a callback piece by piece as it arrives, the output pipe can
// be shrunk or made non-blocking, and the child's own peak memory is
// reported. The target (binary and prefix) is the one the suite was given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace b64cli {

struct StreamRun {
  std::vector<std::string> args;  // arguments after argument zero
  std::string stdin_path = "/dev/null";
  std::string stdout_path;          // when set, standard output goes to this file (truncated)
  std::size_t pipe_size = 0;        // when positive, the output pipe's capacity (F_SETPIPE_SZ)
  bool nonblocking_stdout = false;  // O_NONBLOCK on the child's end of the output pipe
  std::size_t read_size = 65536;    // largest read of the output pipe
  // Called with each piece read from the output pipe, in order.
  std::function<void(std::string_view)> on_output;
  std::string cwd;  // working directory of the child; empty: inherited
};

struct StreamResult {
  std::string err;  // everything written to standard error
  bool exited = false;
  int code = -1;
  int signal = 0;
  long max_rss_kib = 0;        // the child's peak resident set size, from wait4
  std::string Status() const;  // "exit N" or "signal N (NAME)", as Result::Status
};

StreamResult RunStreaming(const StreamRun& run);

}  // namespace b64cli
