// The real terminal back end, run over a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <regex>
#include <vector>

#include "fixture.h"
#include "platform/terminal/terminal.h"

namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseRealClock();
    platform::InitScreen();
    platform::InitConsole();
    platform::InitKeyboard();
    platform::InitMouse();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    SetSize(80, 25);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    platform::StopTerminal();
    close(master_);
    close(slave_);
  }
  void SetSize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave_, TIOCSWINSZ, &ws);
  }
  bool Start(bool mouse = false) {
    platform::TerminalOptions o;
    o.inFd = slave_;
    o.outFd = slave_;
    o.mouse = mouse;
    std::string error;
    bool ok = platform::StartTerminal(o, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Everything the program wrote to the terminal since the last call.
  std::string Output() {
    std::string s;
    char buf[4096];
    for (int idle = 0; idle < 3;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        s.append(buf, size_t(n));
        idle = 0;
      } else {
        usleep(2000);
        ++idle;
      }
    }
    return s;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int master_ = -1, slave_ = -1;
};

// A small terminal for the sequences the back end sends under TERM=xterm-256color: cursor
// placing, scroll region, index and reverse index, colours, clearing. It shows what a
// real terminal would show, so a test can compare that with the screen image.
struct VtCell {
  char32_t ch = U' ';
  int fg = -1, bg = -1;  // colour index, -1 = the terminal's default
};

struct Vt {
  VtCell cells[25][80];
  int x = 0, y = 0, top = 0, bottom = 24, fg = -1, bg = -1;
  bool wrapPending = false;
  // Background colour erase (xterm): erased and scrolled-in cells take the background
  // in effect. Without it (tmux's own terminal) they take the terminal's default colours.
  bool bce = true;
  int saved[5] = {0, 0, -1, -1, 0};
  std::string pending;

  VtCell Erased() const { return VtCell{U' ', -1, bce ? bg : -1}; }
  void ScrollUp() {
    for (int r = top; r < bottom; ++r)
      for (int c = 0; c < 80; ++c) cells[r][c] = cells[r + 1][c];
    for (int c = 0; c < 80; ++c) cells[bottom][c] = Erased();
  }
  void ScrollDown() {
    for (int r = bottom; r > top; --r)
      for (int c = 0; c < 80; ++c) cells[r][c] = cells[r - 1][c];
    for (int c = 0; c < 80; ++c) cells[top][c] = Erased();
  }
  void Index() {
    if (y == bottom) {
      ScrollUp();
    } else if (y < 24) {
      ++y;
    }
  }
  void Put(char32_t ch) {
    if (wrapPending) {
      x = 0;
      Index();
      wrapPending = false;
    }
    cells[y][x] = VtCell{ch, fg, bg};
    if (x < 79) {
      ++x;
    } else {
      wrapPending = true;
    }
  }
  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) {
        fg = bg = -1;
      } else if (v >= 30 && v <= 37) {
        fg = v - 30;
      } else if (v >= 90 && v <= 97) {
        fg = v - 90 + 8;
      } else if (v >= 40 && v <= 47) {
        bg = v - 40;
      } else if (v >= 100 && v <= 107) {
        bg = v - 100 + 8;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? fg : bg) = p[i + 2];
        i += 2;
      }
    }
  }
  void Csi(const std::string& params, char final) {
    std::vector<int> p;
    int cur = 0;
    bool any = false;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        cur = cur * 10 + (c - '0');
        any = true;
      } else if (c == ';') {
        p.push_back(any ? cur : 0);
        cur = 0;
        any = false;
      }
    }
    p.push_back(any ? cur : 0);
    if (!params.empty() && (params[0] == '?' || params.back() == ' ')) return;  // modes, shape
    auto at = [&](size_t i, int d) { return i < p.size() && p[i] > 0 ? p[i] : d; };
    wrapPending = false;
    switch (final) {
      case 'H': y = std::min(at(0, 1), 25) - 1; x = std::min(at(1, 1), 80) - 1; break;
      case 'G': x = std::min(at(0, 1), 80) - 1; break;
      case 'd': y = std::min(at(0, 1), 25) - 1; break;
      case 'C': x = std::min(x + at(0, 1), 79); break;
      case 'A': y = std::max(y - at(0, 1), y >= top ? top : 0); break;
      case 'X':
        for (int c = x; c < std::min(80, x + at(0, 1)); ++c) cells[y][c] = Erased();
        break;
      case 'K':
        if (at(0, 0) == 0)
          for (int c = x; c < 80; ++c) cells[y][c] = Erased();
        break;
      case 'r': top = at(0, 1) - 1; bottom = std::min(at(1, 25), 25) - 1; x = y = 0; break;
      case 'm': Sgr(p); break;
      case 'J':
        if (at(0, 0) == 2)
          for (auto& row : cells)
            for (VtCell& c : row) c = Erased();
        break;
      default: break;
    }
  }
  void Feed(const std::string& bytes) {
    pending += bytes;
    size_t i = 0;
    while (i < pending.size()) {
      unsigned char b = pending[i];
      if (b == 0x1b) {
        if (i + 1 >= pending.size()) break;
        char k = pending[i + 1];
        if (k == '[') {
          size_t j = i + 2;
          while (j < pending.size() && !(pending[j] >= 0x40 && pending[j] <= 0x7e)) ++j;
          if (j >= pending.size()) break;
          Csi(pending.substr(i + 2, j - i - 2), pending[j]);
          i = j + 1;
        } else if (k == '(') {
          if (i + 2 >= pending.size()) break;
          i += 3;
        } else if (k == '7') {  // save the cursor and the attribute
          saved[0] = x, saved[1] = y, saved[2] = fg, saved[3] = bg, saved[4] = wrapPending;
          i += 2;
        } else if (k == '8') {  // restore them
          x = saved[0], y = saved[1], fg = saved[2], bg = saved[3], wrapPending = saved[4] != 0;
          i += 2;
        } else {
          if (k == 'M') {
            wrapPending = false;
            if (y == top) {
              ScrollDown();
            } else if (y > 0) {
              --y;
            }
          }
          i += 2;
        }
      } else if (b == '\n') {
        wrapPending = false;
        Index();
        ++i;
      } else if (b == '\r') {
        x = 0;
        wrapPending = false;
        ++i;
      } else if (b == '\b') {
        if (x > 0) --x;
        wrapPending = false;
        ++i;
      } else if (b < 0x20) {
        ++i;  // BEL, SI and the like
      } else {
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
        if (i + size_t(extra) >= pending.size()) break;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (pending[i + size_t(k)] & 0x3F);
        Put(c);
        i += size_t(extra) + 1;
      }
    }
    pending.erase(0, i);
  }
  // The first cell (as "x,y") that does not look as the screen image says, or "".
  std::string FirstDifference() const {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        uint8_t ch = platform::CellChar(c, r), attr = platform::CellAttr(c, r);
        const VtCell& v = cells[r - 1][c - 1];
        int wantFg = kAnsi[attr & 7] + ((attr & 8) ? 8 : 0), wantBg = kAnsi[(attr >> 4) & 7];
        char32_t want = platform::Cp437ToUnicode(ch);
        bool blank = want == U' ';
        if (v.ch != want || v.bg != wantBg || (!blank && v.fg != wantFg))
          return std::to_string(c) + "," + std::to_string(r);
      }
    }
    return "";
  }
};

