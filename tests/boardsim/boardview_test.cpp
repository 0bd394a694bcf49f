// The board view: drawn on the virtual screen from a made-up state, presented only
// when it changed, and end to end in tmux: boardsim --view running a program that
// writes known patterns to P0-P3, and the terminal given back on every way out.
#include "boardsim/boardview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/terminal/screen.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;

namespace {

using tools::BoardView;

// The eight pin cells of a port as '1'/'0', bit 7 first; '?' for anything else.
std::string Pins(int port) {
  std::string out;
  for (int bit = 7; bit >= 0; --bit) {
    uint8_t c = platform::CellChar(tools::ViewPinColumn(bit), tools::ViewPortRow(port));
    out += c == tools::kPinOn ? '1' : c == tools::kPinOff ? '0' : '?';
  }
  return out;
}

bool ScreenHas(const std::string& text) {
  for (int y = 1; y <= platform::kScreenRows; ++y)
    if (platform::ScreenRowText(y).find(text) != std::string::npos) return true;
  return false;
}

TEST(BoardView, PinsBytesImageAndSpeedAreDrawn) {
  platform::InitScreen();
  BoardView v;
  v.title = "stream --run on /dev/pts/9";
  v.running = true;
  v.ports[0] = 0x00;
  v.ports[1] = 0xA5;
  v.ports[2] = 0x81;
  v.ports[3] = 0xFF;
  tools::ViewAddBytes(v.bytesIn, v.lastIn, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10));
  tools::ViewAddBytes(v.bytesOut, v.lastOut, "OK");
  v.imageBytes = 46;
  v.startedAt = "10:22:31";
  v.resets = 2;
  v.haveSpeed = true;
  v.speed = 0.998;
  tools::DrawBoardView(v);
  EXPECT_EQ(Pins(0), "00000000");
  EXPECT_EQ(Pins(1), "10100101");
  EXPECT_EQ(Pins(2), "10000001");
  EXPECT_EQ(Pins(3), "11111111");
  EXPECT_TRUE(ScreenHas("A5h"));
  EXPECT_TRUE(ScreenHas("in  10 bytes"));
  EXPECT_TRUE(ScreenHas("03 04 05 06 07 08 09 0A")) << "the last eight bytes in";
  EXPECT_FALSE(ScreenHas("02 03 04"));
  EXPECT_TRUE(ScreenHas("out 2 bytes"));
  EXPECT_TRUE(ScreenHas("4F 4B"));
  EXPECT_TRUE(ScreenHas("46 bytes, started 10:22:31, resets 2"));
  EXPECT_TRUE(ScreenHas("100 % of an 8052 at 11.0592 MHz"));
  // An on pin is lit, an off pin dark.
  EXPECT_NE(platform::CellAttr(tools::ViewPinColumn(7), tools::ViewPortRow(1)),
            platform::CellAttr(tools::ViewPinColumn(6), tools::ViewPortRow(1)));
}

TEST(BoardView, SpeedLineSaysWhatHolds) {
  struct Case {
    std::string name;
    bool running, haveSpeed, tooSlow, clockStopped;
    double speed;
    std::string shows;
  };
  const Case cases[] = {
      {"too slow", true, true, true, false, 0.613, "host too slow: 61 % of an 8052"},
      {"just started", true, false, false, false, 0, "measuring"},
      {"power-down", true, true, false, true, 1, "clock stopped (power-down)"},
  };
  for (const Case& c : cases) {
    platform::InitScreen();
    BoardView v;
    v.running = c.running;
    v.haveSpeed = c.haveSpeed;
    v.tooSlow = c.tooSlow;
    v.clockStopped = c.clockStopped;
    v.speed = c.speed;
    v.xtalHz = 12'000'000;
    tools::DrawBoardView(v);
    EXPECT_TRUE(ScreenHas(c.shows)) << c.name;
  }
}

TEST(BoardView, PresentsOnlyWhatChangedAtMost25TimesASecond) {
  platform::InitScreen();
  tools::ViewRun run;
  run.on = true;  // drawn into the virtual screen: PresentScreen only counts
  run.pending = true;
  int64_t t = 1'000'000;
  EXPECT_EQ(tools::ViewFrame(run, t), -1);
  EXPECT_EQ(platform::Screen().presents, 1);
  // Something may have changed, but nothing did: drawn again, not presented.
  tools::ViewTouch(run);
  t += tools::kViewFrameUs;
  tools::ViewFrame(run, t);
  EXPECT_EQ(platform::Screen().presents, 1);
  // A pin changes 10 ms later: the drawing waits for the frame time.
  run.board.ports[1] = 0xFE;
  tools::ViewTouch(run);
  EXPECT_EQ(tools::ViewFrame(run, t + 10000), tools::kViewFrameUs - 10000);
  EXPECT_EQ(platform::Screen().presents, 1);
  EXPECT_EQ(tools::ViewFrame(run, t + tools::kViewFrameUs), -1);
  EXPECT_EQ(platform::Screen().presents, 2);
  EXPECT_EQ(Pins(1), "11111110");
  // Nothing new: no drawing at all.
  EXPECT_EQ(tools::ViewFrame(run, t + 10 * tools::kViewFrameUs), -1);
  EXPECT_EQ(platform::Screen().presents, 2);
}

