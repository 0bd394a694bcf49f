// The board view: drawn on the virtual screen from a made-up state, presented only
// when it changed, and end to end in tmux: boardsim --view running a program that
// writes known patterns to P0-P3, and the terminal given back on every way out.
#include "tools/boardsim/boardview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/screen.h"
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
  EXPECT_TRUE(ScreenHas("100 % of an 8051 at 11.0592 MHz"));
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
      {"too slow", true, true, true, false, 0.613, "host too slow: 61 % of an 8051"},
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

// ---- end to end ----

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

class ViewInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Bin("boardsim"))) GTEST_SKIP() << "boardsim not built";
    if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
    if (!testsupport::OnPath("s51")) GTEST_SKIP() << "s51 (package sdcc-ucsim) not installed";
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

  std::string socket;
  fs::path dir;
  testsupport::TmuxSession tmux;
};

TEST_F(ViewInTmux, ShowsThePinsAProgramSetsAndGivesTheTerminalBack) {
  // Writes 01h, 80h, 55h, 0Fh to P0-P3 and stops there.
  const std::string program("\x75\x80\x01\x75\x90\x80\x75\xA0\x55\x75\xB0\x0F\x80\xFE", 14);
  struct Case {
    std::string name;
    std::string ending;  // how boardsim is ended: a key in the view or a signal
  };
  const Case cases[] = {{"q in the view", "q"}, {"SIGTERM", "TERM"}};
  for (const Case& c : cases) {
    fs::path link = dir / "com";
    fs::path done = dir / "done";
    fs::path pidFile = dir / "pid";
    fs::remove(done);
    fs::remove(pidFile);
    // The shell notes its pid: boardsim is its only child, found by that for the signal.
    std::string cmd = "echo $$ > " + pidFile.string() + "; printf 'before the view\\n'; " +
                      Bin("boardsim") + " stream --run --gap 100 --view --link " + link.string() +
                      "; echo \"EXIT=$?\" > " + done.string() + "; exec sleep 60";
    ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "t", "-x", "80", "-y", "25",
                                         "sh", "-c", cmd}))
        << c.name;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::is_symlink(link); }, 10000, 20))
        << c.name << ": no device link";
    {
      std::ofstream dev(link, std::ios::binary);
      dev << program;
    }
    ASSERT_TRUE(testsupport::WaitScreen(tmux, "0Fh", 10000, 20)) << c.name << "\n" << Screen();
    std::string screen = Screen();
    // A dot for an off pin, a square for an on one, bit 7 first.
    const char* rows[] = {"P0      ·  ·  ·  ·  ·  ·  ·  ■    01h", "P1      ■  ·  ·  ·  ·  ·  ·  ·    80h",
                          "P2      ·  ■  ·  ■  ·  ■  ·  ■    55h", "P3      ·  ·  ·  ·  ■  ■  ■  ■    0Fh"};
    for (const char* row : rows) EXPECT_NE(screen.find(row), std::string::npos) << c.name << "\n" << screen;
    EXPECT_EQ(screen.find("before the view"), std::string::npos) << "the view has its own screen";

    if (c.ending == "q") {
      testsupport::SendKeys(tmux, {"q"});
    } else {
      std::string shell = testsupport::ReadAll(pidFile.string());
      while (!shell.empty() && (shell.back() == '\n' || shell.back() == ' ')) shell.pop_back();
      ASSERT_FALSE(shell.empty());
      std::string pid = testsupport::ReadAll("/proc/" + shell + "/task/" + shell + "/children");
      while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
      ASSERT_FALSE(pid.empty()) << "boardsim, the shell's child";
      ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
    }
    ASSERT_TRUE(testsupport::WaitFileText(done.string(), "EXIT=0", 10000, 20)) << c.name;
    // The normal screen is back, with what was on it before.
    EXPECT_TRUE(testsupport::WaitScreen(tmux, "before the view", 5000, 20)) << c.name << "\n"
                                                                             << Screen();
    EXPECT_EQ(Screen().find("Ports"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(link)) << c.name << ": the device link is removed";
    testsupport::KillServer(tmux);
  }
}

}  // namespace
