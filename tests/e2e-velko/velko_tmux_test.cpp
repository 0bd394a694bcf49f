// velko in tmux against `boardsim stream --run`: Run downloads the echo example as a
// byte stream, the simulated board runs it on its 8052, and the byte terminal shows the
// program's answer; the blink example's pin changes keep the chip's time in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;

namespace {

using testsupport::OnPath;
using testsupport::ReadAll;

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

class VelkoOnSimulatedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* prog : {"velko", "boardsim"})
      if (!fs::exists(Bin(prog))) GTEST_SKIP() << prog << " not built in " << VK_BIN_DIR;
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
    socket = "vk-chip-velko-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    for (const char* f : {"VELKO.TAB", "ECHO.VLK", "BLINK.VLK"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f);
    tmux = {socket, "v", (dir / "screen.txt").string(), ""};
    link = dir / "com2";
    log = dir / "board.log";
  }
  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    // boardsim ends on the hang-up; wait for that before removing the folder.
    WaitFor([&] { return !fs::exists(dir / "com2"); }, 5000);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  bool Tmux(std::vector<std::string> args) { return testsupport::Tmux(tmux, std::move(args)); }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
    return testsupport::WaitUntil(done, timeoutMs, 50);
  }
  bool WaitScreen(const std::string& text) {
    return testsupport::WaitScreen(tmux, text, 20000, 50);
  }

  // boardsim stream --run with its log, velko on it with `file`: the editor opens on the
  // file (its first line shows `opening`), Esc leaves it, Run compiles and streams the
  // image, and after the pause the board starts the program.
  void RunExample(const std::string& file, const std::string& opening) {
    ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "board", "-x", "80", "-y", "5", Bin("boardsim"),
                      "stream", "--run", "--link", link.string(), "--log", log.string()}));
    ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link); })) << "boardsim made no device link";
    ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "v", "-x", "80", "-y", "25", "-c", dir.string(),
                      "env", "COM2=" + link.string(), Bin("velko"), "2", file}));
    ASSERT_TRUE(WaitScreen(opening)) << Screen();
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor([&] { return Screen().find("Ende <Esc>") == std::string::npos; }))
        << Screen();
    platform::SleepMs(150);  // a key right after Esc would read as an Alt key
    Keys({"R"});
    ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find("note program started") != std::string::npos; }))
        << Screen() << ReadAll(log);
  }

  std::string socket;
  fs::path dir;
  fs::path link, log;
  testsupport::TmuxSession tmux;
};

TEST_F(VelkoOnSimulatedBoard, RunThenTerminalShowsTheEchoProgramsAnswer) {
  ASSERT_NO_FATAL_FAILURE(RunExample("ECHO.VLK", "ECHO.VLK  answers every byte"));

  // Terminal: 65 goes out, the echo program's 66 comes back.
  Keys({"T"});
  ASSERT_TRUE(WaitScreen("Bytes eingeben,  Esc = Ende")) << Screen();
  Keys({"-l", "65"});
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen(" Empfangen ")) << Screen();
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find(" out 42") != std::string::npos; }))
      << ReadAll(log);
  // First line of the " Empfangen " window, right of the " Senden " window's prompt.
  ASSERT_TRUE(WaitScreen("Esc = Ende \u2551    \u255166 ")) << Screen();
  EXPECT_EQ(ReadAll(log).find("note program started", ReadAll(log).find("note program started") + 1),
            std::string::npos)
      << "the typed byte must not count as a new download:\n" << ReadAll(log);
}

// BLINK.VLK toggles P1.0 every 201 004 machine cycles (CPL, MOV R7, 200 x [MOV R6,
// 250 x (DJNZ R6 + LJMP), DJNZ R7 + LJMP], LJMP back), 218.099 ms at 11.0592 MHz. The
// board's log stamps each port change with the chip's time, so the intervals it shows
// are exact to the microsecond the log writes, whatever the host did meanwhile.
TEST_F(VelkoOnSimulatedBoard, BlinkTogglesItsPinEvery218MsOfTheChipsTime) {
  ASSERT_NO_FATAL_FAILURE(RunExample("BLINK.VLK", "BLINK.VLK  lets the lamp"));
  // The ports lines after the start: P1 goes FE, FF, FE ...
  std::vector<double> toggles;
  ASSERT_TRUE(WaitFor([&] {
    toggles.clear();
    std::istringstream in(ReadAll(log).substr(ReadAll(log).find("note program started")));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      double ms;
      std::string kind, p0, p1;
      if (ls >> ms >> kind >> p0 >> p1 && kind == "ports") toggles.push_back(ms);
    }
    return toggles.size() >= 6;
  }, 10000)) << ReadAll(log);
  for (size_t i = 1; i < toggles.size(); ++i)
    EXPECT_NEAR(toggles[i] - toggles[i - 1], 201004 / 921.6, 0.002) << "interval " << i;
}

}  // namespace
