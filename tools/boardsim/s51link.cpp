// Runs s51 as a child process and carries its UART through two named pipes.
// All OS calls of the simulated-board link live in this file.
#include "tools/boardsim/s51link.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {
namespace {

constexpr int64_t kStartTimeoutUs = 5'000'000;
constexpr int64_t kStopTimeoutUs = 1'000'000;
constexpr int64_t kWriteTimeoutUs = 5'000'000;

int64_t MonoUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void PauseUs(int64_t us) {
  timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string Reason() { return std::strerror(errno); }

// Finds a program on PATH (or checks a path given with a '/'). Empty when not found.
std::string FindProgram(const std::string& program) {
  auto runnable = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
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

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void RemoveTempDir(std::string& dir) {
  if (dir.empty()) return;
  for (const char* name : {"/image.ihx", "/s51.cfg", "/uart.in", "/uart.out"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
  dir.clear();
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  int64_t deadline = MonoUs() + kWriteTimeoutUs;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (MonoUs() > deadline) return false;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// Creates a file that must not exist yet (the folder is private and fresh).
bool WriteNewFile(const std::string& path, const std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + Reason();
    return false;
  }
  bool written = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string reason = written ? std::string("write failed") : Reason();
  if (close(fd) != 0 || !written) {
    error = path + ": " + reason;
    return false;
  }
  return true;
}

// True once process `pid` holds both named pipes open, that is s51 has set up its
// UART and starts simulating. Reads /proc; where that is missing, assumes yes.
bool HoldsPipes(pid_t pid, const std::string& inPath, const std::string& outPath) {
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (!d) return access("/proc/self/fd", F_OK) != 0;
  bool in = false, out = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    in = in || inPath == target;
    out = out || outPath == target;
  }
  closedir(d);
  return in && out;
}

// Child side after fork: own session (no terminal signals), ends with its parent,
// console from the silent pipe, output to /dev/null, no other inherited descriptor.
[[noreturn]] void ExecSimulator(const std::string& exe, const std::vector<std::string>& args,
                                int consoleIn, int report, pid_t parent) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(126);
  int nul = open("/dev/null", O_RDWR);
  dup2(consoleIn, 0);
  if (nul >= 0) {
    dup2(nul, 1);
    dup2(nul, 2);
  }
  // Descriptors of the calling program (a pty, sockets) must not stay open in s51.
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd)
    if (fd != report) close(fd);
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  int e = errno;
  ssize_t ignored = write(report, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

}  // namespace

void S51Init(S51Link& link) { link = S51Link{}; }

void S51SetProgram(S51Link& link, const std::string& program) { link.program = program; }

std::string S51IntelHex(const std::vector<uint8_t>& image) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto put = [&out](uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (size_t at = 0; at < image.size(); at += 16) {
    size_t n = std::min<size_t>(16, image.size() - at);
    uint8_t sum = uint8_t(n + (at >> 8) + at);
    out += ':';
    put(uint8_t(n));
    put(uint8_t(at >> 8));
    put(uint8_t(at));
    put(0);
    for (size_t i = 0; i < n; ++i) {
      put(image[at + i]);
      sum = uint8_t(sum + image[at + i]);
    }
    put(uint8_t(-sum));
    out += "\r\n";
  }
  out += ":00000001FF\r\n";
  return out;
}

bool S51Start(S51Link& link, const std::vector<uint8_t>& image, std::string& error) {
  S51Stop(link);
  std::string program = link.program.empty() ? std::string("s51") : link.program;
  std::string exe = FindProgram(program);
  if (exe.empty()) {
    error = program + ": 8051 simulator not found (install the Debian package sdcc-ucsim)";
    return false;
  }
  if (image.empty() || image.size() > 65536) {
    error = "image of " + std::to_string(image.size()) +
            " bytes: the simulated board takes 1 to 65536 bytes";
    return false;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk-s51-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error = templ + ": cannot create a temporary folder: " + Reason();
    return false;
  }
  link.dir = buf.data();
  std::string hexPath = link.dir + "/image.ihx";
  std::string cfgPath = link.dir + "/s51.cfg";
  std::string inPath = link.dir + "/uart.in";
  std::string outPath = link.dir + "/uart.out";
  auto fail = [&link](std::string text, std::string& err) {
    err = std::move(text);
    S51Stop(link);
    return false;
  };

  // The start-up commands make s51 look for UART input at every cycle. Given with -e
  // they would run only once the console gets to them, some 300 ms into the run, and
  // until then each received byte waits that long; a -C file runs before the start.
  if (!WriteNewFile(hexPath, S51IntelHex(image), error) ||
      !WriteNewFile(cfgPath, "expr uart0_check_often=1\n", error)) {
    S51Stop(link);
    return false;
  }
  if (mkfifo(inPath.c_str(), 0600) != 0) return fail(inPath + ": " + Reason(), error);
  if (mkfifo(outPath.c_str(), 0600) != 0) return fail(outPath + ": " + Reason(), error);
  // Input side opened read-write: s51's open for reading finds a writer at once, and
  // a write never raises SIGPIPE. Output side opened before s51 so its open for
  // writing does not block.
  link.inFd = open(inPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (link.inFd < 0) return fail(inPath + ": " + Reason(), error);
  link.outFd = open(outPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (link.outFd < 0) return fail(outPath + ": " + Reason(), error);

  // The child reports a failed exec through this pipe (closed by a good exec). s51's
  // console reads the other pipe, which stays open and silent while s51 runs, so the
  // console neither sees end of input nor any key of the user.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail("pipe: " + Reason(), error);
  int console[2];
  if (pipe2(console, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return fail("pipe: " + Reason(), error);
  }
  std::vector<std::string> args = {"-C", cfgPath, "-X", "11.0592M",
                                   "-S", "in=" + inPath + ",out=" + outPath,
                                   "-g", hexPath};
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {report[0], report[1], console[0], console[1]}) close(fd);
    return fail("fork: " + Reason(), error);
  }
  if (pid == 0) ExecSimulator(exe, args, console[0], report[1], parent);
  close(report[1]);
  close(console[0]);
  link.pid = pid;
  link.consoleFd = console[1];

  int execErr = 0;
  ssize_t got;
  do {
    got = read(report[0], &execErr, sizeof execErr);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof execErr) {
    waitpid(pid, nullptr, 0);
    link.pid = -1;
    return fail(exe + ": cannot start: " + std::strerror(execErr), error);
  }

  // Wait until s51 holds both pipes (its UART is up); give up when it ends first.
  int64_t deadline = MonoUs() + kStartTimeoutUs;
  while (!HoldsPipes(pid, inPath, outPath)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      link.pid = -1;
      std::string how = WIFEXITED(status) ? "with code " + std::to_string(WEXITSTATUS(status))
                                          : "by signal " + std::to_string(WTERMSIG(status));
      return fail(exe + ": ended at start " + how + " before serving the serial port", error);
    }
    if (MonoUs() > deadline) return fail(exe + ": did not open its serial port in time", error);
    PauseUs(1000);
  }
  link.sawEnd = false;
  return true;
}

void S51Stop(S51Link& link) {
  CloseFd(link.outFd);
  CloseFd(link.inFd);
  CloseFd(link.consoleFd);
  if (link.pid > 0) {
    pid_t pid = link.pid;
    kill(pid, SIGTERM);
    int64_t deadline = MonoUs() + kStopTimeoutUs;
    bool gone = false;
    while (!gone && MonoUs() < deadline) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      gone = r == pid || (r < 0 && errno == ECHILD);
      if (!gone) PauseUs(1000);
    }
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    link.pid = -1;
  }
  RemoveTempDir(link.dir);
  link.sawEnd = false;
}

bool S51Running(const S51Link& link) { return link.pid > 0 && link.outFd >= 0 && !link.sawEnd; }

int S51Fd(const S51Link& link) { return S51Running(link) ? link.outFd : -1; }

bool S51WaitReadable(const S51Link& link, int timeoutMs) {
  if (!S51Running(link)) return false;
  pollfd p{link.outFd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

size_t S51Read(S51Link& link, uint8_t* out, size_t max) {
  if (!S51Running(link) || max == 0) return 0;
  size_t produced = 0;
  while (produced < max) {
    ssize_t n = read(link.outFd, out + produced, max - produced);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // EAGAIN: nothing more now. Any other error means the line is gone.
      if (errno != EAGAIN && errno != EWOULDBLOCK) link.sawEnd = true;
      break;
    }
    if (n == 0) {  // s51 closed its end: the simulation is over
      link.sawEnd = true;
      break;
    }
    produced += size_t(n);
  }
  return produced;
}

bool S51Write(S51Link& link, const uint8_t* data, size_t size) {
  if (!S51Running(link)) return false;
  return WriteAll(link.inFd, data, size);
}

}  // namespace tools
