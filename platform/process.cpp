#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fdio.h"

namespace platform {

namespace {

// In a child before exec: every descriptor from 3 up is closed at the exec (a report
// pipe that is already close-on-exec still works until then).
void CloseOnExecFrom3() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// A child started by ForkExec: its pid, or the call that failed before there was one.
struct Forked {
  pid_t pid = -1;               // -1: no child (pipe or fork failed)
  const char* failedCall = "";  // "pipe" or "fork" when there is no child
  int err = 0;                  // errno of that call, or of the child's failed exec
};

// Forks a child that runs `execInChild`, which sets the child up and execs; it returns
// only when the exec failed, with errno set. The child reports that errno through a
// close-on-exec pipe, which a good exec closes with nothing written, and ends with 127.
// The parent waits for that report: a child whose exec failed is left to reap.
Forked ForkExec(const std::function<void()>& execInChild) {
  Forked f;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    f.failedCall = "pipe";
    f.err = errno;
    return f;
  }
  f.pid = fork();
  if (f.pid < 0) {
    f.failedCall = "fork";
    f.err = errno;
    close(report[0]);
    close(report[1]);
    return f;
  }
  if (f.pid == 0) {
    close(report[0]);
    execInChild();
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(report[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErrno)) f.err = childErrno;
  return f;
}

}  // namespace

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is `fd` itself.
    int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) close(got);
  }
}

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

  const Forked f = ForkExec([&argv] {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    CloseOnExecFrom3();
    execvp(argv[0], argv.data());
  });
  if (f.pid < 0) {
    r.startErrno = f.err;
    r.error = path + ": " + std::strerror(f.err);
    return r;
  }
  const pid_t pid = f.pid;
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);

  if (f.err != 0) {
    r.startErrno = f.err;
    r.error = path + ": " + std::strerror(f.err);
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

// ---- programs, folders, descriptors ----------------------------------------------

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::string FindProgram(const std::string& program) {
  auto runnable = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  const char* dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* at = dirs;;) {
    const char* end = std::strchr(at, ':');
    size_t len = end ? size_t(end - at) : std::strlen(at);
    std::string full;
    if (len == 0)
      full.assign(".");  // an empty PATH entry is the current directory
    else
      full.assign(at, len);
    full.push_back('/');
    full.append(program);
    if (runnable(full)) return full;
    if (!end) break;
    at = end + 1;
  }
  return std::string();
}

std::string MakePrivateFolder(const std::string& prefix, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error = templ + ": cannot create a temporary folder: " + Reason();
    return std::string();
  }
  return buf.data();
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int64_t MonotonicNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace platform
