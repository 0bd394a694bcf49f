// quorbel in a real terminal: tmux runs the program against the simulated BASIC-52 board
// (`boardsim basic` on a pseudo-terminal): the imitation, and a stand-in interpreter of
// our own run on the kit's 8052 (`--rom`); keys go in with send-keys and the screen comes
// back with capture-pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fstream>

#include "platform/clock.h"
#include "platform/files/files.h"
#include "tests/support/basicstandin.h"
#include "tests/support/tmuxsession.h"

namespace {

namespace fs = std::filesystem;

// The board quorbel talks to: the imitation, or the stand-in on the core; and the
// latency boardsim adds to the line as a USB adapter does (16 ms is an adapter's default).
enum class Board { kImitation, kStandInOnTheCore };
struct BoardCase {
  Board board;
  int latencyMs;
};

struct QuorbelInTmux : ::testing::TestWithParam<BoardCase> {
  std::string socket;
  fs::path dir;
  testsupport::TmuxSession tmux;

  void SetUp() override {
    if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    platform::UseRealClock();
    socket = "quorbel-e2e-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    tmux = {socket, "q", (dir / "screen.txt").string(), ""};
    const std::string link = (dir / "com2").string();
    // The board in a session of its own; it makes `link` point to its device.
    std::vector<std::string> board = {"new-session", "-d", "-s", "board", "-x", "80", "-y",
                                      "25", BOARDSIM_PROGRAM, "basic", "--link", link};
    if (GetParam().latencyMs > 0) {
      board.push_back("--latency");
      board.push_back(std::to_string(GetParam().latencyMs));
    }
    if (GetParam().board == Board::kStandInOnTheCore) {
      std::string error;
      std::vector<uint8_t> rom = chiptest::BasicStandIn(error);
      ASSERT_FALSE(rom.empty()) << error;
      const std::string romPath = (dir / "STANDIN.BIN").string();
      std::ofstream(romPath, std::ios::binary)
          .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
      board.push_back("--rom");
      board.push_back(romPath);
    }
    ASSERT_TRUE(Tmux(board));
    ASSERT_TRUE(WaitFor([&] { return platform::FileExists(link) || fs::is_symlink(link); }))
        << "boardsim made no device link";
    ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "q", "-x", "80", "-y", "25", "-c", dir.string(),
                      "env", "COM2=" + link, QUORBEL_PROGRAM}));
    ASSERT_TRUE(WaitFor([&] { return Screen().find("V. 1.1, May 1997") != std::string::npos; }))
        << Screen();
  }

  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  bool Tmux(std::vector<std::string> args) { return testsupport::Tmux(tmux, std::move(args)); }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  void Text(const std::string& text) { testsupport::SendText(tmux, text); }
  // The 25 rows of quorbel's terminal, one per line.
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::string s = Screen(), row;
    for (char c : s) {
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row.push_back(c);
      }
    }
    if (!row.empty()) rows.push_back(row);
    return rows;
  }
  // Editor row r (1..12) without the frame and trailing blanks.
  std::string EditorRow(int r) {
    std::vector<std::string> rows = Rows();
    if (int(rows.size()) <= r) return "<no row>";
    std::string row = rows[size_t(r)];
    // The frame is one UTF-8 character of three bytes on each side.
    if (row.size() >= 6) row = row.substr(3, row.size() - 6);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }

  bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
    return testsupport::WaitUntil(done, timeoutMs, 20);
  }
  // Waits until the key loop runs again after a long exchange: a marker typed now shows
  // only once the exchange has ended; it is then taken out again with Backspace.
  bool Settle(int row) {
    Text("~");
    const bool ok = WaitFor([&] {
      const std::string r = EditorRow(row);
      return !r.empty() && r.back() == '~';
    });
    Keys({"BSpace"});
    WaitFor([&] {
      const std::string r = EditorRow(row);
      return r.empty() || r.back() != '~';
    });
    return ok;
  }
};

