#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

ProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
  ProcessResult r;
  if (path.empty()) {
    r.startErrno = ENOENT;
    r.error = "(no program name): " + std::string(std::strerror(ENOENT));
    return r;
  }
  std::vector<std::string> store;
  store.push_back(path);
  for (const auto& a : args) store.push_back(a);
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through a close-on-exec pipe: a successful exec
  // closes it with nothing written.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.startErrno = errno;
    r.error = path + ": " + std::strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    r.startErrno = errno;
    r.error = path + ": " + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    close(fds[0]);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    int e = errno;
    ssize_t ignored = write(fds[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(fds[1]);
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(fds[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);

  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);

  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    r.startErrno = childErrno;
    r.error = path + ": " + std::strerror(childErrno);
    return r;
  }
  r.started = true;
  if (w == pid) {
    if (WIFEXITED(status)) {
      r.exited = true;
      r.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      r.signal = WTERMSIG(status);
    }
  }
  return r;
}

int ProcessResultNumber(const ProcessResult& r) {
  if (!r.started) return r.startErrno != 0 ? r.startErrno : 1;
  if (r.exited) return r.exitStatus;
  if (r.signal != 0) return 128 + r.signal;
  return 0;
}

void UseFineTimers() { (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace platform
