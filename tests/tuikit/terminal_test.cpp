// The real terminal back end, run over a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "fixture.h"
#include "platform/terminal.h"

namespace {

// Each test gets a fresh pseudo-terminal pair: the back end under test runs on the slave end while
// the test plays the terminal program on the master end, typing bytes in and reading back what was
// drawn. Start hands the slave to StartTerminal for both directions, after SetUp has made the
// screen, console, keyboard and mouse ready. Output drains the master, so tests call it once to
// drop earlier drawing before they measure a later step. The slave stays open in the test, so its
// settings can be read after the back end or a forked child has let go.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests limit how long KeyWait may take and pause with usleep, so NowUs has to follow
    // real time here.
    platform::UseRealClock();
    platform::InitScreen();
    platform::InitConsole();
    platform::InitKeyboard();
    platform::InitMouse();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // openpty was given no size, and a new pseudo-terminal then reports 0 by 0.
    SetSize(80, 25);
    // Output relies on read returning at once when nothing is waiting; on a blocking master it
    // would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // One test leaves an unknown type in the environment; setting it anew keeps later starts from
    // failing.
    setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    // Stopped before the descriptors close, since restoring the settings needs the slave open.
    platform::StopTerminal();
    close(master_);
    close(slave_);
  }
  // The kernel sends SIGWINCH to the foreground group of the terminal. This pair is not the test's
  // controlling terminal, so callers raise the signal themselves.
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
    // Three empty reads in a row, 2 ms apart, count as the end, and data starts the count again.
    // With nothing written the call returns after about 6 ms.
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
  // ASSERT_EQ leaves only this function: after a short write the test counts as failed, but the
  // caller goes on.
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int master_ = -1, slave_ = -1;
};

TEST_F(TerminalTest, RawModeWhileRunningAndRestoredAfter) {
  termios before{};
  tcgetattr(slave_, &before);
  ASSERT_TRUE(Start());
  termios raw{};
  tcgetattr(slave_, &raw);
  // Without ICANON bytes arrive before a line end, without ISIG Ctrl-C arrives as byte 3, and
  // without ICRNL Enter stays 13 instead of becoming 10.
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
  EXPECT_FALSE(platform::TerminalRunning());
  platform::StopTerminal();  // a second stop does nothing
}

TEST_F(TerminalTest, PresentsGlyphsColoursAndOnlyWhatChanged) {
  ASSERT_TRUE(Start());
  Output();
  // Cells hold PC character codes and attributes. PC blue is 1 but ANSI blue is 4, hence 44 below;
  // PC yellow, 14, becomes 93.
  platform::PutCell(1, 1, 0xC9, 0x1E);  // ╔ yellow on blue
  platform::PutCell(2, 1, 0x84, 0x0F);  // ä bright white
  platform::PresentScreen();
  std::string full = Output();
  EXPECT_NE(full.find("\xe2\x95\x94"), std::string::npos);
  EXPECT_NE(full.find("\xc3\xa4"), std::string::npos);
  EXPECT_NE(full.find("\x1b[44m"), std::string::npos) << "blue background";
  EXPECT_NE(full.find("\x1b[93m"), std::string::npos) << "bright yellow foreground";
  EXPECT_GT(full.size(), 2000u);  // the first present draws every cell
  platform::PresentScreen();
  EXPECT_EQ(Output().size(), 0u);  // nothing changed: nothing written
  platform::PutCell(40, 12, 'x', 0x07);
  platform::PresentScreen();
  std::string one = Output();
  EXPECT_NE(one.find('x'), std::string::npos);
  // 60 bytes leave room for a cursor move, a colour and the character, but not for a redrawn row
  // of 80 cells.
  EXPECT_LT(one.size(), 60u) << "one changed cell";
}

TEST_F(TerminalTest, KeysArriveWithPcCodes) {
  ASSERT_TRUE(Start());
  Type("\x1b[A" "\xc3\xa4" "\x1b[1;5D" "\x7f" "\x03");
  // Up gives 0 and 0x48, the two UTF-8 bytes of ä become 0x84, Ctrl-Left gives 0 and 0x73, 0x7f
  // becomes 8, and Ctrl-C stays 3. An extended key thus takes two ReadKey calls.
  const uint8_t expected[] = {0, 0x48, 0x84, 0, 0x73, 8, 3};
  for (uint8_t e : expected) EXPECT_EQ(platform::ReadKey(), e);
  // A lone Esc arrives after the short Esc delay, well within 50 ms.
  Type("\x1b");
  int64_t t0 = platform::NowUs();
  // Byte 27 also begins the arrow key sequences, so it counts as a key only once nothing follows
  // it.
  ASSERT_TRUE(platform::KeyWait(1000000));
  EXPECT_LT(platform::NowUs() - t0, 50000);
  EXPECT_EQ(platform::ReadKey(), 27);
  // Injected keys are read before the terminal's.
  Type("t");
  // Lets the t reach the slave first, so the order read below depends on the source and not on
  // arrival.
  usleep(20000);
  platform::PushKey('r', 0);
  EXPECT_EQ(platform::ReadKey(), 'r');
  EXPECT_EQ(platform::ReadKey(), 't');
}

