// velko's download methods 1 to 4 in tmux against the reference board (`boardsim
// stream|loader --run`, the kit's firmware on the 8052 core), over a pseudo-terminal
// and over RFC 2217 (`boardsim --listen 0`). Each case checks the bytes on the wire
// both ways (the board's log), the image the firmware started (--image), that the echo
// example answers through the byte terminal, and that after Hexedit -> Reset a second
// download goes through and runs again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "boardsim/boardsim.h"
#include "platform/clock.h"
#include "tests/support/background.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;

namespace {

using testsupport::OnPath;
using testsupport::ReadAll;
using testsupport::ShellQuote;

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
  return testsupport::WaitUntil(done, timeoutMs, 20);
}

enum class Link { kPty, kNet };

struct DownloadCase {
  const char* name;
  Link link;
  int method;
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

// What velko sends for `method` with the compiled image `code` (from offset 0): method
// 1 the bytes themselves (framed by the modem lines); methods 2 to 4 the loader's
// exchange with their end sequences.
std::string WireBytes(int method, const std::string& code) {
  if (method == 1) return code;
  std::string s;
  if (method == 4) s.append(10, '\0');
  s += std::string("\x60\x00\x00", 3);
  for (char c : code) s += std::string("\x01", 1) + c;
  if (method == 4) return s + std::string("\x00\x00\x61\x80\x00", 5);
  const int base = method == 2 ? 0x3400 : 0x7800;
  s.push_back('\0');
  for (int i = 0; i < 3; ++i)
    s += std::string{'\x62', char((base + i) >> 8), char((base + i) & 0xFF), i == 0 ? '\x02' : '\0'};
  return s + std::string{'\x61', char(method == 2 ? 0x74 : 0x78), '\0'};
}

// The loader's reply before each code byte and after the last; method 1's receiver
// answers nothing.
std::string Replies(int method, const std::string& code) {
  return method == 1 ? std::string() : std::string(code.size() + 1, '\x06');
}

class VelkoDownloads : public ::testing::TestWithParam<DownloadCase> {
 protected:
  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
    name = std::string("vk-dl-") + GetParam().name + "-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / name;
    fs::create_directories(dir);
    for (const char* f : {"VELKO.TAB", "ECHO.VLK"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f);
    // The image velko will send, compiled by velkoc with the same defaults.
    ASSERT_EQ(std::system(("cd " + ShellQuote(dir.string()) + " && " + Bin("velkoc") +
                           " -q -o want.bin ECHO.VLK > velkoc.out 2>&1")
                              .c_str()),
              0)
        << ReadAll((dir / "velkoc.out").string());
    code = ReadAll((dir / "want.bin").string());
    ASSERT_GT(code.size(), 51u);
  }
  void TearDown() override {
    if (!tmux.socket.empty()) testsupport::KillServer(tmux);
    testsupport::BackgroundStop(board);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string Log() { return ReadAll((dir / "board.log").string()); }
  std::string Image() { return ReadAll((dir / "got.bin").string()); }
  std::string Capture() { return testsupport::CaptureScreen(tmux); }
  bool Screen(const std::string& text) { return testsupport::WaitScreen(tmux, text, 20000, 50); }
  bool Gone(const std::string& text) { return testsupport::WaitScreenGone(tmux, text, 20000, 50); }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  // The next "note TEXT" in the log after `from`.
  bool WaitNote(const std::string& text, size_t from) {
    return WaitFor([&] { return Log().find("note " + text, from) != std::string::npos; });
  }

  void StartBoardAndVelko() {
    const DownloadCase c = GetParam();
    std::string args = std::string(c.method == 1 ? "stream" : "loader") +
                       " --run --log board.log --image got.bin";
    if (c.link == Link::kNet) args += " --listen 0";
    ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " " + args))
        << ReadAll((dir / "board.err").string());
    device = testsupport::BackgroundFirstLine(board);
    ASSERT_FALSE(device.empty()) << ReadAll((dir / "board.err").string());
    ASSERT_EQ(device.rfind(c.link == Link::kNet ? "rfc2217://" : "/dev/", 0), 0u) << device;
    tmux = {name, "v", (dir / "screen.txt").string(), ""};
    ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "v", "-x", "80", "-y", "25",
                                         "-c", dir.string(), "env", "COM2=" + device,
                                         Bin("velko"), "2", "ECHO.VLK"}));
    ASSERT_TRUE(Screen("ECHO.VLK  answers every byte")) << Capture();
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(Gone("Ende <Esc>")) << Capture();
    if (c.method == 1) return;
    Keys({"O"});
    ASSERT_TRUE(Screen("Potokoll      1")) << Capture();
    Keys({"P"});
    testsupport::SendText(tmux, std::to_string(c.method));
    Keys({"Enter"});
    ASSERT_TRUE(Screen("Potokoll      " + std::to_string(c.method))) << Capture();
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(Gone("Potokoll")) << Capture();
  }

  // Run: the whole exchange on the wire after `from`, the image started, the window
  // closed again.
  void RunAndCheck(size_t from, const std::string& boardSent) {
    const int method = GetParam().method;
    fs::remove(dir / "got.bin");
    Keys({"R"});
    ASSERT_TRUE(WaitNote("program started at", from)) << Capture() << Log().substr(from);
    const std::string log = Log().substr(from);
    EXPECT_EQ(tools::BoardsimLogBytes(log, "in"), WireBytes(method, code)) << log;
    EXPECT_EQ(tools::BoardsimLogBytes(log, "out"), boardSent) << log;
    const char* start[] = {"", "0000h", "7400h", "7800h", "8000h"};
    EXPECT_NE(log.find(std::string("note program started at ") + start[method]),
              std::string::npos)
        << log;
    // The firmware's image: the code from offset 0, nothing more and nothing less.
    ASSERT_TRUE(WaitFor([&] { return Image().size() == code.size(); }, 5000)) << log;
    EXPECT_TRUE(Image() == code) << log;
    // velko shows each byte it sent while the window is open, then clears it.
    ASSERT_TRUE(Gone("02 00 33 ")) << Capture();
  }

  // The " Empfangen " window's numbers, its rows joined, the blanks at the end cut.
  std::string Received() {
    std::string all;
    const std::string screen = Capture();
    const std::string bar = "\u2551";
    for (size_t row = 0, at = 0; at < screen.size(); ++row) {
      size_t nl = screen.find('\n', at);
      if (nl == std::string::npos) nl = screen.size();
      const std::string line = screen.substr(at, nl - at);
      at = nl + 1;
      if (row < 4) continue;
      // senden's two bars, then the window's own
      size_t p = line.find(bar);
      for (int i = 0; i < 2 && p != std::string::npos; ++i) p = line.find(bar, p + bar.size());
      if (p == std::string::npos) continue;
      const size_t end = line.find(bar, p + bar.size());
      if (end == std::string::npos) continue;
      all += line.substr(p + bar.size(), end - p - bar.size());
    }
    while (!all.empty() && all.back() == ' ') all.pop_back();
    return all;
  }

  // Terminal: 65 goes out; the echo program answers 66. `waiting` came from the board
  // before the terminal opened: the terminal shows it first.
  void EchoAnswers(const std::string& waiting = "") {
    Keys({"T"});
    ASSERT_TRUE(Screen("Bytes eingeben,  Esc = Ende")) << Capture();
    std::string want;
    for (char b : waiting + "B") want += (want.empty() ? "" : " ") + std::to_string(uint8_t(b));
    const size_t from = Log().size();
    Keys({"-l", "65"});
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&] { return Received() == want; })) << Capture() << Log().substr(from);
    EXPECT_EQ(tools::BoardsimLogBytes(Log().substr(from), "in"), "A");
    EXPECT_EQ(tools::BoardsimLogBytes(Log().substr(from), "out"), "B");
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(Gone("Bytes eingeben")) << Capture();
  }

  std::string name, device, code;
  fs::path dir;
  testsupport::Background board;
  testsupport::TmuxSession tmux;
};