TEST_P(QuorbelInTmux, TypeListSaveNewListLoadList) {
  Keys({"Space"});  // ends the start screen
  ASSERT_TRUE(WaitFor([&] { return Screen().find("F1-Help  F2-Save") != std::string::npos; }));
  // The interpreter measures the baud rate on a first blank.
  Text(" ");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("READY") != std::string::npos; })) << Screen();

  // The interpreter stores the first line after reset for 0.45 s and loses what is
  // typed meanwhile, so a user (and the test) waits for its prompt.
  Text("10 PRINT 1");
  Keys({"Enter"});
  platform::SleepMs(700);
  Text("20 GOTO 10");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("20 GOTO 10") != std::string::npos; }))
      << Screen();

  // F4 brings the two lines back as the text, as LIST writes them (re-spaced); pressed
  // while the interpreter still stores the last line, it waits for the line's prompt
  // (a LIST sent before it is lost).
  Keys({"F4"});
  ASSERT_TRUE(Settle(3)) << Screen();
  EXPECT_EQ(EditorRow(1), "10     PRINT 1");
  EXPECT_EQ(EditorRow(2), "20     GOTO 10");
  EXPECT_EQ(EditorRow(3), "");

  // F2 saves them.
  Keys({"F2"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Save as:") != std::string::npos; }));
  Text("PROG");
  Keys({"Enter"});
  const std::string saved = (dir / "PROG.BAS").string();
  const std::string want = "10     PRINT 1\r\n20     GOTO 10\r\n\r\n";
  testsupport::WaitUntil([&] { return testsupport::ReadAll(saved) == want; }, 20000, 20);
  EXPECT_EQ(testsupport::ReadAll(saved), want);

  // F9 then F4: the board holds nothing, the text is empty.
  Keys({"F9"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("NEW") != std::string::npos; }));
  Keys({"F4"});
  ASSERT_TRUE(Settle(1)) << Screen();
  EXPECT_EQ(EditorRow(1), "");
  EXPECT_EQ(EditorRow(2), "");

  // F3 uploads the saved file (the picker lists ".." and then PROG.BAS) ...
  Keys({"F3"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("PROG    .BAS") != std::string::npos; }))
      << Screen();
  Keys({"Right"});
  Keys({"Enter"});
  ASSERT_TRUE(Settle(4)) << Screen();
  EXPECT_EQ(EditorRow(1), "10     PRINT 1");
  EXPECT_EQ(EditorRow(2), "20     GOTO 10");

  // ... and F4 lists it again from the board: the upload reached it.
  Keys({"F4"});
  ASSERT_TRUE(Settle(3)) << Screen();
  EXPECT_EQ(EditorRow(1), "10     PRINT 1");
  EXPECT_EQ(EditorRow(2), "20     GOTO 10");
  EXPECT_EQ(EditorRow(3), "");

  // Esc and y end the program and give the terminal back.
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Exit to DOS?") != std::string::npos; }));
  Keys({"y"});
  EXPECT_TRUE(WaitFor([&] { return Screen().find("F1-Help") == std::string::npos; }));
}

// The listing of a program line as LIST writes it: the number, blanks up to column 8,
// each ':' outside a string as " :  ".
std::string Listed(const std::string& line) {
  const size_t blank = line.find(' ');
  std::string out = line.substr(0, blank);
  do out.push_back(' '); while (out.size() < 7);
  bool inString = false;
  for (char c : line.substr(blank + 1)) {
    if (c == '"') inString = !inString;
    out += c == ':' && !inString ? std::string(" :  ") : std::string(1, c);
  }
  return out;
}

// F3 sends a file of 13 lines, each of which the interpreter stores (the first 0.45 s,
// the others 60 ms, nothing taken meanwhile), behind the latency; F4 brings every one
// back whole, the last 78 characters long in the file and 96 as listed; F2 saves them
// whole.
TEST_P(QuorbelInTmux, F3StoresEveryLineAndF4BringsEveryLineBackWhole) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 12; ++n)
    lines.push_back(std::to_string(n * 10) + " PRINT \"LINE " + std::to_string(n) + "\"");
  std::string longLine = "130 FOR I=1 TO 3:PRINT I:NEXT I:A=1:B=2:C=3:REM ";
  while (longLine.size() < 78) longLine.push_back(char('A' + longLine.size() % 26));
  lines.push_back(longLine);
  std::string file, want;
  for (const std::string& l : lines) {
    file += l + "\r\n";
    want += Listed(l) + "\r\n";
  }
  want += "\r\n";  // the text's empty last line
  ASSERT_GT(Listed(longLine).size(), 78u);
  std::ofstream((dir / "LONG.BAS").string(), std::ios::binary) << file;

  Keys({"Space"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("F1-Help  F2-Save") != std::string::npos; }));
  Text(" ");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("READY") != std::string::npos; })) << Screen();

  Keys({"F3"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("LONG    .BAS") != std::string::npos; }))
      << Screen();
  Keys({"Right"});
  Keys({"Enter"});
  ASSERT_TRUE(Settle(12)) << Screen();
  EXPECT_EQ(Screen().find("Upload stopped"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("error"), std::string::npos) << Screen();

  Keys({"F4"});
  ASSERT_TRUE(Settle(12)) << Screen();
  EXPECT_NE(Screen().find("1 listed line is longer than 78 characters and kept whole"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(EditorRow(11), Listed(longLine).substr(0, 78));

  Keys({"F2"});
  ASSERT_TRUE(WaitFor([&] { return Screen().find("Save as:") != std::string::npos; }));
  Keys({"Enter"});  // over the file F3 sent, which the listing re-spaced
  const std::string saved = (dir / "LONG.BAS").string();
  testsupport::WaitUntil([&] { return testsupport::ReadAll(saved) == want; }, 20000, 20);
  EXPECT_EQ(testsupport::ReadAll(saved), want);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, QuorbelInTmux,
    ::testing::Values(BoardCase{Board::kImitation, 0}, BoardCase{Board::kImitation, 16},
                      BoardCase{Board::kStandInOnTheCore, 0},
                      BoardCase{Board::kStandInOnTheCore, 16}),
    [](const ::testing::TestParamInfo<BoardCase>& i) {
      return std::string(i.param.board == Board::kImitation ? "Imitation" : "StandInOnTheCore") +
             "_" + std::to_string(i.param.latencyMs) + "ms";
    });

}  // namespace