TEST_F(TerminalTest, MouseReportsFeedTheDriver) {
  ASSERT_TRUE(Start(true));
  EXPECT_NE(Output().find("\x1b[?1003h"), std::string::npos);
  EXPECT_TRUE(platform::MouseReset());
  // Code 35 is motion without a button and 0 the left button; M ends a press or move, m a release.
  // Going from column 10 to 12 gives a motion of 2 columns, as the first report only sets the
  // starting place.
  Type("\x1b[<35;10;5M\x1b[<35;12;5M\x1b[<0;12;5M\x1b[<0;12;5mk");
  EXPECT_EQ(platform::ReadKey(), 'k');
  int16_t dx, dy;
  platform::ReadMouseMotion(dx, dy);
  EXPECT_EQ(dx, 2 * platform::kMouseUnitsPerColumn);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(platform::ButtonPressCount(0), 1);
}

// The hook takes no argument, so its count lives at file scope.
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
  // Ticks come about every 55 ms, so 300 ms spans five of them.
  EXPECT_FALSE(platform::KeyWait(300000));
  // No input: the wait slept through; only the overdue tick runs once as it ends.
  EXPECT_LE(g_ticks, 1);
  // These bytes hold no key. KeyWait can return true only because the input makes the tick hook
  // run, which reads the motion and pushes the Right key.
  Type("\x1b[<35;10;5M\x1b[<35;14;5M");
  int64_t t0 = platform::NowUs();
  ASSERT_TRUE(platform::KeyWait(2000000));
  EXPECT_LT(platform::NowUs() - t0, 200000);
  EXPECT_GE(g_ticks, 1);
  EXPECT_EQ(platform::ReadKey(), 0);
  EXPECT_EQ(platform::ReadKey(), platform::scan::kRight);
  // While keys come, the ticks keep their pace.
  int before = g_ticks;
  for (int i = 0; i < 5; ++i) {
    Type("a");
    EXPECT_EQ(platform::ReadKey(), 'a');
    EXPECT_FALSE(platform::KeyWait(60000));
  }
  // Five waits of 60 ms make 300 ms, or about five ticks; one may fall outside.
  EXPECT_GE(g_ticks - before, 4);
  platform::SetTickHook(nullptr);
}

TEST_F(TerminalTest, WakeEndsAWait) {
  ASSERT_TRUE(Start());
  // Comes before the wait begins, so the wake has to be remembered until KeyWait looks for it.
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
  SetSize(100, 30);
  raise(SIGWINCH);
  platform::PresentScreen();
  std::string again = Output();
  // The cells are the same as in the first drawing, so this size shows that the back end no longer
  // trusts what the terminal displays.
  EXPECT_GT(again.size(), 2000u);  // full repaint
  EXPECT_NE(again.find('A'), std::string::npos);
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
  // No PresentScreen call comes before this, so the repaint is done by ResumeTerminal itself.
  EXPECT_GT(Output().size(), 2000u);  // repainted
}

TEST_F(TerminalTest, NotATerminalIsAClearError) {
  int fds[2];
  // A pipe end is a valid descriptor without terminal settings, so the input side alone must make
  // the start fail.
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

TEST_F(TerminalTest, SignalsFromOutsideRestoreTheTerminal) {
  termios before{};
  tcgetattr(slave_, &before);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test framework, or it would run the remaining tests a
    // second time. It loops until the signal kills it.
    if (child == 0) {
      platform::TerminalOptions o;
      o.inFd = slave_;
      o.outFd = slave_;
      std::string error;
      if (!platform::StartTerminal(o, error)) _exit(3);
      for (;;) platform::KeyWait(1000000);
    }
    // Wait until the child has switched the terminal to raw mode.
    for (int i = 0; i < 500; ++i) {
      termios t{};
      tcgetattr(slave_, &t);
      if ((t.c_lflag & ICANON) == 0) break;
      usleep(2000);
    }
    kill(child, sig);
    int status = 0;
    waitpid(child, &status, 0);
    // The child has to die by the signal itself, not exit with a status, so that its parent sees
    // the true cause.
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    termios after{};
    tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "signal " << sig;
    EXPECT_NE(Output().find("\x1b[?1049l"), std::string::npos) << "signal " << sig;
  }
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
  // With this write end open, reading a pipe that the child never wrote to would block instead of
  // reporting the end.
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

}  // namespace
