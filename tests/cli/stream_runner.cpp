#include "stream_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process.h"

namespace b64cli {
namespace {

[[noreturn]] void SetupFailure(const char* what) {
  std::fprintf(stderr, "stream runner: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

[[noreturn]] void ChildFailure(const char* what) {
  const char prefix[] = "stream runner: child setup failed: ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::_exit(127);
}

constexpr char kReportFdVariable[] = "B64CLI_LAUNCH_REPORT_FD";

// The peak memory of a process counts what it had before its exec, and a
// child forked from this test process starts out with the test process's
// pages. So runs go through a launcher: this same test binary, started
// anew, which forks the program while it is still small, waits for it and
// reports its status and the peak memory of its child (getrusage
// RUSAGE_CHILDREN) on the descriptor named in the environment. It does so
// in a constructor that runs before any other initialisation of the test
// binary and never returns.
__attribute__((constructor(101))) void ServeAsLauncher(int argc, char** argv, char** /*envp*/) {
  const char* fd_text = std::getenv(kReportFdVariable);
  if (fd_text == nullptr || argc < 2) return;
  const int report = std::atoi(fd_text);
  ::unsetenv(kReportFdVariable);
  ::fcntl(report, F_SETFD, FD_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) ::_exit(126);
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    ChildFailure("exec");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(126);
  }
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%d %ld\n", status, usage.ru_maxrss);
  (void)!::write(report, line, static_cast<std::size_t>(n));
  ::_exit(0);
}

}  // namespace

std::string StreamResult::Status() const { return exited ? Exit(code) : Killed(signal); }

StreamResult RunStreaming(const StreamRun& run) {
  const Target& target = GetTarget();
  std::vector<std::string> words = {"b64cli-launcher"};
  words.insert(words.end(), target.prefix.begin(), target.prefix.end());
  words.push_back(target.binary);
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const int in_fd = ::open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) SetupFailure("open standard input");
  int out_pipe[2] = {-1, -1};
  int out_fd = -1;
  if (!run.stdout_path.empty()) {
    out_fd = ::open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) SetupFailure("open standard output");
  } else {
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) SetupFailure("pipe2");
    out_fd = out_pipe[1];
    if (run.pipe_size > 0 && ::fcntl(out_fd, F_SETPIPE_SZ, static_cast<int>(run.pipe_size)) < 0) {
      SetupFailure("F_SETPIPE_SZ");
    }
    if (run.nonblocking_stdout && ::fcntl(out_fd, F_SETFL, ::fcntl(out_fd, F_GETFL) | O_NONBLOCK) != 0) {
      SetupFailure("O_NONBLOCK");
    }
  }
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) SetupFailure("pipe2");
  int report_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) SetupFailure("pipe2");
  // Above the standard numbers, which the child's dup2 calls overwrite.
  const int report_w = ::fcntl(report_pipe[1], F_DUPFD_CLOEXEC, 10);
  if (report_w < 0) SetupFailure("F_DUPFD_CLOEXEC");
  ::close(report_pipe[1]);
  report_pipe[1] = report_w;
  const std::string report_setting = std::to_string(report_pipe[1]);

  const pid_t pid = ::fork();
  if (pid < 0) SetupFailure("fork");
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigset_t none;
    sigemptyset(&none);
    if (::sigaction(SIGPIPE, &dfl, nullptr) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
      ChildFailure("signals");
    }
    // Lift every source above 2 first (one may be 0, 1 or 2 when the test
    // process was started with a standard stream closed); dup2 then gives
    // copies without close-on-exec.
    int src[3] = {in_fd, out_fd, err_pipe[1]};
    for (int target_fd = 0; target_fd < 3; ++target_fd) {
      src[target_fd] = ::fcntl(src[target_fd], F_DUPFD_CLOEXEC, 10);
      if (src[target_fd] < 0) ChildFailure("F_DUPFD_CLOEXEC");
    }
    for (int target_fd = 0; target_fd < 3; ++target_fd) {
      if (::dup2(src[target_fd], target_fd) != target_fd) ChildFailure("dup2");
    }
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ChildFailure("chdir");
    // The report descriptor stays open across this exec only.
    if (::fcntl(report_pipe[1], F_SETFD, 0) != 0) ChildFailure("fcntl");
    if (::setenv(kReportFdVariable, report_setting.c_str(), 1) != 0) ChildFailure("setenv");
    ::execv("/proc/self/exe", argv.data());
    ChildFailure("exec launcher");
  }
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_pipe[1]);
  ::close(report_pipe[1]);

  StreamResult result;
  std::string buf(run.read_size > 0 ? run.read_size : 1, '\0');
  std::string err_buf(4096, '\0');
  int out_r = out_pipe[0];
  int err_r = err_pipe[0];
  while (out_r >= 0 || err_r >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_r >= 0) fds[n++] = {out_r, POLLIN, 0};
    if (err_r >= 0) fds[n++] = {err_r, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      SetupFailure("poll");
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == out_r;
      std::string& b = is_out ? buf : err_buf;
      const ssize_t k = ::read(fds[i].fd, b.data(), b.size());
      if (k > 0) {
        if (is_out) {
          if (run.on_output) run.on_output(std::string_view(b.data(), static_cast<std::size_t>(k)));
        } else {
          result.err.append(b.data(), static_cast<std::size_t>(k));
        }
      } else if (k == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (is_out ? out_r : err_r) = -1;
      }
    }
  }

  int launcher_status = 0;
  while (::waitpid(pid, &launcher_status, 0) < 0) {
    if (errno != EINTR) SetupFailure("waitpid");
  }
  std::string report;
  char piece[64];
  for (ssize_t k; (k = ::read(report_pipe[0], piece, sizeof piece)) != 0;) {
    if (k > 0) {
      report.append(piece, static_cast<std::size_t>(k));
    } else if (errno != EINTR) {
      SetupFailure("read launcher report");
    }
  }
  ::close(report_pipe[0]);
  int status = 0;
  if (!WIFEXITED(launcher_status) || WEXITSTATUS(launcher_status) != 0 ||
      std::sscanf(report.c_str(), "%d %ld", &status, &result.max_rss_kib) != 2) {
    errno = 0;
    std::fprintf(stderr, "stream runner: the launcher ended with wait status %d and report \"%s\"\n", launcher_status,
                 report.c_str());
    std::abort();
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
