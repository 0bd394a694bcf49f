#include "platform/serial/listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

bool SendAll(ComServerConn& c, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A client that does not read: wait a bounded time, then give up on it.
      pollfd pf{c.fd, POLLOUT, 0};
      if (poll(&pf, 1, 5000) > 0) continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool ComListen(ComListener& l, const std::string& where, std::string& error) {
  l = ComListener();
  std::string address = "127.0.0.1", port = where;
  size_t colon = where.rfind(':');
  if (colon != std::string::npos) {
    address = where.substr(0, colon);
    port = where.substr(colon + 1);
  }
  char* end = nullptr;
  long n = strtol(port.c_str(), &end, 10);
  if (port.empty() || *end || n < 0 || n > 65535) {
    error = where + ": a port number 0 to 65535, optionally after ADDRESS:";
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(n));
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = address + ": not an IPv4 address";
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
    error = where + ": cannot listen: " + strerror(errno);
    close(fd);
    return false;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  l.fd = fd;
  l.address = address;
  l.port = ntohs(sa.sin_port);
  return true;
}

void ComListenerClose(ComListener& l) {
  if (l.fd >= 0) close(l.fd);
  l = ComListener();
}

bool ComAccept(ComListener& l, ComServerConn& c, std::string& error) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    error = std::string("accept: ") + strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  c = ComServerConn();
  c.fd = fd;
  char buf[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  c.peer = std::string(buf) + ":" + std::to_string(ntohs(sa.sin_port));
  std::string opening;
  ComInit(c.com, ComRole::kServer, opening);
  if (!SendAll(c, opening)) {
    error = c.peer + ": the client went away at once";
    ComServerClose(c);
    return false;
  }
  return true;
}

bool ComServerRead(ComServerConn& c, std::string& data, std::vector<ComEvent>& events,
                   std::string& error) {
  for (;;) {
    char buf[4096];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      ComOutput out;
      ComReceive(c.com, buf, size_t(n), out);
      for (ComEvent& e : out.events) {
        e.at += data.size();
        events.push_back(e);
      }
      data += out.data;
      if (!out.reply.empty() && !SendAll(c, out.reply)) {
        // A client that closes right after its requests (a program probing the port)
        // has simply left; only one that stays and reads nothing is worth a reason.
        const bool closed = errno == EPIPE || errno == ECONNRESET;
        error = closed ? "" : "the client takes no answers for 5 s";
        return false;
      }
      if (size_t(n) < sizeof buf) return true;
      continue;
    }
    if (n == 0) {
      error.clear();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    error = strerror(errno);
    return false;
  }
}

bool ComServerSend(ComServerConn& c, const std::string& data) {
  std::string escaped;
  ComEscapeData(data.data(), data.size(), escaped);
  return SendAll(c, escaped);
}

bool ComServerNotifyModem(ComServerConn& c, uint8_t state) {
  std::string out;
  ComServerNotify(c.com, kComNotifyModemState, state, out);
  return SendAll(c, out);
}

void ComServerClose(ComServerConn& c) {
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
}

}  // namespace platform
