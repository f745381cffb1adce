#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace b64cli {
namespace {

Target g_target;

[[noreturn]] void HarnessFailure(const char* what) {
  std::fprintf(stderr, "cli test harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void Close(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Looks a command name up in PATH the way a shell would; done in the parent
// so that nothing but async-signal-safe calls happen between fork and exec.
std::string ResolveCommand(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append(1, '/').append(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

// Makes one pipe; returns {read end, write end}, both close-on-exec.
std::pair<int, int> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) HarnessFailure("pipe2");
  return {fds[0], fds[1]};
}

// Opens the descriptor the child gets for an output stream; *parent_end is
// set to the read end when the parent captures it.
int OpenOutput(Out kind, const std::string& path, int* parent_end) {
  *parent_end = -1;
  switch (kind) {
    case Out::kCapture: {
      auto [r, w] = MakePipe();
      *parent_end = r;
      return w;
    }
    case Out::kClosed: return -1;
    case Out::kDevFull: {
      const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (fd < 0) HarnessFailure("open /dev/full");
      return fd;
    }
    case Out::kBrokenPipe: {
      auto [r, w] = MakePipe();
      ::close(r);  // no reader exists anywhere from now on
      return w;
    }
    case Out::kFile: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) HarnessFailure("open output file");
      return fd;
    }
  }
  return -1;
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) HarnessFailure("fcntl");
}

void ChildFail(const char* what) {
  // Only async-signal-safe calls here. Descriptor 2 may not be the
  // captured pipe yet; the status 127 tells the test what happened anyway.
  const char prefix[] = "cli test harness: child setup failed: ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::_exit(127);
}

[[noreturn]] void RunChild(const Invocation& run, int in_fd, int out_fd, int err_fd, const char* path,
                           char* const* argv) {
  struct sigaction sa {};
  sa.sa_handler = run.sigpipe == Sigpipe::kIgnored ? SIG_IGN : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(SIGPIPE, &sa, nullptr) != 0) ChildFail("sigaction");
  sigset_t mask;
  sigemptyset(&mask);
  if (run.sigpipe == Sigpipe::kBlocked) sigaddset(&mask, SIGPIPE);
  if (::sigprocmask(SIG_SETMASK, &mask, nullptr) != 0) ChildFail("sigprocmask");

  if (run.file_size_limit >= 0) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    if (::sigaction(SIGXFSZ, &ign, nullptr) != 0) ChildFail("sigaction SIGXFSZ");
    const rlimit lim{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ChildFail("setrlimit");
  }

  // Move every source above the standard numbers first, so that a source
  // that happens to be 0, 1 or 2 is not clobbered by another dup2.
  int src[3] = {in_fd, out_fd, err_fd};
  for (int& fd : src) {
    if (fd >= 0) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      if (fd < 0) ChildFail("fcntl F_DUPFD");
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (src[target] >= 0) {
      if (::dup2(src[target], target) != target) ChildFail("dup2");
    } else {
      ::close(target);
    }
  }
  ::close_range(3, ~0U, 0);

  if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ChildFail("chdir");
  ::execve(path, argv, environ);
  ChildFail("execve");
  ::_exit(127);
}

}  // namespace

void SetTarget(Target target) { g_target = std::move(target); }
const Target& GetTarget() { return g_target; }
bool DirectExec() { return g_target.prefix.empty(); }

std::string Exit(int code) { return "exit " + std::to_string(code); }

std::string Killed(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "?") + ")";
}

std::string Result::Status() const { return exited ? Exit(code) : Killed(signal); }

Result Execute(const Invocation& run) {
  // The parent feeds standard input to a child that may have exited; a
  // failed write must come back as EPIPE instead of ending the test run.
  static const bool sigpipe_ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipe_ignored;

  // Argument vector: prefix command words, the binary, then the arguments.
  std::vector<std::string> words;
  std::string path;
  if (g_target.prefix.empty()) {
    path = g_target.binary;
    words.push_back(run.argv0.value_or(g_target.binary));
  } else {
    path = ResolveCommand(g_target.prefix.front());
    words = g_target.prefix;
    words.push_back(g_target.binary);
  }
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  if (!(run.empty_argv && g_target.prefix.empty())) {
    for (std::string& w : words) argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  int in_child = -1;
  int in_parent = -1;
  if (run.in == In::kBytes) {
    auto [r, w] = MakePipe();
    in_child = r;
    in_parent = w;
  } else if (run.in == In::kPath) {
    in_child = ::open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_child < 0) HarnessFailure("open standard input");
  }
  int out_parent = -1;
  int err_parent = -1;
  int out_child = OpenOutput(run.out, run.stdout_path, &out_parent);
  int err_child = OpenOutput(run.err, std::string(), &err_parent);

  const pid_t pid = ::fork();
  if (pid < 0) HarnessFailure("fork");
  if (pid == 0) RunChild(run, in_child, out_child, err_child, path.c_str(), argv.data());

  Close(in_child);
  Close(out_child);
  Close(err_child);

  Result result;
  std::size_t fed = 0;
  if (in_parent >= 0) {
    if (run.stdin_bytes.empty()) {
      Close(in_parent);
    } else {
      SetNonBlocking(in_parent);
    }
  }
  std::string out_buf(run.read_chunk > 0 ? run.read_chunk : 1, '\0');
  std::string err_buf(65536, '\0');

  int status = 0;
  bool reaped = false;
  while (in_parent >= 0 || out_parent >= 0 || err_parent >= 0) {
    // In piece mode the next piece waits until the pipe is empty again.
    bool draining = false;
    if (in_parent >= 0 && run.stdin_piece > 0) {
      int queued = 0;
      draining = ::ioctl(in_parent, FIONREAD, &queued) == 0 && queued > 0;
      if (draining && !reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
      if (draining && reaped) {
        Close(in_parent);  // the child ended without reading it all
        draining = false;
        continue;
      }
    }
    pollfd fds[3];
    nfds_t n = 0;
    int* owners[3];
    if (in_parent >= 0 && !draining) {
      fds[n] = {in_parent, POLLOUT, 0};
      owners[n++] = &in_parent;
    }
    if (out_parent >= 0) {
      fds[n] = {out_parent, POLLIN, 0};
      owners[n++] = &out_parent;
    }
    if (err_parent >= 0) {
      fds[n] = {err_parent, POLLIN, 0};
      owners[n++] = &err_parent;
    }
    // The timeout only paces the check for an emptied pipe.
    if (::poll(fds, n, draining ? 1 : -1) < 0) {
      if (errno == EINTR) continue;
      HarnessFailure("poll");
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (&fd == &in_parent) {
        std::size_t left = run.stdin_bytes.size() - fed;
        if (left > 65536) left = 65536;
        if (run.stdin_piece > 0 && left > run.stdin_piece) left = run.stdin_piece;
        const ssize_t k = ::write(fd, run.stdin_bytes.data() + fed, left);
        if (k > 0) {
          fed += static_cast<std::size_t>(k);
          if (fed == run.stdin_bytes.size()) Close(fd);
        } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
          Close(fd);  // the child stopped reading: EPIPE and the like
        }
      } else {
        const bool is_out = &fd == &out_parent;
        std::string& sink = is_out ? result.out : result.err;
        std::string& buf = is_out ? out_buf : err_buf;
        const ssize_t k = ::read(fd, buf.data(), buf.size());
        if (k > 0) {
          sink.append(buf.data(), static_cast<std::size_t>(k));
        } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
          Close(fd);
        }
      }
    }
  }

  while (!reaped && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) HarnessFailure("waitpid");
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace b64cli
