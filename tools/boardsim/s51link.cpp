// Runs s51 as a child process and carries its UART over a loopback TCP connection.
// All OS calls of the simulated-board link live in this file.
#include "tools/boardsim/s51link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;

// Telnet decoder states.
enum : int { kData = 0, kAfterIac = 1, kOption = 2, kSub = 3, kSubIac = 4 };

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
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    struct stat st{};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return full;
    start = end + 1;
  }
  return std::string();
}

// Asks the kernel for a free loopback port: bind to port 0, read the port back, close.
bool PickFreePort(int& port, std::string& error) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    error = "socket: " + Reason();
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = "127.0.0.1: no free TCP port: " + Reason();
    close(s);
    return false;
  }
  port = ntohs(addr.sin_port);
  close(s);
  return true;
}

// One connection attempt to 127.0.0.1:port; -1 when refused (s51 not listening yet).
int TryConnect(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  return s;
}

void RemoveTempDir(std::string& dir) {
  if (dir.empty()) return;
  unlink((dir + "/image.ihx").c_str());
  rmdir(dir.c_str());
  dir.clear();
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  int64_t deadline = MonoUs() + 5000000;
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
    uint8_t sum = uint8_t(n) + uint8_t(at >> 8) + uint8_t(at);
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
    error = "image of " + std::to_string(image.size()) + " bytes: nothing to run in 64 KB code";
    return false;
  }

  char dirTemplate[] = "/tmp/vk-s51-XXXXXX";
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk-s51-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::string reason = Reason();
    if (!mkdtemp(dirTemplate)) {
      error = templ + ": cannot create temp folder: " + reason;
      return false;
    }
    link.dir = dirTemplate;
  } else {
    link.dir = buf.data();
  }
  std::string hexPath = link.dir + "/image.ihx";
  std::string hex = S51IntelHex(image);
  int hf = open(hexPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (hf < 0 || !WriteAll(hf, reinterpret_cast<const uint8_t*>(hex.data()), hex.size())) {
    error = hexPath + ": " + Reason();
    if (hf >= 0) close(hf);
    RemoveTempDir(link.dir);
    return false;
  }
  close(hf);

  // A few tries: another process may take the port between picking and s51's bind.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = 0;
    if (!PickFreePort(port, error)) {
      RemoveTempDir(link.dir);
      return false;
    }
    // The child reports a failed exec through this pipe (closed on a good exec).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      error = "pipe: " + Reason();
      RemoveTempDir(link.dir);
      return false;
    }
    // s51's console reads this pipe; it is kept open (and silent) while s51 runs, so
    // the console neither sees end of input nor any of the user's keys.
    int console[2];
    if (pipe2(console, O_CLOEXEC) != 0) {
      error = "pipe: " + Reason();
      close(report[0]);
      close(report[1]);
      RemoveTempDir(link.dir);
      return false;
    }
    std::string portText = std::to_string(port);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      error = "fork: " + Reason();
      close(report[0]);
      close(report[1]);
      close(console[0]);
      close(console[1]);
      RemoveTempDir(link.dir);
      return false;
    }
    if (pid == 0) {
      // Child: own session (no terminal signals, no controlling tty), ends with its parent.
      setsid();
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(126);
      int nul = open("/dev/null", O_RDWR);
      dup2(console[0], 0);
      if (nul >= 0) {
        dup2(nul, 1);
        dup2(nul, 2);
      }
      const char* argv[] = {exe.c_str(), "-X", "11.0592M", "-k", portText.c_str(), "-g",
                            hexPath.c_str(), nullptr};
      execv(exe.c_str(), const_cast<char* const*>(argv));
      int e = errno;
      ssize_t ignored = write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    close(report[1]);
    close(console[0]);
    int execErr = 0;
    ssize_t got;
    do {
      got = read(report[0], &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof execErr) {
      waitpid(pid, nullptr, 0);
      close(console[1]);
      error = exe + ": cannot start: " + std::strerror(execErr);
      RemoveTempDir(link.dir);
      return false;
    }
    link.pid = pid;
    link.consoleFd = console[1];
    link.port = port;

    // Wait for s51 to listen; give up when it ends or after a few seconds.
    int64_t deadline = MonoUs() + 5000000;
    bool exited = false;
    while (MonoUs() < deadline) {
      link.fd = TryConnect(port);
      if (link.fd >= 0) break;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        link.pid = -1;
        break;
      }
      PauseUs(5000);
    }
    if (link.fd >= 0) {
      link.iacState = kData;
      link.sawEnd = false;
      return true;
    }
    if (!exited) {
      error = exe + ": no connection to its serial port 127.0.0.1:" + portText;
      S51Stop(link);
      return false;
    }
    close(link.consoleFd);
    link.consoleFd = -1;
    error = exe + ": ended before serving its serial port on 127.0.0.1:" + portText;
  }
  RemoveTempDir(link.dir);
  return false;
}

void S51Stop(S51Link& link) {
  if (link.fd >= 0) {
    close(link.fd);
    link.fd = -1;
  }
  if (link.consoleFd >= 0) {
    close(link.consoleFd);
    link.consoleFd = -1;
  }
  if (link.pid > 0) {
    pid_t pid = link.pid;
    kill(pid, SIGTERM);
    int64_t deadline = MonoUs() + 1000000;
    bool gone = false;
    while (MonoUs() < deadline) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        gone = true;
        break;
      }
      PauseUs(2000);
    }
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    link.pid = -1;
  }
  RemoveTempDir(link.dir);
  link.port = 0;
  link.iacState = kData;
  link.sawEnd = false;
}

bool S51Running(const S51Link& link) { return link.fd >= 0 && !link.sawEnd; }

int S51Fd(const S51Link& link) { return link.sawEnd ? -1 : link.fd; }

size_t S51Read(S51Link& link, uint8_t* out, size_t max) {
  if (link.fd < 0 || link.sawEnd || max == 0) return 0;
  size_t produced = 0;
  uint8_t raw[4096];
  while (produced < max) {
    // Never read more raw bytes than could be delivered: decoding only shrinks.
    size_t want = std::min(sizeof raw, max - produced);
    ssize_t n = read(link.fd, raw, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // EAGAIN: nothing more now; other errors show as end below
    if (n == 0) {
      link.sawEnd = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = raw[i];
      switch (link.iacState) {
        case kData:
          if (b == kIac)
            link.iacState = kAfterIac;
          else
            out[produced++] = b;
          break;
        case kAfterIac:
          if (b == kIac) {
            out[produced++] = b;
            link.iacState = kData;
          } else if (b >= kWill && b <= kDont) {
            link.iacVerb = b;
            link.iacState = kOption;
          } else if (b == kSb) {
            link.iacState = kSub;
          } else {
            link.iacState = kData;  // a two-byte command (NOP, GA ...): dropped
          }
          break;
        case kOption:
          link.iacState = kData;  // option byte of WILL/WONT/DO/DONT: dropped
          break;
        case kSub:
          if (b == kIac) link.iacState = kSubIac;
          break;
        case kSubIac:
          link.iacState = (b == kSe) ? kData : kSub;
          break;
      }
    }
  }
  return produced;
}

bool S51Write(S51Link& link, const uint8_t* data, size_t size) {
  if (link.fd < 0 || link.sawEnd) return false;
  std::vector<uint8_t> wire;
  wire.reserve(size + 8);
  for (size_t i = 0; i < size; ++i) {
    wire.push_back(data[i]);
    if (data[i] == kIac) wire.push_back(kIac);
  }
  return WriteAll(link.fd, wire.data(), wire.size());
}

}  // namespace tools
