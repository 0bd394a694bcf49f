// Network serial ports over loopback: the rfc2217:// and tcp:// back ends against a
// server built on platform/serial/listener (the one boardsim uses) or on a plain socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serial/port.h"
#include "platform/process.h"
#include "platform/serial/backend.h"
#include "platform/serial/listener.h"
#include "tests/serial/hex.h"

using namespace platform;

namespace {

// An RFC 2217 server in a thread. It writes what it sees as lines ("baud 9600",
// "control DTR on", "data 41 FF") and answers each data byte with `answer(byte)`.
struct TestServer {
  ComListener listener;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> dropNow{false};
  std::mutex lock;
  std::string seen;
  std::function<std::string(uint8_t)> answer = [](uint8_t) { return std::string(); };

  TestServer() {
    std::string error;
    EXPECT_TRUE(ComListen(listener, "0", error)) << error;
  }
  ~TestServer() {
    stop = true;
    if (thread.joinable()) thread.join();
    ComListenerClose(listener);
  }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(listener.port); }
  void Start() { thread = std::thread([this] { Run(); }); }
  std::string Seen() {
    std::lock_guard<std::mutex> g(lock);
    return seen;
  }
  // Waits (bounded) until `text` was seen.
  bool WaitSeen(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Seen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> g(lock);
    seen += line + "\n";
  }
  void Run() {
    ComServerConn conn;
    bool connected = false;
    while (!stop) {
      pollfd pf{connected ? conn.fd : listener.fd, POLLIN, 0};
      if (poll(&pf, 1, 10) <= 0) {
        if (connected && dropNow) {
          ComServerClose(conn);
          connected = false;
        }
        continue;
      }
      std::string error;
      if (!connected) {
        connected = ComAccept(listener, conn, error);
        continue;
      }
      std::string data;
      std::vector<ComEvent> events;
      bool alive = ComServerRead(conn, data, events, error);
      size_t done = 0;
      auto dataUpTo = [&](size_t at) {
        if (at <= done) return;
        Add("data " + Hex(data.substr(done, at - done)));
        done = at;
      };
      for (const ComEvent& e : events) {
        dataUpTo(e.at);
        if (e.kind == ComEvent::kCommand)
          Add(ComCommandName(e.command) + " " + ComValueText(e.command, e.value));
      }
      dataUpTo(data.size());
      std::string reply;
      for (char c : data) reply += answer(uint8_t(c));
      if (!reply.empty()) ComServerSend(conn, reply);
      if (!alive) {
        ComServerClose(conn);
        connected = false;
      }
    }
    if (connected) ComServerClose(conn);
  }
};

std::string ReadFor(SerialPort& p, size_t want) {
  std::string got;
  for (int i = 0; i < 100 && got.size() < want; ++i) {
    SerialWait(p, -1, 20000);
    SerialReadAvailable(p, got);
  }
  return got;
}

TEST(NetPort, FormatModemLinesAndDataReachTheServerInTheirOrder) {
  TestServer server;
  server.answer = [](uint8_t b) { return std::string(1, char(b + 1)); };
  server.Start();
  SerialPort port;
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, server.Url(), error)) << error;
  // As velko's method 1 does it: 9600 8N2, both lines, then DTR only and the bytes.
  UartOut(port, kUartLineControl, kLcrDivisorAccess);
  UartOut(port, kUartData, 12);
  UartOut(port, kUartInterrupt, 0);
  UartOut(port, kUartLineControl, 0x07);
  UartOut(port, kUartModemControl, kMcrDtr | kMcrRts);
  UartOut(port, kUartModemControl, kMcrDtr);
  UartOut(port, kUartData, 0x41);
  UartOut(port, kUartData, 0xFF);  // the telnet escape byte as data
  UartOut(port, kUartModemControl, 0);
  UartOut(port, kUartLineControl, 0x2B);  // mark parity for the byte terminal
  ASSERT_TRUE(server.WaitSeen("SET-PARITY mark")) << server.Seen();
  std::string seen = server.Seen();
  // Everything after the opening 9600 8N1 and no flow control.
  size_t from = seen.find("SET-STOPSIZE 2 stop bits");
  ASSERT_NE(from, std::string::npos) << seen;
  std::string tail = seen.substr(from);
  // The data lines may be split by the network; join them for the check.
  std::string joined;
  for (size_t pos = 0; pos < tail.size();) {
    size_t end = tail.find('\n', pos);
    std::string line = tail.substr(pos, end - pos);
    if (line.rfind("data ", 0) == 0 && joined.size() > 5 &&
        joined.compare(joined.rfind('\n', joined.size() - 2) + 1, 5, "data ") == 0) {
      joined.pop_back();
      joined += " " + line.substr(5) + "\n";
    } else {
      joined += line + "\n";
    }
    pos = end + 1;
  }
  EXPECT_EQ(joined,
            "SET-STOPSIZE 2 stop bits\n"
            "SET-CONTROL DTR on\nSET-CONTROL RTS on\n"
            "SET-CONTROL DTR on\nSET-CONTROL RTS off\n"
            "data 41 FF\n"
            "SET-CONTROL DTR off\nSET-CONTROL RTS off\n"
            "SET-BAUDRATE 9600\nSET-DATASIZE 8 data bits\nSET-PARITY mark\n"
            "SET-STOPSIZE 1 stop bit\n");
  // The answers, 42 and 00 (FF + 1), come back with the escape undone.
  EXPECT_EQ(Hex(ReadFor(port, 2)), "42 00");
  SerialSettings s;
  EXPECT_TRUE(SerialReadBackSettings(port, s, error)) << error;
  EXPECT_EQ(SettingsText(s), "9600 8M1");
  EXPECT_EQ(SerialTakeNotice(port), "");
  SerialClose(port);
}