// Following a simulator that changes nothing asks for no drawing (no wake-up 25 times
// a second for a board that stands still); a byte counted since does.
TEST(BoardView, FollowingAnUnchangedBoardAsksForNoDrawing) {
  platform::InitScreen();
  tools::ViewRun run;
  run.on = true;
  tools::ChipRun link;
  tools::ChipRunInit(link, tools::kChipXtalHz);
  tools::ViewFollow(run, link);
  int64_t t = 1'000'000;
  tools::ViewFrame(run, t);
  EXPECT_FALSE(run.pending);
  for (int i = 0; i < 3; ++i) {
    tools::ViewFollow(run, link);
    EXPECT_FALSE(run.pending) << i;
  }
  tools::ViewAddBytes(run.board.bytesIn, run.board.lastIn, "A");
  tools::ViewFollow(run, link);
  EXPECT_TRUE(run.pending);
  EXPECT_EQ(tools::ViewFrame(run, t + tools::kViewFrameUs), -1);
  EXPECT_FALSE(run.pending);
}

// ---- end to end ----

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

class ViewInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Bin("boardsim"))) GTEST_SKIP() << "boardsim not built";
    if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
    socket = "vk-view-" + std::to_string(platform::NowUs()) + "-" + std::to_string(rand());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    tmux = {socket, "t", (dir / "screen.txt").string(), ""};
  }
  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    testsupport::WaitUntil([&] { return !fs::exists(dir / "com"); }, 5000, 20);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  void StartPatternBoard(const std::string& label);
  std::string BoardPid();
  static bool ShowsThePattern(const std::string& screen);

  std::string socket;
  fs::path dir;
  testsupport::TmuxSession tmux;
};

// Writes 01h, 80h, 55h, 0Fh to P0-P3 and stops there.
const std::string kPatternProgram("\x75\x80\x01\x75\x90\x80\x75\xA0\x55\x75\xB0\x0F\x80\xFE", 14);
// The pattern as the view draws it: a dot for an off pin, a square for an on one, bit 7
// first.
const char* const kPatternRows[] = {"P0      ·  ·  ·  ·  ·  ·  ·  ■    01h",
                                    "P1      ■  ·  ·  ·  ·  ·  ·  ·    80h",
                                    "P2      ·  ■  ·  ■  ·  ■  ·  ■    55h",
                                    "P3      ·  ·  ·  ·  ■  ■  ■  ■    0Fh"};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Starts boardsim --view with the pattern program in a shell in tmux and waits until
// the view shows the pattern. The shell notes its pid, its terminal settings before
// boardsim and, after boardsim, boardsim's exit status and whether the settings are
// the same again.
void ViewInTmux::StartPatternBoard(const std::string& label) {
  fs::path link = dir / "com";
  fs::remove(dir / "done");
  fs::remove(dir / "pid");
  fs::remove(dir / "board.log");
  std::string cmd = "ulimit -c 0; echo $$ > " + (dir / "pid").string() +
                    "; before=$(stty -g); printf 'before the view\\n'; " + Bin("boardsim") +
                    " stream --run --gap 100 --view --link " + link.string() + " --log " +
                    (dir / "board.log").string() +
                    "; rc=$?; if [ \"$(stty -g)\" = \"$before\" ]; then st=same; else st=changed; fi"
                    "; echo \"EXIT=$rc STTY=$st\" > " +
                    (dir / "done").string() + "; exec sleep 60";
  ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "t", "-x", "80", "-y", "25",
                                       "sh", "-c", cmd}))
      << label;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::is_symlink(link); }, 10000, 20))
      << label << ": no device link";
  {
    std::ofstream dev(link, std::ios::binary);
    dev << kPatternProgram;
  }
  ASSERT_TRUE(testsupport::WaitScreen(tmux, "0Fh", 10000, 20)) << label << "\n" << Screen();
}

// boardsim's pid: the only child of the shell that started it.
std::string ViewInTmux::BoardPid() {
  std::string shell = Trimmed(testsupport::ReadAll((dir / "pid").string()));
  if (shell.empty()) return "";
  return Trimmed(testsupport::ReadAll("/proc/" + shell + "/task/" + shell + "/children"));
}

bool ViewInTmux::ShowsThePattern(const std::string& screen) {
  for (const char* row : kPatternRows)
    if (screen.find(row) == std::string::npos) return false;
  return true;
}

