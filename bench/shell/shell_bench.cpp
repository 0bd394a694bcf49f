// velko's figures over pseudo-terminals: terminal bytes for one move of the bar
// highlight, the byte pacing of the stream download (method 1) measured at the far end,
// and the cost of one mouse tick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ptyreader.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/process.h"
#include "platform/terminal/screen.h"
#include "platform/serial/port.h"
#include "platform/serial/listener.h"
#include "platform/terminal/terminal.h"
#include "shell/download.h"
#include "shell/mouse.h"
#include "shell/serialport.h"
#include "shell/shell.h"
#include "tuikit/keys.h"
#include "tuikit/menus.h"
#include "tuikit/windows.h"

namespace {

// The far end of each pseudo-terminal below is read by a thread that notes when each
// byte came (a PtyReader with noteTimes), looking for its stop every 100 ms.
constexpr int kFarEndPollMs = 100;

// Bytes the terminal back end writes for one move of the bar highlight. A run with Right
// then Enter moves the highlight to Edit, and the redraw for the next run moves it back
// to File: two moves. A run with Enter alone and the same redraw moves nothing; the
// difference, halved, is one move.
void BM_BarMoveBytes(benchmark::State& state, const char* term) {
  benchsupport::PtyReader pty(true, kFarEndPollMs);
  setenv("TERM", term, 1);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  platform::TerminalOptions o;
  o.inFd = pty.slave;
  o.outFd = pty.slave;
  std::string error;
  if (!platform::StartTerminal(o, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tuikit::InitWindows();
  tuikit::InitKeys();
  tuikit::WindowStyle style;
  style.textAttr = 0x30;
  style.frameAttr = 0x3E;
  tuikit::OpenStyledWindow(1, 1, 80, 3, style);
  const tuikit::MenuColours colours = {0x17, 0x70, 1};
  auto run = [&](const char* keys) {
    ssize_t ignored = write(pty.master, keys, std::char_traits<char>::length(keys));
    (void)ignored;
    uint16_t sel = 1;
    long long before = platform::TerminalBytesWritten();
    tuikit::MenuSelectWith(1, 1, 11, 7, 11, shell::kMainTitles, 7, sel, false, colours);
    // Back to File for the next run.
    uint16_t first = 1;
    tuikit::MenuSelectWith(1, 1, 11, 7, 11, shell::kMainTitles, 7, first, true, colours);
    platform::PresentScreen();
    return platform::TerminalBytesWritten() - before;
  };
  long long moves = 0, plain = 0;
  for (auto _ : state) {
    moves += run("\x1b[C\r");
    plain += run("\r");
  }
  state.counters["bytes_per_move"] =
      static_cast<double>(moves - plain) / 2.0 / static_cast<double>(state.iterations());
  tuikit::CloseAllWindows();
  platform::StopTerminal();
}
BENCHMARK_CAPTURE(BM_BarMoveBytes, tmux_256color, "tmux-256color")->Iterations(20);
BENCHMARK_CAPTURE(BM_BarMoveBytes, xterm_256color, "xterm-256color")->Iterations(20);

// Method 1 over a pty: |interval - 40 ms| between bytes as the far end sees them.
// The distance of each interval between two arrivals from method 1's 40 ms pause.
void AddDeviations(const std::vector<int64_t>& times, std::vector<int64_t>& deviations) {
  for (size_t i = 1; i < times.size(); ++i) {
    int64_t d = times[i] - times[i - 1] - 40000;
    deviations.push_back(d < 0 ? -d : d);
  }
}

void ReportDeviations(benchmark::State& state, std::vector<int64_t>& deviations, int count) {
  std::sort(deviations.begin(), deviations.end());
  if (deviations.empty()) return;
  auto at = [&](double q) {
    size_t i = static_cast<size_t>(q * static_cast<double>(deviations.size() - 1));
    return static_cast<double>(deviations[i]) / 1000.0;
  };
  state.counters["bytes"] = count;
  state.counters["median_dev_ms"] = at(0.5);
  state.counters["p99_dev_ms"] = at(0.99);
  state.counters["max_dev_ms"] = at(1.0);
}

// velko's state as at its start, with the screen, console and keyboard set up.
shell::SerialPortState& FreshVelko() {
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  tuikit::InitWindows();
  shell::InitShellState(shell::Shell());
  shell::SerialPortState& p = shell::Port();
  shell::InitSerialPortState(p);
  return p;
}

// Downloads an image of `count` bytes with method 1 through the open port, then closes it.
void DownloadImage(int count) {
  shell::ShellState& s = shell::Shell();
  shell::SerialPortState& p = shell::Port();
  p.comPort = s.settings.comPort;
  s.compiler.imageEnd = count - 1;
  for (int i = 0; i < count; ++i) s.compiler.image.bytes[i] = static_cast<uint8_t>(i);
  shell::Download(s);
  platform::SerialClose(p.line.port);
}

void BM_StreamPacing(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  platform::UseFineTimers();  // as velko's main does
  std::vector<int64_t> deviations;
  for (auto _ : state) {
    benchsupport::PtyReader pty(true, kFarEndPollMs);
    shell::SerialPortState& p = FreshVelko();
    std::string error;
    if (!platform::SerialOpenFd(p.line.port, pty.slave, "pty", false, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    DownloadImage(count);
    platform::SleepMs(50);
    std::lock_guard<std::mutex> g(pty.lock);
    AddDeviations(pty.times, deviations);
    if (pty.times.size() != static_cast<size_t>(count))
      state.SkipWithError("the far end did not see every byte");
  }
  ReportDeviations(state, deviations, count);
}
BENCHMARK(BM_StreamPacing)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);

// When the first segment waiting on `fd` reached the host (SO_TIMESTAMPNS), in µs of
// the wall clock; -1 when there is none.
int64_t KernelArrivalUs(int fd) {
  char byte;
  char control[CMSG_SPACE(sizeof(timespec))];
  iovec iov{&byte, 1};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT) <= 0) return -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      memcpy(&ts, CMSG_DATA(c), sizeof ts);
      return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
  }
  return -1;
}

// The same download over an RFC 2217 link on loopback: a server thread (the protocol
// side boardsim uses) notes when each data byte arrives.
void BM_StreamPacingRfc2217(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  platform::UseFineTimers();
  std::vector<int64_t> deviations, kernelDeviations;
  for (auto _ : state) {
    benchsupport::PtyReader screen(false, kFarEndPollMs);
    platform::ComListener listener;
    std::string error;
    if (!platform::ComListen(listener, "0", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<int64_t> times, kernelTimes;
    std::thread server([&] {
      platform::ComServerConn conn;
      bool connected = false;
      while (!stop) {
        pollfd pf{connected ? conn.fd : listener.fd, POLLIN, 0};
        if (poll(&pf, 1, kFarEndPollMs) <= 0) continue;
        std::string e;
        if (!connected) {
          connected = platform::ComAccept(listener, conn, e);
          int on = 1;
          if (connected) setsockopt(conn.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
          continue;
        }
        // The kernel's time of arrival of the first segment waiting, before the
        // protocol code reads it: paced bytes come one per segment.
        int64_t arrived = KernelArrivalUs(conn.fd);
        std::string data;
        std::vector<platform::ComEvent> events;
        bool alive = platform::ComServerRead(conn, data, events, e);
        int64_t now = platform::NowUs();
        {
          std::lock_guard<std::mutex> g(lock);
          times.insert(times.end(), data.size(), now);
          if (!data.empty()) kernelTimes.push_back(arrived);
        }
        if (!alive) break;
      }
      platform::ComServerClose(conn);
    });
    shell::SerialPortState& p = FreshVelko();
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(listener.port);
    if (!platform::SerialOpenPath(p.line.port, url, error)) {
      stop = true;
      server.join();
      state.SkipWithError(error.c_str());
      return;
    }
    DownloadImage(count);
    platform::SleepMs(200);
    stop = true;
    server.join();
    platform::ComListenerClose(listener);
    AddDeviations(times, deviations);
    AddDeviations(kernelTimes, kernelDeviations);
    if (times.size() != static_cast<size_t>(count))
      state.SkipWithError("the server did not see every byte");
    if (kernelTimes.size() != static_cast<size_t>(count)) kernelDeviations.clear();
  }
  ReportDeviations(state, deviations, count);
  // The same by the kernel's arrival times: without the server thread's own wake-up.
  if (!kernelDeviations.empty()) {
    std::sort(kernelDeviations.begin(), kernelDeviations.end());
    state.counters["kernel_p99_dev_ms"] =
        static_cast<double>(
            kernelDeviations[static_cast<size_t>(0.99 * double(kernelDeviations.size() - 1))]) /
        1000.0;
  }
}
BENCHMARK(BM_StreamPacingRfc2217)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);

// One mouse tick with motion that produces two keys.
void BM_MouseTick(benchmark::State& state) {
  shell::MouseState m;
  shell::InitMouseState(m);
  long long keys = 0;
  m.push = [&keys](uint8_t, uint8_t) { ++keys; };
  for (auto _ : state) {
    shell::MouseTickWith(m, 45, 0, false, false);
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_MouseTick);

}  // namespace

BENCHMARK_MAIN();
