// The network back end of the serial layer: a serial port on another machine, reached
// over TCP. "rfc2217://HOST:PORT" speaks telnet COM-PORT-OPTION (platform/serial/rfc2217.h)
// so that baud rate, format and DTR/RTS reach the far device in order with the data;
// "tcp://HOST:PORT" is a raw socket that carries the data only.
//
// Connecting never blocks for ever: a non-blocking connect waits at most
// kNetConnectTimeoutUs, and the failure names its cause. A connection that ends while
// the port is in use is a failed device, as an unplugged adapter is.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/fdio.h"
#include "platform/process.h"
#include "platform/serial/port.h"
#include "platform/serial/backend.h"

namespace platform {
namespace serialdetail {
namespace {

bool IsRfc2217(const SerialPort& p) { return p.net == SerialPort::Net::kRfc2217; }

// "rfc2217://HOST:PORT" or "tcp://HOST:PORT"; HOST may be an IPv6 address in brackets.
bool ParseAddress(const std::string& path, SerialPort::Net& kind, std::string& host,
                  std::string& port) {
  std::string rest;
  if (path.rfind("rfc2217://", 0) == 0) {
    kind = SerialPort::Net::kRfc2217;
    rest = path.substr(10);
  } else if (path.rfind("tcp://", 0) == 0) {
    kind = SerialPort::Net::kRawTcp;
    rest = path.substr(6);
  } else {
    return false;
  }
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return false;
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
  }
  port = rest.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  int n = std::stoi(port);
  return n >= 1 && n <= 65535;
}

std::string ConnectErrorText(int err, const std::string& host, const std::string& port) {
  switch (err) {
    case ECONNREFUSED:
      return "connection refused: nothing listens on port " + port + " of " + host +
             " (is ser2net running there, and on this port?)";
    case ENETUNREACH:
      return "network unreachable: no route to " + host;
    case EHOSTUNREACH:
      return "host " + host + " unreachable";
    case ETIMEDOUT:
      return "no answer from " + host + " within " +
             std::to_string(kNetConnectTimeoutUs / 1000000) +
             " s (host down, or a firewall drops the connection)";
    default:
      return std::string("cannot connect to ") + host + ": " + strerror(err);
  }
}

// A connection on its way, by the path that names it. A port opened without waiting
// (a program looking for a lost port again while its keys stay live) leaves its
// connect here when it does not complete at once; the next open of the same path takes
// it up where the kernel has got to, within the same kNetConnectTimeoutUs. The
// addresses of the last successful look-up are kept too, so that such an open does not
// wait for a name server either (a host that is switched off often has a name that no
// longer answers at once, e.g. one found by multicast DNS).
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0, type = 0, protocol = 0;
};
struct Attempt {
  std::string path;
  std::vector<Address> addresses;  // from the last successful look-up
  int fd = -1;                     // a connect in progress
  size_t next = 0;                 // the address fd tries
  int64_t deadlineUs = 0;
  int lastErr = ECONNREFUSED;
};
std::vector<Attempt> g_attempts;

Attempt& AttemptFor(const std::string& path) {
  for (Attempt& a : g_attempts)
    if (a.path == path) return a;
  g_attempts.emplace_back();
  g_attempts.back().path = path;
  return g_attempts.back();
}

// Looks `host` up into a.addresses. False with `why`.
bool LookUp(Attempt& a, const std::string& host, const std::string& port, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    if (rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA)
      why = "unknown host " + host;
    else if (rc == EAI_AGAIN)
      why = "the name " + host + " cannot be looked up now (no name server answers)";
    else
      why = "cannot look up " + host + ": " + gai_strerror(rc);
    return false;
  }
  a.addresses.clear();
  for (addrinfo* i = list; i; i = i->ai_next) {
    if (i->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address ad;
    memcpy(&ad.addr, i->ai_addr, i->ai_addrlen);
    ad.len = i->ai_addrlen;
    ad.family = i->ai_family;
    ad.type = i->ai_socktype;
    ad.protocol = i->ai_protocol;
    a.addresses.push_back(ad);
  }
  freeaddrinfo(list);
  return true;
}

void EndAttempt(Attempt& a) {
  if (a.fd >= 0) close(a.fd);
  a.fd = -1;
  a.next = 0;
}

constexpr int kStillConnecting = -2;

// Connects to the path's host, trying its addresses in turn, all within
// kNetConnectTimeoutUs of the start. With `wait` the call waits for the outcome;
// without it, a connect the kernel has not finished yet stays in g_attempts and the
// call returns kStillConnecting at once. Returns the socket (non-blocking), or -1
// with `why`.
int Connect(const std::string& path, const std::string& host, const std::string& port,
            bool wait, std::string& why) {
  Attempt& a = AttemptFor(path);
  if (a.fd >= 0 && MonotonicNowUs() >= a.deadlineUs) {
    // Left from an open that stopped looking: its time ran out meanwhile.
    EndAttempt(a);
    if (!wait) {
      why = ConnectErrorText(ETIMEDOUT, host, port);
      return -1;
    }
  }
  if (a.fd < 0) {
    // A fresh start. A waiting open looks the name up again; one that may not wait uses
    // what the last look-up found.
    if ((wait || a.addresses.empty()) && !LookUp(a, host, port, why)) return -1;
    a.next = 0;
    a.lastErr = ECONNREFUSED;
    // Real time, also under the virtual clock of tests: the far host does not wait.
    a.deadlineUs = MonotonicNowUs() + kNetConnectTimeoutUs;
  }
  for (;;) {
    if (a.fd < 0) {
      if (a.next >= a.addresses.size()) {
        why = ConnectErrorText(a.lastErr, host, port);
        EndAttempt(a);
        return -1;
      }
      const Address& ad = a.addresses[a.next];
      a.fd = socket(ad.family, ad.type | SOCK_NONBLOCK | SOCK_CLOEXEC, ad.protocol);
      if (a.fd < 0) {
        a.lastErr = errno;
        a.next++;
        continue;
      }
      if (connect(a.fd, reinterpret_cast<const sockaddr*>(&ad.addr), ad.len) != 0 &&
          errno != EINPROGRESS) {
        a.lastErr = errno;
        close(a.fd);
        a.fd = -1;
        a.next++;
        continue;
      }
    }
    int64_t left = a.deadlineUs - MonotonicNowUs();
    if (left <= 0) {
      why = ConnectErrorText(ETIMEDOUT, host, port);
      EndAttempt(a);
      return -1;
    }
    pollfd pf{a.fd, POLLOUT, 0};
    int pr = poll(&pf, 1, wait ? int((left + 999) / 1000) : 0);
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) {
      if (wait) continue;  // the deadline check above ends it
      why = "connecting to " + host + " port " + port + ", no answer yet (up to " +
            std::to_string(kNetConnectTimeoutUs / 1000000) + " s)";
      return kStillConnecting;
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    getsockopt(a.fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
    if (soErr != 0) {
      a.lastErr = soErr;
      close(a.fd);
      a.fd = -1;
      a.next++;
      continue;
    }
    int fd = a.fd;
    a.fd = -1;
    a.next = 0;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a byte goes at once
    return fd;
  }
}

void Notice(SerialPort& p, const std::string& text) { AddNotice(p, text); }

std::string KiB(size_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

// Sends what waits for the far end as far as its socket takes it now, never waiting.
// Bytes that found no room for SerialLimits::stallUs fail the port: a far end that
// takes nothing while its answers wait is as good as gone.
void FlushOut(SerialPort& p) {
  while (!p.netOut.empty() && !p.failed) {
    ssize_t n = send(p.fd, p.netOut.data(), p.netOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p.netOut.erase(0, size_t(n));
      p.netOutSinceUs = MonotonicNowUs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    SetFailed(p, NetIoErrorText(n < 0 ? errno : EPIPE));
    return;
  }
  const SerialLimits& limits = SerialLimitsInForce();
  if (!p.netOut.empty() && !p.failed &&
      MonotonicNowUs() - p.netOutSinceUs >= limits.stallUs)
    SetFailed(p, "the far end takes nothing: " + std::to_string(p.netOut.size()) +
                     " bytes have waited for it " +
                     std::to_string(limits.stallUs / 1000000) +
                     " s; the connection is dropped");
}

// Queues bytes for the far end behind those already waiting and sends what it takes.
void QueueOut(SerialPort& p, const char* data, size_t n) {
  if (n == 0 || p.failed || p.fd < 0) return;
  if (p.netOut.empty()) p.netOutSinceUs = MonotonicNowUs();
  p.netOut.append(data, n);
  FlushOut(p);
}

// Protocol answers never wait: they are queued, and a far end that lets more of them
// pile up than the queue holds is dropped.
void SendRaw(SerialPort& p, const std::string& bytes) {
  QueueOut(p, bytes.data(), bytes.size());
  const size_t limit = SerialLimitsInForce().queueBytes;
  if (!p.failed && p.netOut.size() > limit)
    SetFailed(p, "the far end asks for answers and takes none (more than " + KiB(limit) +
                     " wait for it); the connection is dropped");
}

// Data waits for room as a device's output does, but only while the far end takes
// some of it: after SerialLimits::stallUs without progress the port fails.
bool SendData(SerialPort& p, const char* data, size_t n) {
  QueueOut(p, data, n);
  const size_t limit = SerialLimitsInForce().queueBytes;
  while (!p.failed && p.netOut.size() > limit) {
    const int64_t left =
        p.netOutSinceUs + SerialLimitsInForce().stallUs - MonotonicNowUs();
    pollfd pf{p.fd, POLLOUT, 0};
    int r = poll(&pf, 1, int(std::max<int64_t>(0, (left + 999) / 1000)));
    if (r < 0 && errno != EINTR) {
      SetFailed(p, NetIoErrorText(errno));
      break;
    }
    FlushOut(p);
  }
  return !p.failed;
}

// Bytes the socket holds that were not read yet.
size_t Unread(const SerialPort& p) {
  int n = 0;
  return ioctl(p.fd, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
}

// Counts what came from the far end: the bytes read in the current second and the
// growth of what waits unread (a backlog the program reads out after a busy spell
// shrinks it, so it never counts as a flood). More than
// SerialLimits::floodBytesPerSecond in one second fail the port.
void CountReceived(SerialPort& p, size_t n) {
  const int64_t now = MonotonicNowUs();
  const size_t unread = Unread(p);
  if (now - p.floodStartUs >= 1000000) {
    p.floodStartUs = now;
    p.floodBytes = 0;
    p.floodUnreadAtStart = unread + n;
  }
  p.floodBytes += n;
  const size_t came = p.floodBytes + unread >= p.floodUnreadAtStart
                          ? p.floodBytes + unread - p.floodUnreadAtStart
                          : 0;
  const size_t limit = SerialLimitsInForce().floodBytesPerSecond;
  if (came > limit)
    SetFailed(p, "the far end sends more than " + KiB(limit) +
                     " in a second, far more than any serial line carries; the "
                     "connection is dropped");
}

// Runs received bytes through the protocol: data to the receive buffer, answers back
// to the server, refusals to the notices.
void Process(SerialPort& p, const char* bytes, size_t n) {
  if (!IsRfc2217(p)) {
    p.rx.append(bytes, n);
    return;
  }
  ComOutput out;
  ComReceive(p.com, bytes, n, out);
  p.rx += out.data;
  SendRaw(p, out.reply);
  for (const ComEvent& e : out.events) {
    if (e.kind == ComEvent::kRefused) Notice(p, e.text);
    if (e.kind == ComEvent::kNotify && e.command == kComNotifyModemState)
      p.modemStateKnown = true;
  }
}

// Format and modem lines can travel: an RFC 2217 link the server agreed to (or has
// not answered yet).
bool CanCommand(const SerialPort& p) {
  return IsRfc2217(p) && !(p.com.comPortAnswered && !p.com.us[kTelComPort]);
}

void RawNotice(SerialPort& p, const std::string& what) {
  if (p.net != SerialPort::Net::kRawTcp || p.rawNoticeGiven) return;
  p.rawNoticeGiven = true;
  Notice(p, "a tcp:// link carries the data only: " + what +
                " stay as the far end has them (rfc2217:// can set them)");
}

}  // namespace

std::string NetIoErrorText(int err) {
  switch (err) {
    case ECONNRESET:
    case EPIPE:
      return "the connection was reset (the server stopped or dropped it)";
    case ETIMEDOUT:
      return "the connection timed out (network down?)";
    case ENETUNREACH:
    case EHOSTUNREACH:
      return "the server can no longer be reached (" + std::string(strerror(err)) + ")";
    default:
      return strerror(err);
  }
}

namespace {

// Reads the server's words until `done` holds, the port fails or
// kNetNegotiateTimeoutUs passed.
void WaitOpening(SerialPort& p, const std::function<bool()>& done) {
  const int64_t deadline = MonotonicNowUs() + kNetNegotiateTimeoutUs;
  while (!done() && !p.failed) {
    const int64_t left = deadline - MonotonicNowUs();
    if (left <= 0) break;
    pollfd pf{p.fd, short(POLLIN | (p.netOut.empty() ? 0 : POLLOUT)), 0};
    const int r = poll(&pf, 1, int((left + 999) / 1000));
    if (r < 0 && errno != EINTR) break;
    if (r > 0) NetFill(p);
  }
}

}  // namespace

bool NetOpen(SerialPort& p, const std::string& path, bool wait, std::string& error) {
  std::string name = p.name.empty() ? path : p.name;
  SerialInit(p);
  p.name = name;
  p.device = path;
  SerialPort::Net kind;
  std::string host, port, why;
  if (!ParseAddress(path, kind, host, port)) {
    error = SerialDisplayName(p) +
            ": a network port reads rfc2217://HOST:PORT or tcp://HOST:PORT (port 1 to 65535)";
    SerialInit(p);
    return false;
  }
  int fd = Connect(path, host, port, wait, why);
  if (fd < 0) {
    error = SerialDisplayName(p) + ": " + why;
    SerialInit(p);
    return false;
  }
  p.fd = fd;
  p.ownsFd = true;
  p.net = kind;
  if (kind == SerialPort::Net::kRawTcp) return true;

  std::string opening;
  ComInit(p.com, ComRole::kClient, opening);
  SendRaw(p, opening);
  // Wait (bounded) for the server's word on COM-PORT-OPTION, so that the settings
  // below go to a server that takes them.
  WaitOpening(p, [&p] { return p.com.comPortAnswered; });
  if (!p.failed && !p.com.comPortAnswered)
    Notice(p, "no telnet answer within " + std::to_string(kNetNegotiateTimeoutUs / 1000000) +
                  " s: is this an RFC 2217 port? (a raw TCP port is tcp://" + host + ":" +
                  port + ")");
  // The same start as a local device: 9600 8N1, no flow control. The port is handed
  // out once the server confirmed that format, so the first byte goes to a device that
  // runs it and no answer to the opening is still on its way among the first data.
  if (!p.failed && CanCommand(p)) {
    std::string cmds;
    ComClientCommand(p.com, kComSetBaud, 9600, cmds);
    ComClientCommand(p.com, kComSetDataSize, 8, cmds);
    ComClientCommand(p.com, kComSetParity, kComParityNone, cmds);
    ComClientCommand(p.com, kComSetStopSize, 1, cmds);
    ComClientCommand(p.com, kComSetControl, kComFlowNone, cmds);
    SendRaw(p, cmds);
  }
  if (!p.failed && p.com.comPortAnswered && p.com.us[kTelComPort]) {
    constexpr uint16_t format = (1u << kComSetBaud) | (1u << kComSetDataSize) |
                            (1u << kComSetParity) | (1u << kComSetStopSize);
    WaitOpening(p, [&p] { return (p.com.confirmed & format) == format; });
    if (!p.failed && (p.com.confirmed & format) != format)
      Notice(p, "the server did not confirm the line format within " +
                    std::to_string(kNetNegotiateTimeoutUs / 1000000) +
                    " s; the first bytes may reach its device late or in another format");
  }
  if (p.failed) {
    error = p.error;
    close(fd);
    SerialInit(p);
    return false;
  }
  return true;
}

namespace {

// Reads what the socket holds, at most SerialLimits::fillBytes: true when the look
// took all it may (more is probably waiting).
bool FillBounded(SerialPort& p) {
  if (p.fd < 0 || p.failed) return false;
  CompactRx(p);
  FlushOut(p);
  // One look reads a bounded amount; what comes faster waits in the socket.
  size_t room = SerialLimitsInForce().fillBytes;
  size_t read = 0;
  while (room > 0 && !p.failed) {
    char buf[4096];
    ssize_t n = recv(p.fd, buf, std::min(sizeof buf, room), MSG_DONTWAIT);
    if (n > 0) {
      // Acknowledge at once rather than after the kernel's delayed-ACK wait: a server
      // that batches small writes until its last one is acknowledged (ser2net does,
      // Nagle's rule) would otherwise hold a board's answer back for some 40 ms
      // behind its answer to a setting, past the tools' wait for it.
      int one = 1;
      setsockopt(p.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      room -= size_t(n);
      read += size_t(n);
      Process(p, buf, size_t(n));
      if (p.failed) return false;
      if (size_t(n) < sizeof buf) break;
      continue;
    }
    if (n == 0) {
      SetFailed(p, "the connection was closed by the other side (server stopped?)");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    SetFailed(p, NetIoErrorText(errno));
    return false;
  }
  if (read > 0) CountReceived(p, read);
  return room == 0 && !p.failed;
}

}  // namespace

void NetFill(SerialPort& p) { FillBounded(p); }

bool NetWrite(SerialPort& p, const char* data, size_t n) {
  if (p.fd < 0 || p.failed) return false;
  if (!IsRfc2217(p)) return SendData(p, data, n);
  std::string escaped;
  ComEscapeData(data, n, escaped);
  return SendData(p, escaped.data(), escaped.size());
}

SerialWake NetWait(SerialPort& p, int extraFd, int64_t timeoutUs) {
  const int64_t start = NowUs();
  const int64_t deadline = timeoutUs < 0 ? INT64_MAX : start + timeoutUs;
  for (;;) {
    // Bytes waiting for the far end: wake when it takes them, and in time to drop a
    // far end that takes nothing.
    const bool sending = !p.netOut.empty();
    pollfd pf[2] = {{p.fd, short(POLLIN | (sending ? POLLOUT : 0)), 0}, {extraFd, POLLIN, 0}};
    int64_t left = -1;
    if (timeoutUs >= 0) {
      left = ClockIsVirtual() ? timeoutUs : deadline - NowUs();
      if (left < 0) left = 0;
    }
    if (sending) {
      const int64_t stall =
          std::max<int64_t>(0, p.netOutSinceUs + SerialLimitsInForce().stallUs - MonotonicNowUs());
      if (left < 0 || stall < left) left = stall;
    }
    timespec ts{};
    int r = ppoll(pf, extraFd >= 0 ? 2 : 1, PollTimeout(left, ts), nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetFailed(p, NetIoErrorText(errno));
      return SerialWake::kFailed;
    }
    FlushOut(p);
    if (r > 0 && (pf[0].revents & ~POLLOUT)) {
      const bool full = FillBounded(p);
      if (HasBuffered(p)) return SerialWake::kData;
      if (p.failed) return SerialWake::kFailed;
      // A look that read all it may and brought no data (a far end sending nothing
      // but protocol) hands the time back to the program's loop, so that it cannot
      // keep the program from its keys; a protocol answer among quiet waits does not.
      if (full) return SerialWake::kTimeout;
    }
    if (p.failed) return SerialWake::kFailed;
    if (extraFd >= 0 && r > 0 && pf[1].revents) return SerialWake::kExtra;
    if (ClockIsVirtual() && !sending) return SerialWake::kTimeout;
    if (timeoutUs >= 0 && NowUs() >= deadline) return SerialWake::kTimeout;
  }
}

void NetApplyFormat(SerialPort& p, const SerialSettings& s) {
  if (p.fd < 0 || p.failed) return;
  RawNotice(p, "the line format (" + SettingsText(s) + ") and the modem lines");
  if (!CanCommand(p)) return;
  std::string cmds;
  if (s.baud > 0) ComClientCommand(p.com, kComSetBaud, uint32_t(s.baud), cmds);
  ComClientCommand(p.com, kComSetDataSize, uint32_t(s.dataBits), cmds);
  ComClientCommand(p.com, kComSetParity, ComParityValue(s.parity), cmds);
  ComClientCommand(p.com, kComSetStopSize, uint32_t(s.stopBits), cmds);
  SendRaw(p, cmds);
}

void NetApplyModemLines(SerialPort& p, bool dtr, bool rts) {
  if (p.fd < 0 || p.failed) return;
  RawNotice(p, "the modem lines (DTR/RTS) and the line format");
  if (!CanCommand(p)) return;
  std::string cmds;
  ComClientCommand(p.com, kComSetControl, dtr ? kComDtrOn : kComDtrOff, cmds);
  ComClientCommand(p.com, kComSetControl, rts ? kComRtsOn : kComRtsOff, cmds);
  SendRaw(p, cmds);
}

uint8_t NetModemStatus(SerialPort& p) {
  NetFill(p);  // notifications come in the data stream
  if (p.failed || !p.modemStateKnown) return kMsrCts | kMsrDsr | kMsrDcd;
  return uint8_t(p.com.modemState & 0xF0);
}

void NetFlushInput(SerialPort& p) {
  NetFill(p);
  p.rx.clear();
  p.rxPos = 0;
  if (p.failed || !CanCommand(p)) return;
  std::string cmd;
  ComClientCommand(p.com, kComPurgeData, kComPurgeReceive, cmd);
  SendRaw(p, cmd);
}

bool NetReadBackSettings(SerialPort& p, SerialSettings& s, std::string& error) {
  if (p.fd < 0) {
    error = SerialDisplayName(p) + ": not open";
    return false;
  }
  if (!IsRfc2217(p)) {
    error = SerialDisplayName(p) + ": a tcp:// link has no line format to read back";
    return false;
  }
  NetFill(p);
  const uint16_t all = (1u << kComSetBaud) | (1u << kComSetDataSize) |
                       (1u << kComSetParity) | (1u << kComSetStopSize);
  if ((p.com.confirmed & all) != all) {
    error = SerialDisplayName(p) + ": the server has not confirmed the line format";
    return false;
  }
  s.baud = int(p.com.baud);
  s.dataBits = p.com.dataSize;
  s.parity = ComParityLetter(p.com.parity);
  s.stopBits = p.com.stopSize == 2 ? 2 : 1;
  return true;
}

}  // namespace serialdetail
}  // namespace platform
