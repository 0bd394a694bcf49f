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

// ---- background programs -------------------------------------------------------

namespace {

std::string Reason() { return std::strerror(errno); }

// Child side after fork: own session, ends with its parent, stdin from stdinFd, stdout
// to stdoutFd (or /dev/null), stderr to /dev/null, no other inherited descriptor but the
// exec report. The parent's death sends SIGKILL, which also ends a child the parent
// had paused (SIGSTOP holds a SIGTERM back until a SIGCONT that would never come).
// Returns only when the exec failed.
void ExecInBackground(const std::string& exe, const std::vector<std::string>& args,
                      int stdinFd, int stdoutFd, pid_t parent) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(126);
  int nul = open("/dev/null", O_RDWR);
  dup2(stdinFd, 0);
  if (stdoutFd >= 0) dup2(stdoutFd, 1);
  if (nul >= 0) {
    if (stdoutFd < 0) dup2(nul, 1);
    dup2(nul, 2);
  }
  // Descriptors of the calling program (a pty, sockets) must not stay open in the child.
  CloseOnExecFrom3();
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
}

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

int StartBackground(const std::string& exe, const std::vector<std::string>& args, int stdinFd,
                    int stdoutFd, std::string& error) {
  const pid_t parent = getpid();
  const Forked f = ForkExec(
      [&] { ExecInBackground(exe, args, stdinFd, stdoutFd, parent); });
  if (f.pid < 0) {
    error = std::string(f.failedCall) + ": " + std::strerror(f.err);
    return -1;
  }
  if (f.err != 0) {
    waitpid(f.pid, nullptr, 0);
    error = exe + ": cannot start: " + std::strerror(f.err);
    return -1;
  }
  return f.pid;
}

bool BackgroundEnded(int pid, std::string& how) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r < 0 && errno == ECHILD) {
    how = "(not a child)";
    return true;
  }
  if (r != pid) return false;
  how = WIFEXITED(status) ? "with code " + std::to_string(WEXITSTATUS(status))
                          : "by signal " + std::to_string(WTERMSIG(status));
  return true;
}

void StopBackground(int pid, int64_t timeoutUs) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);  // a paused program takes the SIGTERM only once it runs again
  int64_t deadline = MonotonicNowUs() + timeoutUs;
  bool gone = false;
  while (!gone && MonotonicNowUs() < deadline) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    gone = r == pid || (r < 0 && errno == ECHILD);
    if (!gone) MonotonicPauseUs(1000);
  }
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

void PauseBackground(int pid) {
  if (pid > 0) kill(pid, SIGSTOP);
}

void ResumeBackground(int pid) {
  if (pid > 0) kill(pid, SIGCONT);
}

bool ProcessHoldsFiles(int pid, const std::vector<std::string>& paths) {
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (!d) return access("/proc/self/fd", F_OK) != 0;
  std::vector<bool> held(paths.size(), false);
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    for (size_t i = 0; i < paths.size(); ++i) held[i] = held[i] || paths[i] == target;
  }
  closedir(d);
  for (bool h : held)
    if (!h) return false;
  return true;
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

void RemoveFolder(const std::string& folder, const std::vector<std::string>& names) {
  if (folder.empty()) return;
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

bool WriteNewFile(const std::string& path, const std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + Reason();
    return false;
  }
  bool written = WriteAllWithin(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                5'000'000);
  std::string reason = written ? std::string("write failed") : Reason();
  if (close(fd) != 0 || !written) {
    error = path + ": " + reason;
    return false;
  }
  return true;
}

bool MakeNamedPipe(const std::string& path, std::string& error) {
  if (mkfifo(path.c_str(), 0600) == 0) return true;
  error = path + ": " + Reason();
  return false;
}

int OpenNamedPipe(const std::string& path, bool forWriting, std::string& error) {
  int fd = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) error = path + ": " + Reason();
  return fd;
}

bool MakePipe(int& readEnd, int& writeEnd, std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "pipe: " + Reason();
    return false;
  }
  readEnd = fds[0];
  writeEnd = fds[1];
  return true;
}

bool SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return fcntl(fd, F_SETFL, flags) == 0;
}

int64_t PipeBytesWaiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool WriteAllWithin(int fd, const uint8_t* data, size_t size, int64_t timeoutUs) {
  WriteWait wait;
  wait.pollMs = 100;
  wait.deadlineUs = MonotonicNowUs() + timeoutUs;
  return WriteAll(fd, reinterpret_cast<const char*>(data), size, wait);
}

size_t ReadAvailable(int fd, uint8_t* out, size_t max, bool& ended) {
  size_t produced = 0;
  while (produced < max) {
    ssize_t n = read(fd, out + produced, max - produced);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // EAGAIN: nothing more now. Any other error means the line is gone.
      if (errno != EAGAIN && errno != EWOULDBLOCK) ended = true;
      break;
    }
    if (n == 0) {  // the writer closed its end
      ended = true;
      break;
    }
    produced += size_t(n);
  }
  return produced;
}

bool WaitFdReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

int64_t MonotonicNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void MonotonicPauseUs(int64_t us) {
  if (us <= 0) return;
  timespec ts = TimespecFromUs(us);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