TEST_F(TerminalTest, RawModeWhileRunningAndRestoredAfter) {
  termios before{};
  tcgetattr(slave_, &before);
  ASSERT_TRUE(Start());
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_TRUE(platform::TerminalRunning());
  EXPECT_NE(Output().find("\x1b[?1049h"), std::string::npos);  // alternate screen
  platform::StopTerminal();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1003l"), std::string::npos);  // mouse reports off
  EXPECT_NE(out.find("\x1b[r"), std::string::npos);  // scroll region: the whole screen
  EXPECT_FALSE(platform::TerminalRunning());
  platform::StopTerminal();  // a second stop does nothing
}

TEST_F(TerminalTest, PresentsGlyphsColoursAndOnlyWhatChanged) {
  ASSERT_TRUE(Start());
  Output();
  platform::PutCell(1, 1, 0xC9, 0x1E);  // ╔ yellow on blue
  platform::PutCell(2, 1, 0x84, 0x0F);  // ä bright white
  platform::PresentScreen();
  std::string full = Output();
  EXPECT_NE(full.find("\xe2\x95\x94"), std::string::npos);
  EXPECT_NE(full.find("\xc3\xa4"), std::string::npos);
  EXPECT_NE(full.find("\x1b[44m"), std::string::npos) << "blue background";
  EXPECT_NE(full.find("\x1b[93m"), std::string::npos) << "bright yellow foreground";
  Vt first;  // the first present draws every cell
  first.Feed(full);
  EXPECT_EQ(first.FirstDifference(), "");
  platform::PresentScreen();
  EXPECT_EQ(Output().size(), 0u);  // nothing changed: nothing written
  platform::PutCell(40, 12, 'x', 0x07);
  platform::PresentScreen();
  std::string one = Output();
  EXPECT_NE(one.find('x'), std::string::npos);
  EXPECT_LT(one.size(), 60u) << "one changed cell";
}

