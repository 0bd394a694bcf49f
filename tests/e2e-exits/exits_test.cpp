// velko, quorbel and boardsim's board view in tmux, ended or stopped by signals from
// outside. Before and after each case the terminal's settings (stty -g) and tmux's view
// of the pane (alternate screen, mouse reporting) are compared: a program that dies must
// leave the shell a usable terminal even where the shell repairs nothing (sh runs the
// program here).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files/files.h"
#include "tests/support/tmuxsession.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

struct Program {
  const char* name;
  const char* path;
  const char* args;   // after the program's name, as sh reads them
  const char* shows;  // text on its screen once it runs
  // boardsim takes SIGTERM, SIGHUP and SIGINT as its own stop (status 0) and ignores
  // SIGPIPE, which its sockets could raise; the others die of every signal.
  bool stopsOnItsOwn;
};
const Program kVelko{"velko", VELKO_PROGRAM, "", "File       Edit      Compile", false};
const Program kQuorbel{"quorbel", QUORBEL_PROGRAM, "", "V. 1.1, May 1997", false};
const Program kBoardView{"boardsim", BOARDSIM_PROGRAM, " basic --view", "q  quit", true};

class ExitsInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    platform::UseRealClock();
    socket = "exits-e2e-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    tmux = {socket, "p", (dir / "screen.txt").string(), ""};
    link = (dir / "com2").string();
    ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "board", "-x", "80", "-y",
                                         "5", BOARDSIM_PROGRAM, "basic", "--link", link}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::is_symlink(link); }, 10000, 20))
        << "boardsim made no device link";
  }
  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  std::string Read(const std::string& name) const { return testsupport::ReadAll(File(name)); }

  // Starts `p` in pane "p" under sh: sh notes stty -g before and after, the program's
  // pid and its exit status; then the pane stays open (cat reads nothing).
  void Start(const Program& p, const std::string& tag) {
    for (const char* f : {"before", "after", "pid", "rc"}) fs::remove(File(tag + f));
    const std::string script =
        "stty -g > " + ShellQuote(File(tag + "before")) + "; " +
        "sh -c 'echo $$ > " + File(tag + "pid.tmp") + "; mv " + File(tag + "pid.tmp") + " " +
        File(tag + "pid") + "; exec \"$0\"" + p.args + "' " + ShellQuote(p.path) + "; " +
        testsupport::NoteExitStatus(File(tag + "rc")) + "; stty -g > " +
        ShellQuote(File(tag + "after.tmp")) + "; mv " + ShellQuote(File(tag + "after.tmp")) +
        " " + ShellQuote(File(tag + "after")) + "; exec cat";
    // The sanitizers of the test build leave these signals to the program.
    const std::string env =
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
        "handle_abort=0:detect_leaks=0";
    testsupport::Tmux(tmux, {"kill-session", "-t", "p"});
    ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "p", "-x", "80", "-y", "25",
                                         "-c", dir.string(), "env", "COM2=" + link, env, "sh",
                                         "-c", script}));
    ASSERT_TRUE(testsupport::WaitScreen(tmux, p.shows, 20000, 50))
        << testsupport::CaptureScreen(tmux);
    ASSERT_TRUE(testsupport::WaitFileText(File(tag + "pid"), "\n", 10000, 20));
  }
  // "alternate-screen mouse-any-motion" as tmux sees the pane, e.g. "1 0".
  std::string PaneModes() {
    const std::string out = File("modes");
    std::string cmd = "tmux -L " + socket + " display -p -t p '#{alternate_on} #{mouse_all_flag}' > " +
                      ShellQuote(out) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "?";
    std::string s = testsupport::ReadAll(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string PaneTty() {
    const std::string out = File("tty");
    std::string cmd = "tmux -L " + socket + " display -p -t p '#{pane_tty}' > " + ShellQuote(out);
    if (std::system(cmd.c_str()) != 0) return "";
    std::string s = testsupport::ReadAll(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // stty -g of the pane's terminal, read from outside.
  std::string SttyOf(const std::string& tty) {
    const std::string out = File("stty");
    std::string cmd = "stty -g -F " + ShellQuote(tty) + " > " + ShellQuote(out);
    if (std::system(cmd.c_str()) != 0) return "";
    return testsupport::ReadAll(out);
  }
  void Signal(const std::string& tag, int sig) {
    std::string pid = Read(tag + "pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::atoi(pid.c_str()), sig), 0);
  }

  std::string socket, link;
  fs::path dir;
  testsupport::TmuxSession tmux;
};

TEST_F(ExitsInTmux, EverySignalLeavesTheTerminalAsItWasFound) {
  const int signals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                         SIGILL,  SIGPIPE, SIGTERM, SIGHUP, SIGINT};
  for (const Program* p : {&kVelko, &kQuorbel, &kBoardView}) {
    for (int sig : signals) {
      if (p->stopsOnItsOwn && sig == SIGPIPE) continue;
      const std::string tag = std::string(p->name) + std::to_string(sig) + ".";
      SCOPED_TRACE(tag);
      Start(*p, tag);
      if (HasFatalFailure()) return;
      EXPECT_EQ(PaneModes().substr(0, 1), "1");  // the program's screen is up
      Signal(tag, sig);
      ASSERT_TRUE(testsupport::WaitFileText(File(tag + "after"), ":", 10000, 20))
          << testsupport::CaptureScreen(tmux);
      const bool ownStop = p->stopsOnItsOwn && (sig == SIGTERM || sig == SIGHUP || sig == SIGINT);
      EXPECT_EQ(Read(tag + "rc"), "EXIT=" + std::to_string(ownStop ? 0 : 128 + sig) + "\n");
      EXPECT_EQ(Read(tag + "after"), Read(tag + "before"));
      EXPECT_EQ(PaneModes(), "0 0");
    }
  }
}

TEST_F(ExitsInTmux, StopAndContinueGiveTheShellItsTerminalAndComeBackRaw) {
  // After the continue, keys that act only when they arrive one by one (no Enter): a
  // terminal left in line mode would hold them back.
  struct Case {
    const Program* program;
    std::vector<std::string> keys;
    const char* acted;  // shown once the keys acted; "" when they end the program
  };
  const Case cases[] = {
      {&kVelko, {"F"}, "Quit"},                  // the File menu opens
      {&kQuorbel, {"F1", "F1"}, "this help"},    // the first key leaves the start screen
      {&kBoardView, {"q"}, ""},                  // q ends the view
  };
  for (const Case& c : cases) {
    const std::string tag = std::string("stop.") + c.program->name + ".";
    SCOPED_TRACE(tag);
    Start(*c.program, tag);
    if (HasFatalFailure()) return;
    const std::string tty = PaneTty();
    ASSERT_FALSE(tty.empty());
    const std::string running = SttyOf(tty);
    EXPECT_NE(running, Read(tag + "before"));  // raw while it runs

    // The program leaves its screen first and gives the settings back right after: both
    // are waited for, as the test may look in between.
    Signal(tag, SIGTSTP);
    const std::string before = Read(tag + "before");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return PaneModes() == "0 0" && SttyOf(tty) == before; }, 10000, 20))
        << PaneModes() << "\n" << SttyOf(tty) << before;

    Signal(tag, SIGCONT);
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return PaneModes().substr(0, 1) == "1"; }, 10000, 20));
    ASSERT_TRUE(testsupport::WaitScreen(tmux, c.program->shows, 10000, 50))
        << testsupport::CaptureScreen(tmux);  // repainted
    EXPECT_EQ(SttyOf(tty), running);
    testsupport::SendKeys(tmux, c.keys);
    if (*c.acted != '\0') {
      EXPECT_TRUE(testsupport::WaitScreen(tmux, c.acted, 10000, 50))
          << testsupport::CaptureScreen(tmux);
      Signal(tag, SIGTERM);
    }
    ASSERT_TRUE(testsupport::WaitFileText(File(tag + "after"), ":", 10000, 20))
        << testsupport::CaptureScreen(tmux);
    if (*c.acted == '\0') {
      EXPECT_EQ(Read(tag + "rc"), "EXIT=0\n");
    }
    EXPECT_EQ(Read(tag + "after"), Read(tag + "before"));
    EXPECT_EQ(PaneModes(), "0 0");
  }
}

}  // namespace