// The limits of a network port, made small: a far end that reads nothing while data
// waits fails the port within the stall time, with its cause, instead of holding the
// program; notices that pile up untaken stay within their count.
TEST(NetPort, AFarEndThatTakesNothingFailsThePortWithinTheStallTime) {
  struct Restore {
    SerialLimits kept = SerialLimitsInForce();
    ~Restore() { SerialLimitsInForce() = kept; }
  } restore;
  SerialLimits& limits = SerialLimitsInForce();
  limits.stallUs = 300000;
  limits.queueBytes = 4096;
  // A listener whose one connection is taken and never read.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof sa;
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  SerialPort port;
  port.name = "COM2";
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, url, error)) << error;
  const int held = accept(listener, nullptr, nullptr);
  ASSERT_GE(held, 0);
  const std::string block(65536, 'x');
  const int64_t start = MonotonicNowUs();
  bool failed = false;
  for (int i = 0; i < 1000 && !failed; ++i) failed = !SerialWrite(port, block);
  const int64_t tookUs = MonotonicNowUs() - start;
  EXPECT_TRUE(failed);
  EXPECT_LT(tookUs, 3000000) << "a write waited past the stall time";
  EXPECT_NE(SerialTakeError(port).find("COM2 (" + url + "): the far end takes nothing"),
            std::string::npos);
  SerialClose(port);
  close(held);
  close(listener);
}

TEST(NetPort, NoticesAreToldOnceAndStayWithinTheirCount) {
  SerialPort port;
  port.name = "COM2";
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 100; ++i)
      serialdetail::AddNotice(port, "notice " + std::to_string(i));
  std::vector<std::string> taken;
  for (std::string n = SerialTakeNotice(port); !n.empty(); n = SerialTakeNotice(port))
    taken.push_back(n);
  ASSERT_EQ(taken.size(), SerialLimitsInForce().noticeCount + 1);
  EXPECT_EQ(taken.front(), "COM2: notice 0");
  EXPECT_EQ(taken.back(), "COM2: more notices about the link than can be told; the rest are left out");
  // Told ones are not told again.
  serialdetail::AddNotice(port, "notice 3");
  EXPECT_EQ(SerialTakeNotice(port), "");
}

TEST(NetPort, FlushingInputPurgesTheServersBuffer) {
  TestServer server;
  server.Start();
  SerialPort port;
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, server.Url(), error)) << error;
  SerialFlushInput(port);
  EXPECT_TRUE(server.WaitSeen("PURGE-DATA received data")) << server.Seen();
  SerialClose(port);
}

TEST(NetPort, ADroppedConnectionIsAFailedDeviceWithItsCause) {
  TestServer server;
  server.Start();
  SerialPort port;
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, server.Url(), error)) << error;
  port.name = "COM2";
  server.dropNow = true;
  SerialWake w = SerialWake::kTimeout;
  for (int i = 0; i < 200 && w != SerialWake::kFailed; ++i) w = SerialWait(port, -1, 20000);
  EXPECT_EQ(w, SerialWake::kFailed);
  EXPECT_TRUE(SerialPortFailed(port));
  std::string e = SerialTakeError(port);
  EXPECT_NE(e.find("COM2 (" + server.Url() + "): the connection was closed"), std::string::npos)
      << e;
  EXPECT_FALSE(SerialWrite(port, "x"));
  SerialClose(port);
}