TEST_F(TerminalTest, KeysArriveWithPcCodes) {
  ASSERT_TRUE(Start());
  Type("\x1b[A" "\xc3\xa4" "\x1b[1;5D" "\x7f" "\x03");
  const platform::KeyStroke expected[] = {{0, 0x48}, {0x84, 0, true}, {0, 0x73}, {8, 0}, {3, 0}};
  for (const platform::KeyStroke& e : expected) {
    const platform::KeyStroke k = platform::ReadKey();
    EXPECT_EQ(k.ch, e.ch);
    EXPECT_EQ(k.scan, e.scan);
    EXPECT_EQ(k.literal, e.literal);
  }
  // A lone Esc arrives after the short Esc delay, well within 50 ms.
  Type("\x1b");
  int64_t t0 = platform::NowUs();
  ASSERT_TRUE(platform::KeyWait(1000000));
  EXPECT_LT(platform::NowUs() - t0, 50000);
  EXPECT_EQ(platform::ReadKey().ch, 27);
  // Injected keys are read before the terminal's.
  Type("t");
  usleep(20000);
  platform::PushKey('r', 0);
  EXPECT_EQ(platform::ReadKey().ch, 'r');
  EXPECT_EQ(platform::ReadKey().ch, 't');
}

TEST_F(TerminalTest, MouseReportsFeedTheDriver) {
  ASSERT_TRUE(Start(true));
  EXPECT_NE(Output().find("\x1b[?1003h"), std::string::npos);
  EXPECT_TRUE(platform::MouseReset());
  Type("\x1b[<35;10;5M\x1b[<35;12;5M\x1b[<0;12;5M\x1b[<0;12;5mk");
  EXPECT_EQ(platform::ReadKey().ch, 'k');
  int16_t dx, dy;
  platform::ReadMouseMotion(dx, dy);
  EXPECT_EQ(dx, 2 * platform::kMouseUnitsPerColumn);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(platform::ButtonPressCount(0), 1);
}

int g_ticks = 0;
void CountTick() {
  ++g_ticks;
  int16_t dx, dy;
  platform::ReadMouseMotion(dx, dy);
  if (dx > 0) platform::PushKey(0, platform::scan::kRight);  // like the mouse adapter
}

TEST_F(TerminalTest, IdleWaitSleepsThroughTicksAndMouseInputWakesThem) {
  ASSERT_TRUE(Start(true));
  platform::MouseReset();
  g_ticks = 0;
  platform::SetTickHook(CountTick);
  EXPECT_FALSE(platform::KeyWait(300000));
  // No input: the wait slept through; only the overdue tick runs once as it ends.
  EXPECT_LE(g_ticks, 1);
  Type("\x1b[<35;10;5M\x1b[<35;14;5M");
  int64_t t0 = platform::NowUs();
  ASSERT_TRUE(platform::KeyWait(2000000));
  EXPECT_LT(platform::NowUs() - t0, 200000);
  EXPECT_GE(g_ticks, 1);
  const platform::KeyStroke right = platform::ReadKey();
  EXPECT_EQ(right.ch, 0);
  EXPECT_EQ(right.scan, platform::scan::kRight);
  // While keys come, the ticks keep their pace.
  int before = g_ticks;
  for (int i = 0; i < 5; ++i) {
    Type("a");
    EXPECT_EQ(platform::ReadKey().ch, 'a');
    EXPECT_FALSE(platform::KeyWait(60000));
  }
  EXPECT_GE(g_ticks - before, 4);
  platform::SetTickHook(nullptr);
}

