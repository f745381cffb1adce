// Starts a program as a parent process may leave it, and says how it ended.
//
//   launch [-s default|ignored|blocked] [-b 1|2] [-v KIB] [-u UID]
//          [-c COUNTER] [-o REPORT] PROGRAM [ARG...]
//
// -s  SIGPIPE at its default action, ignored, or blocked in the signal mask
//     (each carries across execve);
// -b  standard output (1) or standard error (2) becomes a pipe whose reader
//     is gone, so the first write to it raises SIGPIPE;
// -v  the address-space limit (RLIMIT_AS) in KiB, as ulimit -v sets it;
// -u  runs the program as that user and group, without supplementary groups;
// -c  a file holding a number (a kernel counter), read just before the
//     program starts and just after it ends: the report gives the change;
// -o  the report goes to this file instead of standard output, which the
//     program then has for its own.
//
// The report is one line: "exit N", "signal N", or, when the program never
// ran, "exec failed: errno N" (execve refused) or "not started: signal N".
// A limit too low for the program's image ends the exec past its point of
// no return with SIGSEGV, which would look like a crash of the program:
// with -v the child is traced to the end of its execve, where a tracee
// stops with SIGTRAP before its first instruction, so that such a death is
// not taken for the program's. With -c a second line follows: "counted N".
//
// Built statically for the target, it runs in the kernel stage's guests,
// where the shell cannot tell an exit status of 141 from a death by SIGPIPE.
#define _GNU_SOURCE  // pipe2
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct Settings {
  const char* sigpipe;
  int broken_fd;
  long limit_kib;
  long uid;
  const char* counter;
  const char* report;
};

static void Die(const char* what) {
  fprintf(stderr, "launch: %s: %s\n", what, strerror(errno));
  exit(125);
}

static void SetSigpipe(const char* mode) {
  if (strcmp(mode, "ignored") == 0) {
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) Die("signal");
  } else if (strcmp(mode, "blocked") == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    if (sigprocmask(SIG_BLOCK, &set, NULL) != 0) Die("sigprocmask");
  } else if (strcmp(mode, "default") == 0) {
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) Die("signal");
  } else {
    fprintf(stderr, "launch: -s takes default, ignored or blocked\n");
    exit(125);
  }
}

static void BreakPipeOn(int fd) {
  int ends[2];
  if (pipe(ends) != 0) Die("pipe");
  close(ends[0]);
  if (dup2(ends[1], fd) < 0) Die("dup2");
  close(ends[1]);
}

// The number in the counter file, read with plain system calls: nothing
// between the two readings but the program may move the count.
static long ReadCounter(const char* path) {
  char text[32] = {0};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  if (read(fd, text, sizeof text - 1) < 0) Die(path);
  close(fd);
  return strtol(text, NULL, 10);
}

// In the child: everything set, then the program; on failure the errno
// goes to the parent through `report`, which execve closes on success.
static void Start(const struct Settings* settings, char** argv, int report) {
  if (settings->sigpipe != NULL) SetSigpipe(settings->sigpipe);
  if (settings->broken_fd > 0) BreakPipeOn(settings->broken_fd);
  if (settings->uid >= 0) {
    if (setgroups(0, NULL) != 0 || setgid((gid_t)settings->uid) != 0 || setuid((uid_t)settings->uid) != 0) {
      Die("setuid");
    }
  }
  if (settings->limit_kib >= 0) {
    const rlim_t bytes = (rlim_t)settings->limit_kib * 1024;
    const struct rlimit limit = {.rlim_cur = bytes, .rlim_max = bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) Die("setrlimit");
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) Die("ptrace");
  }
  execv(argv[0], argv);
  const int error = errno;
  if (write(report, &error, sizeof error) != (ssize_t)sizeof error) _exit(126);
  _exit(127);
}

// Runs the program and writes the first line of the report into `line`.
static void Run(const struct Settings* settings, char** argv, char* line, size_t size) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) Die("pipe2");
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) Start(settings, argv, report[1]);
  close(report[1]);
  int error = 0;
  const ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) Die("waitpid");
  if (got == (ssize_t)sizeof error) {
    snprintf(line, size, "exec failed: errno %d", error);
    return;
  }
  if (settings->limit_kib >= 0) {
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) {
      const int signal_number = WIFSTOPPED(status) ? WSTOPSIG(status) : WTERMSIG(status);
      if (WIFSTOPPED(status)) kill(child, SIGKILL);
      if (WIFSTOPPED(status)) waitpid(child, &status, 0);
      snprintf(line, size, "not started: signal %d", signal_number);
      return;
    }
    // At the end of execve: the program is in place and runs on its own.
    if (ptrace(PTRACE_DETACH, child, NULL, NULL) != 0) Die("ptrace");
    if (waitpid(child, &status, 0) != child) Die("waitpid");
  }
  if (WIFSIGNALED(status)) {
    snprintf(line, size, "signal %d", WTERMSIG(status));
  } else {
    snprintf(line, size, "exit %d", WEXITSTATUS(status));
  }
}

int main(int argc, char** argv) {
  struct Settings settings = {
      .sigpipe = NULL, .broken_fd = 0, .limit_kib = -1, .uid = -1, .counter = NULL, .report = NULL};
  int option;
  while ((option = getopt(argc, argv, "+s:b:v:u:c:o:")) != -1) {
    switch (option) {
      case 's': settings.sigpipe = optarg; break;
      case 'b': settings.broken_fd = atoi(optarg); break;
      case 'v': settings.limit_kib = atol(optarg); break;
      case 'u': settings.uid = atol(optarg); break;
      case 'c': settings.counter = optarg; break;
      case 'o': settings.report = optarg; break;
      default: return 125;
    }
  }
  if (optind >= argc) {
    fprintf(stderr, "usage: launch [-s MODE] [-b 1|2] [-v KIB] [-u UID] [-c COUNTER] [-o REPORT] PROGRAM [ARG...]\n");
    return 125;
  }
  const long before = settings.counter != NULL ? ReadCounter(settings.counter) : 0;
  char line[64];
  Run(&settings, argv + optind, line, sizeof line);
  const long after = settings.counter != NULL ? ReadCounter(settings.counter) : 0;

  FILE* out = stdout;
  if (settings.report != NULL && (out = fopen(settings.report, "w")) == NULL) Die(settings.report);
  fprintf(out, "%s\n", line);
  if (settings.counter != NULL) fprintf(out, "counted %ld\n", after - before);
  if (fclose(out) != 0) Die("report");
  return 0;
}
