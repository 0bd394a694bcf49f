// Drives tkdemo in a real terminal: a private tmux server per test, keys through
// send-keys, the screen through capture-pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadAll;

std::string Quote(const std::string& s) { return testsupport::ShellQuote(s); }

// A private tmux server (no user configuration) with a folder for the test's files.
class Tmux {
 public:
  // The folder is made by mkdtemp, so two tests (or two runs of the suite) never share
  // it or the tmux socket named after it.
  Tmux() {
    std::string error;
    dir_ = platform::MakePrivateFolder("tke2e", error);
    if (dir_.empty()) ADD_FAILURE() << error;
    session_ = {"tuikit-e2e-" + dir_.filename().string(), "", (dir_ / "capture").string(),
                "/dev/null"};
  }
  ~Tmux() {
    testsupport::KillServer(session_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  static bool Available() { return testsupport::OnPath("tmux"); }

  // Starts a command in an 80x25 pane; the pane stays after the command ends.
  void Start(const std::string& command) {
    std::string shell =
        command + "; " + testsupport::NoteExitStatus((dir_ / "exit").string()) + "; sleep 60";
    ASSERT_TRUE(testsupport::Tmux(session_, {"new-session", "-d", "-x", "80", "-y", "25",
                                             "sh -c " + Quote(shell)}));
  }
  std::string Capture(bool escapes) { return testsupport::CaptureScreen(session_, escapes); }
  void Keys(const std::string& keys) { testsupport::SendKeys(session_, {keys}); }
  void Literal(const std::string& text) { testsupport::SendText(session_, text); }

  // Polls until the predicate holds (the program reacts in a few milliseconds; the limit
  // only guards against a hang).
  bool WaitFor(const std::function<bool()>& pred) {
    return testsupport::WaitUntil(pred, 10000, 20);
  }
  bool WaitForScreen(const std::string& text) {
    return testsupport::WaitScreen(session_, text, 10000, 20);
  }
  bool WaitForScreenGone(const std::string& text) {
    return testsupport::WaitScreenGone(session_, text, 10000, 20);
  }
  // The first picture is complete: frame title and bar drawn (and, with `shade`, the
  // desktop's light shade).
  bool WaitForDesktop(bool shade) {
    return WaitFor([&] {
      const std::string screen = Capture(false);
      for (const char* part : {" Demo ", "File", "Quit"})
        if (screen.find(part) == std::string::npos) return false;
      return !shade || screen.find("\xe2\x96\x91") != std::string::npos;
    });
  }
  // The demo's log, complete lines only (it may be writing the next one).
  std::vector<std::string> LogLines() { return testsupport::CompleteLines(ReadAll(dir_ / "log")); }
  // The shell's "EXIT=n" line once the command has ended (the file appears whole).
  std::string ExitNote() {
    const std::string file = (dir_ / "exit").string();
    testsupport::WaitFileText(file, "EXIT=", 10000, 20);
    return ReadAll(file);
  }
  fs::path Dir() const { return dir_; }

 private:
  fs::path dir_;
  testsupport::TmuxSession session_;
};

std::string Demo() { return std::string(VK_BIN_DIR) + "/tkdemo"; }

class TmuxTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    platform::UseRealClock();
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(TmuxTest, WindowsMenuFieldAndKeys) {
  const std::string term = GetParam();
  Tmux t;
  t.Start("TERM=" + term + " " + Quote(Demo()) + " " + Quote((t.Dir() / "log").string()));
  ASSERT_TRUE(t.WaitForDesktop(true)) << t.Capture(false);

  // Box characters, the title and the bar items.
  std::string screen = t.Capture(false);
  std::stringstream rows(screen);
  std::string row1, row2;
  std::getline(rows, row1);
  std::getline(rows, row2);
  EXPECT_EQ(row1.rfind("\xe2\x95\x94\xe2\x95\x90", 0), 0u) << row1;  // ╔═ at the left
  EXPECT_NE(row1.find(" Demo "), std::string::npos) << row1;
  EXPECT_NE(row1.find("\xe2\x95\x97"), std::string::npos) << row1;  // ╗
  EXPECT_EQ(row2.rfind("\xe2\x95\x91", 0), 0u) << row2;              // ║
  EXPECT_NE(row2.find("File"), std::string::npos);
  EXPECT_NE(row2.find("Quit"), std::string::npos);
  EXPECT_NE(screen.find("\xe2\x96\x91"), std::string::npos) << "desktop shade";
  // Colours: blue background of the bar and desktop, grey of the selected item.
  std::string coloured = t.Capture(true);
  EXPECT_NE(coloured.find("44m"), std::string::npos) << coloured.substr(0, 400);
  EXPECT_NE(coloured.find("47m"), std::string::npos) << coloured.substr(0, 400);
  ASSERT_FALSE(t.LogLines().empty());
  EXPECT_EQ(t.LogLines()[0], "monochrome no");

  // Right, Enter: item 2 of the bar.
  t.Keys("Right");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen(" Name ")) << t.Capture(false);
  EXPECT_NE(t.Capture(false).find("File: WORK"), std::string::npos);
  // The first key replaces the proposal; an umlaut arrives as CP437.
  t.Literal("x");
  t.Literal("\xc3\xa4");
  t.Keys("Left");
  t.Literal("y");
  ASSERT_TRUE(t.WaitForScreen("File: xy\xc3\xa4_")) << t.Capture(false);
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen("Press keys")) << t.Capture(false);