// A port that is bound and closed again: nothing listens there.
int FreePort() {
  ComListener l;
  std::string error;
  EXPECT_TRUE(ComListen(l, "0", error));
  int port = l.port;
  ComListenerClose(l);
  return port;
}

TEST(NetPort, OpeningFailuresNameTheCause) {
  std::string closed = std::to_string(FreePort());
  struct Row { std::string path; std::string cause; };
  const Row rows[] = {
      {"rfc2217://127.0.0.1:" + closed, "connection refused: nothing listens on port " + closed},
      {"tcp://127.0.0.1:" + closed, "connection refused"},
      {"rfc2217://127.0.0.1", "a network port reads rfc2217://HOST:PORT"},
      {"rfc2217://:4000", "a network port reads"},
      {"rfc2217://127.0.0.1:99999", "a network port reads"},
      {"tcp://127.0.0.1:40x", "a network port reads"},
      {"rfc2217://no-such-host.invalid:4000", "no-such-host.invalid"},
  };
  for (const Row& r : rows) {
    SerialPort port;
    port.name = "COM3";
    std::string error;
    EXPECT_FALSE(SerialOpenPath(port, r.path, error)) << r.path;
    EXPECT_EQ(error.rfind("COM3 (" + r.path + "): ", 0), 0u) << error;
    EXPECT_NE(error.find(r.cause), std::string::npos) << r.path << ": " << error;
    EXPECT_FALSE(SerialIsOpen(port));
  }
}

// A plain socket server for the raw and the refusing cases: it sends `greeting` to
// each client and keeps what comes.
struct PlainServer {
  int fd = -1, port = 0;
  std::string greeting;
  std::string got;
  std::thread thread;
  PlainServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  void Start(size_t want) {
    thread = std::thread([this, want] {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, 3000) <= 0) return;
      int c = accept(fd, nullptr, nullptr);
      if (!greeting.empty()) (void)!write(c, greeting.data(), greeting.size());
      char buf[256];
      for (int i = 0; i < 300 && got.size() < want; ++i) {
        pollfd cp{c, POLLIN, 0};
        if (poll(&cp, 1, 10) <= 0) continue;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
      (void)!write(c, "\xFF\x01", 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      close(c);
    });
  }
  ~PlainServer() {
    if (thread.joinable()) thread.join();
    close(fd);
  }
};

TEST(NetPort, ARawTcpLinkCarriesBytesAsTheyAreAndSaysOnceThatFormatsStayBehind) {
  PlainServer server;
  server.Start(3);
  SerialPort port;
  port.name = "COM2";
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, "tcp://127.0.0.1:" + std::to_string(server.port), error))
      << error;
  UartOut(port, kUartLineControl, 0x07);
  UartOut(port, kUartModemControl, kMcrDtr);
  UartOut(port, kUartLineControl, 0x2B);
  std::string notice = SerialTakeNotice(port);
  EXPECT_NE(notice.find("COM2 (tcp://127.0.0.1:"), std::string::npos) << notice;
  EXPECT_NE(notice.find("carries the data only"), std::string::npos) << notice;
  EXPECT_EQ(SerialTakeNotice(port), "") << "said once";
  ASSERT_TRUE(SerialWrite(port, std::string("A\xFF" "B", 3)));
  EXPECT_EQ(Hex(ReadFor(port, 2)), "FF 01");
  SerialClose(port);
  server.thread.join();
  EXPECT_EQ(Hex(server.got), "41 FF 42");
}

TEST(NetPort, AServerThatRefusesComPortOptionIsReportedInWords) {
  PlainServer server;
  // DONT COM-PORT-OPTION, WONT BINARY: a telnet server that is no serial port server.
  server.greeting = std::string("\xFF\xFE\x2C\xFF\xFC\x00", 6);
  server.Start(15);
  SerialPort port;
  port.name = "COM2";
  std::string error;
  ASSERT_TRUE(
      SerialOpenPath(port, "rfc2217://127.0.0.1:" + std::to_string(server.port), error))
      << error;
  std::string notices;
  for (std::string n = SerialTakeNotice(port); !n.empty(); n = SerialTakeNotice(port))
    notices += n + "\n";
  EXPECT_NE(notices.find("does not take COM-PORT-OPTION"), std::string::npos) << notices;
  EXPECT_NE(notices.find("BINARY"), std::string::npos) << notices;
  // No settings are sent to a server that refused them.
  UartOut(port, kUartLineControl, 0x07);
  SerialClose(port);
  server.thread.join();
  EXPECT_EQ(server.got.find("\xFF\xFA"), std::string::npos) << Hex(server.got);
}

}  // namespace