TEST_F(TerminalTest, WakeEndsAWait) {
  ASSERT_TRUE(Start());
  platform::WakeKeyWait();
  int64_t t0 = platform::NowUs();
  EXPECT_FALSE(platform::KeyWait(2000000));
  EXPECT_LT(platform::NowUs() - t0, 500000);
}

TEST_F(TerminalTest, SmallTerminalShowsAMessageUntilLargeEnough) {
  ASSERT_TRUE(Start());
  platform::PutCell(1, 1, 'A', 0x07);
  platform::PresentScreen();
  Output();
  SetSize(60, 20);
  raise(SIGWINCH);
  platform::PresentScreen();
  std::string small = Output();
  EXPECT_NE(small.find("too small"), std::string::npos) << small;
  // Keys typed while the message shows are dropped, not acted on unseen.
  Type("\x1b[B\x1b[Bxy\r");
  EXPECT_FALSE(platform::KeyWait(100000));
  SetSize(100, 30);
  raise(SIGWINCH);
  platform::PresentScreen();
  std::string again = Output();
  Vt repainted;  // the whole screen drawn again
  repainted.Feed(again);
  EXPECT_EQ(repainted.FirstDifference(), "");
  EXPECT_NE(again.find('A'), std::string::npos);
  Type("q");
  ASSERT_TRUE(platform::KeyWait(1000000));
  EXPECT_EQ(platform::ReadKey().ch, 'q');
  EXPECT_FALSE(platform::KeyPressed());
}

TEST_F(TerminalTest, SuspendHandsTheTerminalBack) {
  termios before{};
  tcgetattr(slave_, &before);
  ASSERT_TRUE(Start());
  platform::SuspendTerminal();
  termios cooked{};
  tcgetattr(slave_, &cooked);
  EXPECT_EQ(cooked.c_lflag, before.c_lflag);
  Output();
  std::string error;
  ASSERT_TRUE(platform::ResumeTerminal(error)) << error;
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & ICANON, 0u);
  platform::PutCell(3, 3, 'Z', 0x1E);
  Vt repainted;  // the whole screen drawn again
  repainted.Feed(Output());
  platform::PresentScreen();
  repainted.Feed(Output());
  EXPECT_EQ(repainted.FirstDifference(), "");
}

TEST_F(TerminalTest, NotATerminalIsAClearError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::TerminalOptions o;
  o.inFd = fds[0];
  o.outFd = slave_;
  std::string error;
  EXPECT_FALSE(platform::StartTerminal(o, error));
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
  EXPECT_FALSE(platform::TerminalRunning());
  close(fds[0]);
  close(fds[1]);
  setenv("TERM", "no-such-terminal-type", 1);
  o.inFd = slave_;
  EXPECT_FALSE(platform::StartTerminal(o, error));
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos) << error;
}

