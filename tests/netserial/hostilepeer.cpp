#include "tests/netserial/hostilepeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/serial/rfc2217.h"

namespace nettest {

namespace {

using Clock = std::chrono::steady_clock;

// One round of an attack's bytes.
std::string Round(Attack a) {
  using namespace platform;
  auto b = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s.push_back(char(v));
    return s;
  };
  switch (a) {
    case Attack::kToggleOptions:
      return b({kTelIac, kTelDont, kTelBinary, kTelIac, kTelDo, kTelBinary,
                kTelIac, kTelWont, kTelBinary, kTelIac, kTelWill, kTelBinary,
                kTelIac, kTelDont, kTelComPort, kTelIac, kTelDo, kTelComPort});
    case Attack::kNopFlood: return b({kTelIac, 241});
    case Attack::kEndlessSub: return "ABCDEFGHIJKLMNOP";  // after one IAC SB COM-PORT-OPTION
    case Attack::kUnknownOptions: return b({kTelIac, kTelDo, 99});
    case Attack::kDataFlood: return std::string(64, 'U');
    default: return "";
  }
}

bool Reads(Attack a) { return a != Attack::kUnknownOptions && a != Attack::kNeverReads; }

// Sends what `out` holds as far as the socket takes it; false when the client is gone.
bool Flush(int fd, std::string& out) {
  while (!out.empty()) {
    ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace

long ResidentKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool HostilePeer::Start(Attack a, int atPort) {
  attack = a;
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return false;
  int one = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!Reads(a)) {
    // Small buffers, so that what the client sends piles up on its side soon.
    int small = 4096;
    setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(atPort));
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(listenFd, 4) != 0)
    return false;
  socklen_t len = sizeof sa;
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);

  thread = std::thread([this] {
    while (!stop) {
      if (listenFd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd lp{listenFd, POLLIN, 0};
      if (poll(&lp, 1, 20) <= 0) continue;
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections++;
      // The attack waits for a connection that sends data (a port probe sends none).
      const Attack mine = attacking ? Attack::kNone : attack;
      platform::ComProtocol com;
      std::string out;
      platform::ComInit(com, platform::ComRole::kServer, out);
      bool on = false;   // the attack runs
      size_t dataSeen = 0;
      // Unpaced, a round is some 16 KB of the pattern, so that the peer sends as fast as
      // the socket takes it.
      std::string round = Round(mine);
      if (bytesPerSecond == 0 && !round.empty()) {
        const std::string one = round;
        while (round.size() < 16384) round += one;
      }
      Clock::time_point began;
      bool alive = true;
      while (alive && !stop) {
        const bool reading = !on || Reads(mine);
        pollfd pf{fd, short((reading ? POLLIN : 0) | POLLRDHUP | (out.empty() && !on ? 0 : POLLOUT)), 0};
        if (poll(&pf, 1, 10) < 0) continue;
        if (pf.revents & (POLLHUP | POLLERR | POLLRDHUP)) {
          if (!reading || !(pf.revents & POLLIN)) break;
        }
        if (reading && (pf.revents & POLLIN)) {
          char buf[4096];
          ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
          if (n > 0) {
            platform::ComOutput o;
            platform::ComReceive(com, buf, size_t(n), o);
            out += o.reply;
            platform::ComEscapeData(o.data.data(), o.data.size(), out);
            dataSeen += o.data.size();
            if (mine == Attack::kResetAfter && dataSeen >= resetAfter) {
              Flush(fd, out);
              // A reset, and nobody listens any more: a reconnect is refused.
              linger l{1, 0};
              setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
              close(listenFd);
              listenFd = -1;
              attacking = true;
              break;
            }
            if (!on && mine != Attack::kNone && mine != Attack::kResetAfter &&
                !o.data.empty()) {
              on = true;
              attacking = true;
              began = Clock::now();
              if (mine == Attack::kEndlessSub) out += "\xFF\xFA\x2C";
              if (mine == Attack::kNeverReads) out.clear();
            }
          }
        }
        // Unpaced, the attack keeps the socket full for a while before it looks at the
        // client again: a reader that is faster than the kernel fills it never finds
        // the stream pausing.
        const Clock::time_point slice = Clock::now() + std::chrono::milliseconds(20);
        do {
          if (on && !round.empty() && out.size() < 65536) {
            size_t allowed = 65536;
            if (bytesPerSecond > 0) {
              const double secs = std::chrono::duration<double>(Clock::now() - began).count();
              const double due = secs * double(bytesPerSecond) - double(attackBytes.load());
              allowed = due > 0 ? size_t(due) : 0;
            }
            while (allowed >= round.size() && out.size() < 65536) {
              out += round;
              attackBytes += round.size();
              allowed -= round.size();
            }
          }
          if (!Flush(fd, out)) alive = false;
        } while (alive && on && bytesPerSecond == 0 && out.empty() && Clock::now() < slice);
      }
      close(fd);
    }
  });
  return true;
}

std::string HostilePeer::Url() const {
  return "rfc2217://127.0.0.1:" + std::to_string(port);
}

HostilePeer::~HostilePeer() {
  stop = true;
  if (thread.joinable()) thread.join();
  if (listenFd >= 0) close(listenFd);
}

}  // namespace nettest