TEST_P(VelkoDownloads, TheEchoProgramArrivesByteExactRunsAndComesAgainAfterAReset) {
  const DownloadCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartBoardAndVelko());
  ASSERT_NO_FATAL_FAILURE(RunAndCheck(0, Replies(c.method, code)));
  ASSERT_NO_FATAL_FAILURE(EchoAnswers());

  // Hexedit -> Reset. Over RFC 2217 the pulse on RTS stops the program and the
  // firmware waits in its command loop; a pty carries no modem lines, so there the
  // program runs on until the next download takes the board.
  size_t from = Log().size();
  Keys({"H"});
  ASSERT_TRUE(Screen("\u2551Reset     \u2551")) << Capture();
  Keys({"Down", "Down", "Enter"});
  if (c.link == Link::kNet) {
    ASSERT_TRUE(WaitNote("program stopped: reset", from)) << Capture() << Log().substr(from);
    ASSERT_TRUE(WaitNote("boot", from)) << Log().substr(from);
  }
  testsupport::SendLoneEsc(tmux);
  ASSERT_TRUE(Gone("\u2551Reset     \u2551")) << Capture();
  if (c.link == Link::kNet) {
    // Nothing runs: a byte gets no answer.
    Keys({"T"});
    ASSERT_TRUE(Screen("Bytes eingeben,  Esc = Ende")) << Capture();
    Keys({"-l", "67"});
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&] { return Log().find(" in 43", from) != std::string::npos; }))
        << Log().substr(from);
    platform::SleepMs(300);  // the echo program answers within a few ms
    EXPECT_EQ(tools::BoardsimLogBytes(Log().substr(from), "out"), "") << Log().substr(from);
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(Gone("Bytes eingeben")) << Capture();
  }

  // The second Run goes through as the first did and starts the program again. On a
  // pty method 1's bytes reach the echo program still running, which answers each
  // with its successor until the burst has taken the board back.
  from = Log().size();
  std::string answered = Replies(c.method, code);
  if (c.link == Link::kPty && c.method == 1)
    for (char& b : answered = code) b = char(uint8_t(b) + 1);
  ASSERT_NO_FATAL_FAILURE(RunAndCheck(from, answered));
  ASSERT_NO_FATAL_FAILURE(EchoAnswers(answered == Replies(c.method, code) ? "" : answered));
}

const DownloadCase kCases[] = {
    {"Method1Pty", Link::kPty, 1}, {"Method2Pty", Link::kPty, 2},
    {"Method3Pty", Link::kPty, 3}, {"Method4Pty", Link::kPty, 4},
    {"Method1Rfc2217", Link::kNet, 1}, {"Method2Rfc2217", Link::kNet, 2},
    {"Method3Rfc2217", Link::kNet, 3}, {"Method4Rfc2217", Link::kNet, 4},
};

INSTANTIATE_TEST_SUITE_P(ReferenceBoard, VelkoDownloads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DownloadCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