// Recursion deeper than any stack: the stack runs out.
volatile int g_recursionLimit = 1 << 30;
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (depth >= g_recursionLimit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

// Every way out a process can catch, in a child that runs the terminal with the mouse
// on: the settings come back whole, the alternate screen is left, mouse reports are off,
// and the process ends as the signal says (a core-dumping signal still dumps).
TEST_F(TerminalTest, EveryCatchableWayOutRestoresTheTerminal) {
  termios before{};
  tcgetattr(slave_, &before);
  struct Way {
    const char* name;
    int sig;           // sent from outside, or 0
    bool terminate;    // std::terminate (or, for SIGSEGV, endless recursion) in the program
    int expectSignal;  // how the process must end
  };
  const Way ways[] = {
      {"SIGTERM", SIGTERM, false, SIGTERM}, {"SIGHUP", SIGHUP, false, SIGHUP},
      {"SIGINT", SIGINT, false, SIGINT},    {"SIGQUIT", SIGQUIT, false, SIGQUIT},
      {"SIGABRT", SIGABRT, false, SIGABRT}, {"SIGSEGV", SIGSEGV, false, SIGSEGV},
      {"SIGBUS", SIGBUS, false, SIGBUS},    {"SIGFPE", SIGFPE, false, SIGFPE},
      {"SIGILL", SIGILL, false, SIGILL},    {"SIGPIPE", SIGPIPE, false, SIGPIPE},
      {"std::terminate", 0, true, SIGABRT},
      {"stack overflow", 0, true, SIGSEGV},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No core files from the dumping signals here.
      struct rlimit none{};
      setrlimit(RLIMIT_CORE, &none);
      if (!Start(true)) _exit(3);
      if (w.terminate) {
        char c;
        while (read(go[0], &c, 1) < 0) {
        }
        if (w.expectSignal == SIGSEGV) Recurse(1);
        std::terminate();
      }
      for (;;) platform::KeyWait(1000000);
    }
    // Wait until the child has entered its screen (raw mode is set before that).
    std::string out;
    for (int i = 0; i < 1000 && out.find("\x1b[?1003h") == std::string::npos; ++i) {
      out += Output();
    }
    if (w.sig != 0) kill(child, w.sig);
    if (w.terminate) {
      ASSERT_EQ(write(go[1], "g", 1), 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(go[0]);
    close(go[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), w.expectSignal);
    termios after{};
    tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    out += Output();
    size_t enter = out.rfind("\x1b[?1049h"), leave = out.rfind("\x1b[?1049l");
    size_t mouseOff = out.rfind("\x1b[?1003l");
    ASSERT_NE(enter, std::string::npos);
    EXPECT_TRUE(leave != std::string::npos && leave > enter);
    EXPECT_TRUE(mouseOff != std::string::npos && mouseOff > enter);
  }
}

TEST_F(TerminalTest, StopAndContinueLeaveAndEnterTheScreen) {
  termios before{};
  tcgetattr(slave_, &before);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!Start(true)) _exit(3);
    platform::PutCell(1, 1, 'Z', 0x07);
    platform::PresentScreen();
    // Keys after the continue tell the parent that the key loop is back in raw mode.
    for (;;) {
      if (platform::KeyWait(1000000)) {
        uint8_t ch = platform::ReadKey().ch;
        termios t{};
        tcgetattr(slave_, &t);
        char line[2] = {char(ch), (t.c_lflag & (ICANON | ECHO)) == 0 ? 'r' : 'c'};
        if (write(report[1], line, 2) != 2) _exit(4);
      }
    }
  }
  close(report[1]);
  std::string shown;
  for (int i = 0; i < 1000 && shown.find('Z') == std::string::npos; ++i) shown += Output();
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  termios stopped{};
  tcgetattr(slave_, &stopped);
  EXPECT_EQ(stopped.c_lflag, before.c_lflag);  // the shell gets its line mode back
  std::string left = Output();
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos) << left;
  EXPECT_NE(left.find("\x1b[?1003l"), std::string::npos) << left;

  kill(child, SIGCONT);
  Type("k");
  char got[2] = {};
  pollfd ready{report[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1) << "no key loop after the continue";
  ASSERT_EQ(read(report[0], got, 2), 2);
  EXPECT_EQ(got[0], 'k');
  EXPECT_EQ(got[1], 'r');  // acted on at once, in raw mode
  std::string back = Output();
  EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(back.find("\x1b[?1003h"), std::string::npos);
  EXPECT_NE(back.find('Z'), std::string::npos);  // repainted
  kill(child, SIGTERM);
  waitpid(child, &status, 0);
  close(report[0]);
}

TEST_F(TerminalTest, FatalErrorRestoresFirstThenReports) {
  termios before{};
  tcgetattr(slave_, &before);
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(errPipe[1], 2);
    platform::TerminalOptions o;
    o.inFd = slave_;
    o.outFd = slave_;
    std::string error;
    if (!platform::StartTerminal(o, error)) _exit(3);
    platform::FatalError("help.hlp, line 3: broken", 4);
  }
  close(errPipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  char buf[256] = {};
  ssize_t n = read(errPipe[0], buf, sizeof buf - 1);
  close(errPipe[0]);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(buf).find("help.hlp, line 3: broken"), std::string::npos);
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}

// Random screens: cells changed here and there, bands of rows moved by one row up or
// down with a new row coming in (a scrolling view, rows of text with long blank tails
// between frame cells among them), blank areas recoloured and cleared. After each present
// the terminal must show the image, and a moved band costs about one row.
// xterm-256color declares background colour erase, tmux-256color does not: there an
// erase or a scroll fills with the terminal's own colours, which must never be relied on.
class TerminalFollowTest : public TerminalTest {
 protected:
  void FollowRandomScreens(const char* termName, bool bce);
};