  struct Key {
    const char* send;
    bool literal;
    const char* logged;
  };
  const Key keys[] = {
      {"Up", false, "key 0 72"},        {"Down", false, "key 0 80"},
      {"Left", false, "key 0 75"},      {"Right", false, "key 0 77"},
      {"C-Left", false, "key 0 115"},   {"C-Right", false, "key 0 116"},
      {"Home", false, "key 0 71"},      {"End", false, "key 0 79"},
      {"PageUp", false, "key 0 73"},    {"PageDown", false, "key 0 81"},
      {"IC", false, "key 0 82"},        {"DC", false, "key 0 83"},
      {"C-Home", false, "key 0 119"},   {"C-End", false, "key 0 117"},
      {"C-PageUp", false, "key 0 132"}, {"C-PageDown", false, "key 0 118"},
      {"F1", false, "key 0 59"},        {"F2", false, "key 0 60"},
      {"F10", false, "key 0 68"},       {"BSpace", false, "key 8"},
      {"Enter", false, "key 13"},       {"Tab", false, "key 9"},
      {"Escape", false, "key 27"},      {"C-c", false, "key 3"},
      {"C-s", false, "key 19"},         {"C-q", false, "key 17"},
      {"C-z", false, "key 26"},         {"\xc3\xa4", true, "key 132"},
      {"\xc3\x9f", true, "key 225"},    {"\xc2\xa7", true, "key 21"},
      {"\xc3\x9c", true, "key 154"},    {"q", true, "key 113"},
  };
  for (const Key& k : keys) {
    size_t before = t.LogLines().size();
    if (k.literal) {
      t.Literal(k.send);
    } else {
      t.Keys(k.send);
    }
    // One key at a time: the next is sent only when this one has arrived, so that a
    // lone Esc is never merged with the key after it.
    ASSERT_TRUE(t.WaitFor([&] { return t.LogLines().size() > before; })) << k.send;
    EXPECT_EQ(t.LogLines()[before], k.logged) << "key " << k.send << " under TERM=" << term;
  }
  EXPECT_EQ(t.ExitNote(), "EXIT=0\n");
  std::vector<std::string> lines = t.LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "menu 2");
  EXPECT_EQ(lines[2], "field xy\x84 key 13");
  EXPECT_EQ(lines.back(), "end");
  // The terminal is back to its normal screen: the demo's windows are gone.
  EXPECT_TRUE(t.WaitForScreenGone("Demo")) << t.Capture(false);
}