TEST_F(ViewInTmux, ShowsThePinsAProgramSetsAndGivesTheTerminalBackOnEveryWayOut) {
  struct Case {
    std::string name;
    bool key;            // ending is a key typed in the view (tmux's name for it)
    std::string ending;  // or the signal that ends boardsim
    std::string exit;    // boardsim's exit status as the shell saw it
  };
  const Case cases[] = {
      {"q in the view", true, "q", "EXIT=0"},
      {"Esc in the view", true, "Escape", "EXIT=0"},
      {"Ctrl-C in the view", true, "C-c", "EXIT=0"},
      {"SIGINT", false, "INT", "EXIT=0"},
      {"SIGTERM", false, "TERM", "EXIT=0"},
      {"SIGHUP", false, "HUP", "EXIT=0"},
      // A fatal signal: the terminal layer restores, then the signal ends boardsim.
      {"SIGQUIT", false, "QUIT", "EXIT=131"},
  };
  for (const Case& c : cases) {
    StartPatternBoard(c.name);
    if (HasFatalFailure()) return;
    std::string screen = Screen();
    EXPECT_TRUE(ShowsThePattern(screen)) << c.name << "\n" << screen;
    EXPECT_EQ(screen.find("before the view"), std::string::npos) << "the view has its own screen";
    // The log has the ports as the program left them.
    EXPECT_NE(testsupport::ReadAll((dir / "board.log").string()).find(" ports 01 80 55 0F"),
              std::string::npos)
        << c.name;

    if (c.key) {
      testsupport::SendKeys(tmux, {c.ending});
    } else {
      std::string pid = BoardPid();
      ASSERT_FALSE(pid.empty()) << c.name << ": boardsim, the shell's child";
      ASSERT_EQ(std::system(("kill -" + c.ending + " " + pid).c_str()), 0) << c.name;
    }
    ASSERT_TRUE(testsupport::WaitFileText((dir / "done").string(), c.exit, 10000, 20))
        << c.name << ": " << testsupport::ReadAll((dir / "done").string());
    EXPECT_NE(testsupport::ReadAll((dir / "done").string()).find("STTY=same"), std::string::npos)
        << c.name << ": the terminal settings are back as they were";
    // The normal screen is back, with what was on it before.
    EXPECT_TRUE(testsupport::WaitScreen(tmux, "before the view", 5000, 20)) << c.name << "\n"
                                                                             << Screen();
    EXPECT_EQ(Screen().find("Ports"), std::string::npos) << c.name;
    if (c.ending != "QUIT") {  // a fatal signal leaves no time to tidy up
      EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(dir / "com"); }, 5000, 20))
          << c.name << ": the device link is removed";
    }
    testsupport::KillServer(tmux);
  }
}

// A resize or a return from a stop needs a repaint though no key came and no pin
// changed.
TEST_F(ViewInTmux, ARepaintFollowsAResizeAndAReturnFromAStop) {
  StartPatternBoard("resize");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(testsupport::Tmux(tmux, {"resize-window", "-t", "t", "-x", "60", "-y", "20"}));
  EXPECT_TRUE(testsupport::WaitScreen(tmux, "Terminal too small: 60x20", 5000, 20)) << Screen();
  ASSERT_TRUE(testsupport::Tmux(tmux, {"resize-window", "-t", "t", "-x", "80", "-y", "25"}));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ShowsThePattern(Screen()); }, 5000, 20))
      << Screen();

  // A stop gives the terminal back and SIGCONT takes it again (tmux continues a pane's
  // stopped process at once): the output leaves the view's screen, enters it again and
  // draws it all anew.
  fs::path out = dir / "output";
  ASSERT_TRUE(testsupport::Tmux(tmux, {"pipe-pane", "-o", "-t", "t", "cat > " + out.string()}));
  std::string pid = BoardPid();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TSTP " + pid).c_str()), 0);
  auto reentered = [&] {
    std::string o = testsupport::ReadAll(out.string());
    size_t leave = o.find("\x1b[?1049l");
    return leave != std::string::npos && o.find("\x1b[?1049h", leave) != std::string::npos &&
           o.find("0Fh", o.find("\x1b[?1049h", leave)) != std::string::npos;
  };
  if (!testsupport::WaitUntil(reentered, 3000, 20)) {
    // Not continued by tmux: continue it here.
    EXPECT_EQ(std::system(("kill -CONT " + pid).c_str()), 0);
  }
  EXPECT_TRUE(testsupport::WaitUntil(reentered, 5000, 20))
      << "left, entered again, repainted:\n" << testsupport::ReadAll(out.string());
  EXPECT_TRUE(ShowsThePattern(Screen())) << Screen();
  testsupport::SendKeys(tmux, {"q"});
  EXPECT_TRUE(testsupport::WaitFileText((dir / "done").string(), "EXIT=0 STTY=same", 10000, 20))
      << testsupport::ReadAll((dir / "done").string());
  // Nothing of the view was drawn on the normal screen meanwhile.
  EXPECT_TRUE(testsupport::WaitScreen(tmux, "before the view", 5000, 20)) << Screen();
  EXPECT_EQ(Screen().find("Ports"), std::string::npos) << Screen();
}

}  // namespace