namespace {

TEST(NetPort, ASilentServerIsNamedAsProbablyNotAnRfc2217PortAfterTwoSeconds) {
  PlainServer server;  // a raw TCP port: it never says a telnet word (for 3 s)
  server.Start(100000);
  SerialPort port;
  port.name = "COM2";
  std::string error;
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.port);
  ASSERT_TRUE(SerialOpenPath(port, url, error)) << error;
  std::string notice = SerialTakeNotice(port);
  EXPECT_NE(notice.find("no telnet answer within 2 s"), std::string::npos) << notice;
  EXPECT_NE(notice.find("tcp://127.0.0.1:" + std::to_string(server.port)), std::string::npos)
      << notice;
  SerialClose(port);
}

}  // namespace

namespace {

// A listener whose queue nobody takes from is full: the kernel drops further
// connection requests unanswered, as a host that is switched off never answers them.
struct SilentHost {
  int fd = -1, port = 0;
  std::vector<int> queued;
  SilentHost() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(fd, 0), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    // Fill the queue: connect until one request goes unanswered.
    for (int i = 0; i < 16; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)!connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      pollfd pf{c, POLLOUT, 0};
      if (poll(&pf, 1, 200) == 0) {
        close(c);
        full = true;
        break;
      }
      queued.push_back(c);
    }
  }
  // Takes the queued connections (and whatever came since), so the next request is
  // answered; returns how many came.
  int MakeRoom() {
    int taken = 0;
    for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; ++taken) accepted.push_back(c);
    return taken;
  }
  ~SilentHost() {
    for (int c : queued) close(c);
    for (int c : accepted) close(c);
    close(fd);
  }
  bool full = false;
  std::vector<int> accepted;
};

// Looking for a lost port again must leave the program's keys live: a host that does
// not answer costs the call nothing, the same connection attempt is taken up by the
// next call, and it becomes the port once the host answers.
TEST(NetPort, AReopenLeavesAConnectionThatIsNotMadeAtOnceToTheNextCall) {
  SilentHost host;
  ASSERT_TRUE(host.full) << "the kernel answered every connection request";
  const std::string url = "tcp://127.0.0.1:" + std::to_string(host.port);
  SerialPort port;
  for (int call = 0; call < 3; ++call) {
    port.name = "COM2";
    std::string error;
    EXPECT_FALSE(SerialReopenPath(port, url, error));
    EXPECT_EQ(error, "COM2 (" + url + "): connecting to 127.0.0.1 port " +
                         std::to_string(host.port) + ", no answer yet (up to 5 s)");
    EXPECT_FALSE(SerialIsOpen(port));
  }
  const int queuedBefore = host.MakeRoom();
  // The kernel asks again about a second after its first request; until then the
  // calls go on saying "no answer yet".
  bool open = false;
  std::string error;
  for (int i = 0; i < 400 && !open; ++i) {
    port.name = "COM2";
    open = SerialReopenPath(port, url, error);
    if (!open) {
      ASSERT_NE(error.find("no answer yet"), std::string::npos) << error;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(open) << error;
  ASSERT_TRUE(SerialWrite(port, "hi"));
  // One connection came of all those calls, and it carries the data.
  int taken = 0;
  for (int i = 0; i < 300 && taken == 0; ++i) {
    taken = host.MakeRoom();
    if (taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(taken, 1);
  ASSERT_FALSE(host.accepted.empty());
  char buf[8] = {};
  pollfd pf{host.accepted.back(), POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 3000), 1);
  EXPECT_EQ(read(host.accepted.back(), buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf), "hi");
  EXPECT_GE(queuedBefore, 1);
  SerialClose(port);
}

// A refused connection is no reason to wait either way: a reopen says so at once, and
// a plain open after it starts afresh.
TEST(NetPort, AReopenOfARefusingHostNamesTheCause) {
  const std::string closed = std::to_string(FreePort());
  const std::string url = "rfc2217://127.0.0.1:" + closed;
  SerialPort port;
  port.name = "COM2";
  std::string error;
  EXPECT_FALSE(SerialReopenPath(port, url, error));
  EXPECT_NE(error.find("connection refused: nothing listens on port " + closed),
            std::string::npos)
      << error;
  TestServer server;
  server.Start();
  port.name = "COM2";
  ASSERT_TRUE(SerialReopenPath(port, server.Url(), error)) << error;
  EXPECT_TRUE(server.WaitSeen("SET-BAUDRATE 9600")) << server.Seen();
  SerialClose(port);
}

}  // namespace