TEST_P(TmuxTest, BadHelpFileRestoresTheTerminalAndReports) {
  Tmux t;
  fs::path help = t.Dir() / "bad.hlp";
  std::ofstream(help) << "#Anfang\r\n10 5 zehn 15\r\ntext#\r\nhelpend\r\n";
  t.Start("TERM=" + std::string(GetParam()) + " " + Quote(Demo()) + " " +
          Quote((t.Dir() / "log").string()) + " " + Quote(help.string()) + " 2>" +
          Quote((t.Dir() / "err").string()));
  ASSERT_EQ(t.ExitNote(), "EXIT=3\n") << t.Capture(false);
  std::string err = ReadAll(t.Dir() / "err");
  EXPECT_NE(err.find("bad.hlp, line 2"), std::string::npos) << err;
  EXPECT_NE(err.find("four numbers"), std::string::npos) << err;
  // Back on the normal screen, in cooked mode: typed text is echoed by the terminal.
  EXPECT_TRUE(t.WaitForScreenGone("\xe2\x96\x91")) << t.Capture(false);
}

TEST(TmuxMonochrome, TerminalWithoutColoursIsReportedAsMonochrome) {
  platform::UseRealClock();
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.Start("TERM=vt100 " + Quote(Demo()) + " " + Quote((t.Dir() / "log").string()));
  ASSERT_TRUE(t.WaitForDesktop(false)) << t.Capture(false);
  ASSERT_FALSE(t.LogLines().empty());
  EXPECT_EQ(t.LogLines()[0], "monochrome yes");
  EXPECT_NE(t.Capture(false).find("\xe2\x95\x94"), std::string::npos);  // boxes still drawn
  EXPECT_EQ(t.Capture(false).find("$<"), std::string::npos) << "terminfo padding leaked";
  t.Keys("Escape");  // ignored by the bar
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen(" Name "));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitForScreen("Press keys"));
  t.Literal("q");
  EXPECT_EQ(t.ExitNote(), "EXIT=0\n");
}

// The driver itself: tests that start one server after another on a socket (one case
// after the other) rely on KillServer returning only when the old server is gone. The
// server's pid and socket are read as each server runs; after KillServer neither may be
// left, and the next new-session on the same socket must always start.
TEST(TmuxDriver, KillServerReturnsWithTheServerGoneAndItsSocketRemoved) {
  platform::UseRealClock();
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string error;
  const fs::path dir = platform::MakePrivateFolder("tkdrv", error);
  ASSERT_FALSE(dir.empty()) << error;
  const testsupport::TmuxSession session = {"tuikit-driver-" + dir.filename().string(), "",
                                            (dir / "capture").string(), "/dev/null"};
  const std::string info = (dir / "server").string();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(testsupport::Tmux(session, {"new-session", "-d", "-x", "80", "-y", "25",
                                            "sleep 60"}));
    const std::string display = "tmux -L " + Quote(session.socket) +
                                " -f /dev/null display-message -p '#{pid} #{socket_path}' > " +
                                Quote(info);
    ASSERT_EQ(platform::RunProgram("sh", {"-c", display}).exitStatus, 0);
    std::istringstream noted(ReadAll(info));
    std::string pid, socketPath;
    noted >> pid >> socketPath;
    ASSERT_TRUE(fs::exists(socketPath)) << socketPath;
    testsupport::KillServer(session);
    std::ifstream status("/proc/" + pid + "/status");
    std::string line, state;
    while (std::getline(status, line))
      if (line.rfind("State:", 0) == 0) state = line;
    EXPECT_TRUE(state.empty() || state.find('Z') != std::string::npos)
        << "server " << pid << " still there: " << state;
    EXPECT_FALSE(fs::exists(socketPath)) << socketPath << " left behind";
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Terms, TmuxTest, ::testing::Values("tmux-256color", "screen"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