void TerminalFollowTest::FollowRandomScreens(const char* termName, bool bce) {
  setenv("TERM", termName, 1);
  ASSERT_TRUE(Start());
  Output();
  Vt vt;
  vt.bce = bce;
  std::mt19937 rng(34);
  auto text = [&](int r) {
    if (rng() % 2 == 0) {
      for (int c = 1; c <= 80; ++c) {
        uint8_t ch = rng() % 3 == 0 ? ' ' : uint8_t(32 + rng() % 224);
        platform::PutCell(c, r, ch, uint8_t(rng() % 4 == 0 ? 0x1F : 0x0B));
      }
      return;
    }
    // A framed row: a line of text, blanks to the right frame.
    const uint8_t bg = uint8_t(rng() % 2 ? 0x10 : 0x00);
    const int length = int(rng() % 60);
    platform::PutCell(1, r, 0xBA, uint8_t(bg | 0x0F));
    for (int c = 2; c <= 79; ++c) {
      uint8_t ch = c - 1 <= length && rng() % 5 != 0 ? uint8_t(33 + rng() % 90) : ' ';
      platform::PutCell(c, r, ch, uint8_t(bg | (c >= 77 ? 0x07 : 0x0B)));
    }
    platform::PutCell(80, r, 0xBA, uint8_t(bg | 0x0F));
  };
  for (int r = 1; r <= 25; ++r) text(r);
  platform::PresentScreen();
  vt.Feed(Output());
  ASSERT_EQ(vt.FirstDifference(), "");
  uint8_t* cells = platform::ScreenCells();
  for (int step = 0; step < 400; ++step) {
    int kind = int(rng() % 5);
    int first = 1 + int(rng() % 12), last = first + 3 + int(rng() % 10);
    if (kind == 0) {
      for (int k = 0; k < 5; ++k)
        platform::PutCell(1 + int(rng() % 80), 1 + int(rng() % 25), uint8_t(33 + rng() % 90),
                          uint8_t(rng() % 128));
    } else if (kind == 1) {  // the band first..last moves up: last takes a new row
      std::memmove(cells + platform::CellOffset(1, first), cells + platform::CellOffset(1, first + 1),
                   size_t(last - first) * 160);
      text(last);
    } else if (kind == 2) {  // the band moves down: first takes a new row
      std::memmove(cells + platform::CellOffset(1, first + 1), cells + platform::CellOffset(1, first),
                   size_t(last - first) * 160);
      text(first);
    } else if (kind == 3) {  // blanks in another foreground colour, some in another background
      for (int c = 10; c <= 30; ++c) {
        platform::PutCell(c, first, ' ', uint8_t((rng() % 2 ? 0x10 : 0x00) | (rng() % 16)));
      }
    } else {  // a long run of blanks of one background, in the row or to its end
      const uint8_t attr = uint8_t((rng() % 3) << 4 | (rng() % 16));
      const int from = 1 + int(rng() % 40), to = rng() % 2 ? 80 : from + 10 + int(rng() % 30);
      for (int c = from; c <= to; ++c) platform::PutCell(c, first, ' ', attr);
    }
    platform::PresentScreen();
    std::string out = Output();
    vt.Feed(out);
    ASSERT_EQ(vt.FirstDifference(), "") << "step " << step << " kind " << kind;
    if (kind == 1 || kind == 2) {
      EXPECT_LT(out.size(), 900u) << "step " << step;
    }
  }
}

TEST_F(TerminalFollowTest, WithColourErase) { FollowRandomScreens("xterm-256color", true); }

TEST_F(TerminalFollowTest, WithoutColourErase) { FollowRandomScreens("tmux-256color", false); }

// The editor's line step: a framed window whose text rows move up by one row, a new
// line comes in at the bottom and the status line's line number changes by one digit.
// The screen is right after every step, also with the cursor placed in the text. Every
// seventh line is empty: then the blank framed row below the text also looks moved by
// one, and the scroll region set for the text must stay as it is. Under
// TERM=xterm-256color (colour erase) the step costs about what the new line's
// characters, its two frame cells and the digit take, not its trailing blanks; under
// tmux-256color (no colour erase) the new row is written whole.
class TerminalLineStepTest : public TerminalTest {
 protected:
  // Average bytes per step.
  size_t StepThroughFramedView(const char* termName, bool bce);
};

