// Runs the program under test as a child process with chosen standard
// streams, argument vector and broken-pipe signal handling, and collects
// everything it writes together with the way it ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace b64cli {

// Where the program under test lives and how it is started: the binary's
// path and an optional command (such as an emulator) put in front of it.
struct Target {
  std::string binary;
  std::vector<std::string> prefix;
};

void SetTarget(Target target);
const Target& GetTarget();

// True when the binary is executed directly (no prefix command), so that
// its argument vector is fully under the test's control.
bool DirectExec();

enum class In {
  kBytes,   // a pipe fed with Invocation::stdin_bytes, then closed
  kPath,    // Invocation::stdin_path opened read-only (a file or a directory)
  kClosed,  // descriptor 0 not open in the child
};

enum class Out {
  kCapture,     // a pipe read by the parent until end of file
  kClosed,      // descriptor not open in the child
  kDevFull,     // /dev/full
  kBrokenPipe,  // a pipe whose read end was closed before the child started
  kFile,        // Invocation::stdout_path, created or truncated (standard output only)
};

enum class Sigpipe {
  kDefault,  // default action, not blocked
  kIgnored,  // set to SIG_IGN before exec
  kBlocked,  // default action but blocked with sigprocmask before exec
};

struct Invocation {
  std::vector<std::string> args;     // arguments after argument zero
  std::optional<std::string> argv0;  // argument zero; default: the binary path
  bool empty_argv = false;           // exec with no argument vector at all

  In in = In::kBytes;
  std::string stdin_bytes;
  // When positive, standard input is fed in pieces of at most this many
  // bytes, each only after the child has read everything before it, so the
  // program's reads end at those places.
  std::size_t stdin_piece = 0;
  std::string stdin_path;

  Out out = Out::kCapture;
  std::string stdout_path;
  std::size_t read_chunk = 65536;  // largest read of captured standard output
  long long file_size_limit = -1;  // RLIMIT_FSIZE, with SIGXFSZ ignored

  Out err = Out::kCapture;  // kCapture or kBrokenPipe

  Sigpipe sigpipe = Sigpipe::kDefault;
  std::string cwd;  // working directory of the child; empty: inherited
};

struct Result {
  std::string out;
  std::string err;
  bool exited = false;
  int code = -1;   // exit status when exited
  int signal = 0;  // terminating signal otherwise
  // "exit N" or "signal N (NAME)", for readable comparisons.
  std::string Status() const;
};

std::string Exit(int code);
std::string Killed(int signal);

// Runs the target once. Aborts the calling test's process on a setup
// failure of the harness itself (not of the program).
Result Execute(const Invocation& run);

}  // namespace b64cli
