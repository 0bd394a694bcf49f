// Output and idle cost of the terminal back end, measured over a pseudo-terminal:
// bytes written for a full repaint, for opening and closing a 40x10 window and for one
// changed cell, and the processor time used while waiting 10 s for a key.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "bench/support/ptyreader.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"
#include "tuikit/windows.h"

namespace {

// A pseudo-terminal whose output is read away by a thread, with the back end on it.
struct PtySession {
  // The reader sleeps in poll, so it adds next to nothing to the measured idle cost.
  benchsupport::PtyReader pty{false, 200};

  explicit PtySession(const char* term) {
    setenv("TERM", term, 1);
    platform::InitScreen();
    platform::InitConsole();
    platform::InitKeyboard();
    platform::TerminalOptions o;
    o.inFd = pty.slave;
    o.outFd = pty.slave;
    std::string error;
    if (!platform::StartTerminal(o, error)) std::abort();
    tuikit::InitWindows();
    platform::PresentScreen();
  }
  ~PtySession() {
    tuikit::CloseAllWindows();
    platform::StopTerminal();
  }
};

void FillDesktop(uint8_t attrBase) {
  uint8_t* c = platform::ScreenCells();
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    c[i] = uint8_t('A' + (i / 2) % 26);
    c[i + 1] = uint8_t(attrBase + (i / 160) % 7);
  }
}

void BM_FullRepaint(benchmark::State& state, const char* term) {
  PtySession s(term);
  long long bytes = 0;
  int n = 0;
  for (auto _ : state) {
    FillDesktop(uint8_t(0x10 * (1 + n % 2)));  // every cell changes
    long long before = platform::TerminalBytesWritten();
    platform::PresentScreen();
    bytes += platform::TerminalBytesWritten() - before;
    ++n;
  }
  state.counters["bytes_per_present"] = double(bytes) / n;
}

// The same with the PC desktop of shade characters (three bytes each in UTF-8) in
// alternating colours.
void BM_FullRepaintShade(benchmark::State& state, const char* term) {
  PtySession s(term);
  long long bytes = 0;
  int n = 0;
  for (auto _ : state) {
    uint8_t* c = platform::ScreenCells();
    for (int i = 0; i < platform::kScreenBytes; i += 2) {
      c[i] = 0xB0;
      c[i + 1] = n % 2 ? 0x17 : 0x1F;
    }
    long long before = platform::TerminalBytesWritten();
    platform::PresentScreen();
    bytes += platform::TerminalBytesWritten() - before;
    ++n;
  }
  state.counters["bytes_per_present"] = double(bytes) / n;
}

void BM_OpenClose40x10(benchmark::State& state, const char* term) {
  PtySession s(term);
  FillDesktop(0x10);
  platform::PresentScreen();
  long long openBytes = 0, closeBytes = 0;
  int n = 0;
  for (auto _ : state) {
    long long b0 = platform::TerminalBytesWritten();
    tuikit::OpenTitledWindow(20, 8, 59, 17, " Fenster ");
    platform::PresentScreen();
    long long b1 = platform::TerminalBytesWritten();
    tuikit::CloseWindow();
    platform::PresentScreen();
    long long b2 = platform::TerminalBytesWritten();
    openBytes += b1 - b0;
    closeBytes += b2 - b1;
    ++n;
  }
  state.counters["bytes_open"] = double(openBytes) / n;
  state.counters["bytes_close"] = double(closeBytes) / n;
}

void BM_OneChangedCell(benchmark::State& state, const char* term) {
  PtySession s(term);
  FillDesktop(0x10);
  platform::PresentScreen();
  long long bytes = 0;
  int n = 0;
  for (auto _ : state) {
    platform::PutCell(40, 12, uint8_t('0' + n % 10), 0x1E);
    long long before = platform::TerminalBytesWritten();
    platform::PresentScreen();
    bytes += platform::TerminalBytesWritten() - before;
    ++n;
  }
  state.counters["bytes_per_present"] = double(bytes) / n;
}

// Processor time of the whole process (user and system, all threads, the bench's own
// output reader included), in seconds; and of the calling thread alone.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Processor time of the whole process (both threads) over a 10 s wait with no key.
void BM_WaitForKey10s(benchmark::State& state) {
  PtySession s("tmux-256color");
  double cpu = 0, own = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds(), t0 = ThreadCpuSeconds();
    platform::KeyWait(10000000);
    cpu += CpuSeconds() - c0;
    own += ThreadCpuSeconds() - t0;
  }
  state.counters["cpu_seconds_waiting_thread"] = own / double(state.iterations());
  state.counters["cpu_seconds_per_10s_wait"] = cpu / double(state.iterations());
}

BENCHMARK_CAPTURE(BM_FullRepaint, tmux_256color, "tmux-256color");
BENCHMARK_CAPTURE(BM_FullRepaint, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_FullRepaint, screen, "screen");
BENCHMARK_CAPTURE(BM_FullRepaintShade, tmux_256color, "tmux-256color");
BENCHMARK_CAPTURE(BM_FullRepaintShade, screen, "screen");
BENCHMARK_CAPTURE(BM_OpenClose40x10, tmux_256color, "tmux-256color");
BENCHMARK_CAPTURE(BM_OpenClose40x10, screen, "screen");
BENCHMARK_CAPTURE(BM_OneChangedCell, tmux_256color, "tmux-256color");
BENCHMARK_CAPTURE(BM_OneChangedCell, screen, "screen");
BENCHMARK(BM_WaitForKey10s)->Iterations(1)->Unit(benchmark::kSecond);

// The same wait with a tick hook installed, as velko runs it (the mouse adapter).
void NoTick() {}
void BM_WaitForKey10sWithTickHook(benchmark::State& state) {
  PtySession s("tmux-256color");
  platform::SetTickHook(NoTick);
  double cpu = 0, own = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds(), t0 = ThreadCpuSeconds();
    platform::KeyWait(10000000);
    cpu += CpuSeconds() - c0;
    own += ThreadCpuSeconds() - t0;
  }
  state.counters["cpu_seconds_waiting_thread"] = own / double(state.iterations());
  platform::SetTickHook(nullptr);
  state.counters["cpu_seconds_per_10s_wait"] = cpu / double(state.iterations());
}
BENCHMARK(BM_WaitForKey10sWithTickHook)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