size_t TerminalLineStepTest::StepThroughFramedView(const char* termName, bool bce) {
  setenv("TERM", termName, 1);
  EXPECT_TRUE(Start());
  Output();
  Vt vt;
  vt.bce = bce;
  auto window = [](int first) {
    for (int c = 1; c <= 80; ++c) platform::PutCell(c, 4, 0xCD, 0x0F);
    for (int r = 5; r <= 23; ++r) {
      platform::PutCell(1, r, 0xBA, 0x0F);
      platform::PutCell(80, r, 0xBA, 0x0F);
      for (int c = 2; c <= 79; ++c) platform::PutCell(c, r, ' ', 0x0B);
    }
    std::string status = "   Zeile " + std::to_string(first + 15);
    for (size_t i = 0; i < status.size(); ++i) platform::PutCell(int(i) + 2, 5, uint8_t(status[i]), 0x07);
    for (int r = 6; r <= 22; ++r) {
      if ((first + r) % 7 == 0) continue;
      std::string line = "        MOV A,#" + std::to_string(first + r) + "   ; Schritt " +
                         std::to_string(first + r);
      for (size_t i = 0; i < line.size(); ++i) platform::PutCell(int(i) + 2, r, uint8_t(line[i]), 0x0B);
    }
  };
  platform::SetCursorScanLines(6, 7);
  window(0);
  platform::Screen().cursorX = 2;
  platform::Screen().cursorY = 21;
  platform::PresentScreen();
  vt.Feed(Output());
  EXPECT_EQ(vt.FirstDifference(), "");
  size_t total = 0;
  int regionsSet = 0;
  const std::regex setRegion("\x1b\\[[0-9]+;[0-9]+r");
  for (int step = 1; step <= 20; ++step) {
    window(step);
    platform::PresentScreen();
    std::string out = Output();
    vt.Feed(out);
    EXPECT_EQ(vt.FirstDifference(), "") << "step " << step;
    EXPECT_EQ(vt.x + 1, 2) << "step " << step;
    EXPECT_EQ(vt.y + 1, 21) << "step " << step;
    total += out.size();
    regionsSet += int(std::distance(std::sregex_iterator(out.begin(), out.end(), setRegion),
                                    std::sregex_iterator()));
  }
  EXPECT_EQ(regionsSet, 1) << "the region is set once and kept";
  return total / 20;
}

TEST_F(TerminalLineStepTest, WithColourEraseLittleMoreThanTheNewLine) {
  // The new line has 37 characters and two frame cells; about 30 bytes more for the
  // scroll, the colours, the digit and the cursor's way back.
  EXPECT_LT(StepThroughFramedView("xterm-256color", true), 75u);
}

TEST_F(TerminalLineStepTest, WithoutColourEraseTheNewRowWhole) {
  // 80 cells (two frame glyphs of 3 bytes) and the same 30 bytes or so.
  EXPECT_LT(StepThroughFramedView("tmux-256color", false), 125u);
}

TEST_F(TerminalTest, CursorShapeAndColoursAreSentOnlyWhenTheyChange) {
  ASSERT_TRUE(Start());
  platform::SetCursorScanLines(6, 7);
  platform::PresentScreen();
  EXPECT_NE(Output().find("\x1b[4 q"), std::string::npos) << "underline shape";
  platform::PutCell(5, 5, 'a', 0x0B);
  platform::PutCell(6, 5, 'b', 0x0E);  // new foreground, same background
  platform::PresentScreen();
  std::string out = Output();
  EXPECT_EQ(out.find(" q"), std::string::npos) << "shape unchanged: not sent again";
  EXPECT_NE(out.find("b"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[40m", out.find('a')), std::string::npos)
      << "the background stays: only the foreground is sent";
  platform::SetCursorScanLines(0, 7);
  platform::PresentScreen();
  EXPECT_NE(Output().find("\x1b[2 q"), std::string::npos) << "block shape";
}

}  // namespace
