#include "platform/serial/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <initializer_list>

#include "platform/fdio.h"

namespace platform {
namespace {

int g_stopPipe[2] = {-1, -1};
volatile sig_atomic_t g_stopped = 0;

void OnStop(int) {
  g_stopped = 1;
  if (g_stopPipe[1] >= 0) {
    char c = 1;
    ssize_t r = write(g_stopPipe[1], &c, 1);
    (void)r;
  }
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

bool PtyCreate(PtyPair& pair, std::string& error) {
  int m = -1, s = -1;
  if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) {
    error = std::string("pseudo-terminal: cannot open one: ") + strerror(errno);
    return false;
  }
  fcntl(m, F_SETFD, FD_CLOEXEC);
  fcntl(s, F_SETFD, FD_CLOEXEC);
  MakeRaw(s);
  MakeRaw(m);
  char name[256];
  if (ttyname_r(s, name, sizeof name) != 0) {
    error = std::string("pseudo-terminal: no name for its slave side: ") + strerror(errno);
    close(m);
    close(s);
    return false;
  }
  pair.masterFd = m;
  pair.slaveFd = s;
  pair.slavePath = name;
  return true;
}

void PtyClose(PtyPair& pair) {
  if (pair.masterFd >= 0) close(pair.masterFd);
  if (pair.slaveFd >= 0) close(pair.slaveFd);
  pair = PtyPair();
}

bool TerminalSetCooked(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  t.c_lflag |= ICANON | ECHO | ISIG;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool TerminalIsCooked(int fd) {
  termios t{};
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

bool PtyMakeLink(const std::string& target, const std::string& linkPath, std::string& error) {
  struct stat st{};
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = linkPath + ": exists and is not a symbolic link; not replaced";
      return false;
    }
    if (unlink(linkPath.c_str()) != 0) {
      error = linkPath + ": cannot replace the old link: " + strerror(errno);
      return false;
    }
  }
  if (symlink(target.c_str(), linkPath.c_str()) != 0) {
    error = linkPath + ": cannot make the link: " + strerror(errno);
    return false;
  }
  return true;
}

void PtyRemoveLink(const std::string& target, const std::string& linkPath) {
  char buf[PATH_MAX];
  ssize_t n = readlink(linkPath.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  buf[n] = 0;
  if (target == buf) unlink(linkPath.c_str());
}

bool PtyRead(int fd, std::string& out, std::string& error) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && !(fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  for (;;) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      if (size_t(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    error = n == 0 ? std::string("end of input") : std::string(strerror(errno));
    return false;
  }
}

int64_t PtyWriteOrDrop(int fd, const std::string& bytes, int64_t maxWaitUs, std::string& error) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && !(fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  size_t done = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = strerror(errno);
      return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t spent = (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
    if (spent >= maxWaitUs) break;
    pollfd pf{fd, POLLOUT, 0};
    int64_t left = maxWaitUs - spent;
    poll(&pf, 1, int(left / 1000) + 1);
  }
  return int64_t(done);
}

int WaitReadable(const std::vector<int>& fds, int64_t timeoutUs) {
  std::vector<pollfd> pf;
  std::vector<int> index;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    pf.push_back({fds[i], POLLIN, 0});
    index.push_back(int(i));
  }
  timespec ts{};
  int r = ppoll(pf.data(), pf.size(), PollTimeout(timeoutUs, ts), nullptr);
  if (r <= 0) return -1;  // timeout or EINTR: the caller looks again
  for (size_t i = 0; i < pf.size(); ++i)
    if (pf[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) return index[i];
  return -1;
}

int StopSignalsInstall() {
  if (g_stopPipe[0] < 0) {
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa{};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
  }
  return g_stopPipe[0];
}

bool StopSignalled() { return g_stopped != 0; }

void StopSignalsForget() {
  g_stopped = 0;
  char buf[64];
  if (g_stopPipe[0] >= 0)
    while (read(g_stopPipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace platform
