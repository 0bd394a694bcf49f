#include <sys/stat.h>

#include <fstream>

#include "fixture.h"
#include "boardsim/boards.h"

#include "quorbel/dialogue.h"
#include "quorbel/keyloop.h"
#include "tuikit/windows.h"

namespace quorbel::testing {
namespace {

using platform::scan::kF3;
using platform::scan::kF4;
using platform::scan::kF6;
using platform::scan::kF7;
using platform::scan::kF8;
using platform::scan::kF9;
using platform::scan::kHome;
using platform::scan::kLeft;
using platform::scan::kRight;

struct Dialogue : QuorbelTest {
  void SetUp() override {
    QuorbelTest::SetUp();
    AttachBasicBoard(fake, board);
  }
};

constexpr int64_t kPromptWaitUs = kPromptSilenceUs;

// The BASIC-52 imitation of boardsim as the board, its answers (and what it sends later,
// at its own pace) reaching quorbel `latencyMs` late, as through a USB adapter.
void AttachImitation(platform::FakeUart& fake, tools::BoardState& chip, int64_t latencyMs) {
  fake.onPcByte = [&chip, latencyMs](platform::FakeUart& f, uint8_t b) {
    const int64_t now = platform::NowUs();
    std::string out;
    tools::BoardFeed(chip, b, now, out);
    platform::FakeBoardSendAt(f, now + latencyMs * 1000, out);
    for (const auto& [due, text] : chip.basic.later)
      platform::FakeBoardSendAt(f, due + latencyMs * 1000, text);
    chip.basic.later.clear();
  };
}

TEST_F(Dialogue, EnterInTheMiddleSendsTheWholeLine) {
  Start();
  Type("10 PRINT 1");
  Key(kLeft, 5);
  platform::ScriptKey(13);
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "10 PRINT 1\r");
  EXPECT_EQ(q->text.curLine, 1);
  EXPECT_EQ(q->text.lastLine, 1);
  EXPECT_EQ(q->text.curColumn, 1);
  EXPECT_EQ(q->text.viewRow, 2);
  EXPECT_EQ(LineAt(q->text, 0), "10 PRINT 1");
  EXPECT_EQ(EditorRow(1), Padded("10 PRINT 1"));
  // The board's echo and prompt reach the output window.
  EXPECT_EQ(OutputRow(1), Padded("10 PRINT 1"));
  EXPECT_EQ(OutputRow(2), Padded(">"));
  EXPECT_EQ(board.program, std::vector<std::string>{"10 PRINT 1"});
}

TEST_F(Dialogue, EnterInsideTheTextKeepsTheFollowingLine) {
  Start();
  Type("A\rB");
  platform::ScriptExtended(platform::scan::kUp);
  platform::ScriptKey(13);
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "A\rA\r");
  EXPECT_EQ(q->text.curLine, 1);
  EXPECT_EQ(q->text.lastLine, 1);
  EXPECT_EQ(LineAt(q->text, 1), "B");
  EXPECT_EQ(EditorRow(2), Padded("B"));
}

TEST_F(Dialogue, FileIsSentLineByLineWithPromptWaits) {
  Start();
  const int64_t t0 = platform::NowUs();
  SendFileLines(*q, "10 A=1\r\n20 PRINT A\r\n30 END\r\n");
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r20 PRINT A\r30 END\r");
  EXPECT_EQ(board.program, (std::vector<std::string>{"10 A=1", "20 PRINT A", "30 END"}));
  EXPECT_EQ(q->text.curLine, 3);
  EXPECT_EQ(q->text.lastLine, 3);
  EXPECT_EQ(q->text.viewRow, 4);
  const char* lines[] = {"10 A=1", "20 PRINT A", "30 END", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(LineAt(q->text, i), lines[i]) << "line " << i;
    EXPECT_EQ(EditorRow(i + 1), Padded(lines[i])) << "row " << i + 1;
  }
  // Each wait ended on the prompt, long before its limit.
  EXPECT_LT(platform::NowUs() - t0, kPromptWaitUs);
  EXPECT_EQ(q->lastReceived, '>');
  EXPECT_EQ(OutputRow(1), Padded("10 A=1"));
  EXPECT_EQ(OutputRow(2), Padded(">20 PRINT A"));
  EXPECT_EQ(OutputRow(3), Padded(">30 END"));
  EXPECT_EQ(OutputRow(4), Padded(">"));
  // No board byte is left to show.
  EXPECT_FALSE(ByteReady(q->link));
}

// A board that never answers stops the upload after the silence, with a message:
// going on would send the next lines into the void (or into a busy interpreter).
TEST_F(Dialogue, ASilentBoardStopsTheUploadWithAMessage) {
  board.silent = true;
  Start();
  const int64_t t0 = platform::NowUs();
  SendFileLines(*q, "10 A=1\r\n20 B=2\r\n30 C=3");
  const int64_t took = platform::NowUs() - t0;
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r");
  EXPECT_GE(took, kPromptSilenceUs);
  EXPECT_LT(took, kPromptSilenceUs + 100000);
  EXPECT_NE(OutputJoined().find("Upload stopped: the board does not answer (nothing received "
                              "for 5 s), after 1 of 3 lines."),
            std::string::npos)
      << OutputJoined();
}

// The interpreter's own pace (0.45 s for the first line, 60 ms for the next, bytes
// that come meanwhile lost) behind a USB adapter's latency: each line goes only once
// its prompt came, so every line is stored. Ending a wait after 8 ms of quiet lost
// most of them behind 16 ms.
TEST_F(Dialogue, EveryLineArrivesAtTheInterpretersPaceBehindAnyLatency) {
  std::string file;
  for (int n = 1; n <= 12; ++n) file += std::to_string(n * 10) + " PRINT " + std::to_string(n) + "\r\n";
  file += "130 IF A>5 THEN PRINT A\r\n";  // a ">" in the echo is no prompt
  for (int64_t latencyMs : {0, 16, 50}) {
    tools::BoardState chip;
    tools::BoardInit(chip, tools::BoardMode::kBasic);
    AttachImitation(fake, chip, latencyMs);
    if (!started) Start();
    SendFileLines(*q, file);
    EXPECT_EQ(chip.basic.program.size(), 13u) << latencyMs << " ms";
    EXPECT_EQ(chip.basic.program[130], "IF A>5 THEN PRINT A") << latencyMs << " ms";
    EXPECT_EQ(OutputJoined().find("Upload stopped"), std::string::npos) << OutputJoined();
    EXPECT_EQ(OutputJoined().find("error"), std::string::npos) << OutputJoined();
  }
}

TEST_F(Dialogue, ErrorAnswersAreCountedAndTheFirstIsNamed) {
  tools::BoardState chip;
  tools::BoardInit(chip, tools::BoardMode::kBasic);
  fake.onPcByte = [&](platform::FakeUart& f, uint8_t b) {
    std::string out;
    tools::BoardFeed(chip, b, platform::NowUs(), out);
    platform::FakeBoardSend(f, out);
    for (const auto& [due, text] : chip.basic.later) platform::FakeBoardSendAt(f, due, text);
    chip.basic.later.clear();
  };
  Start();
  SendFileLines(*q, "10 PRINT 1\r\nFOO\r\n20 PRINT 2\r\nBAR\r\n");
  EXPECT_EQ(chip.basic.program.size(), 2u);
  EXPECT_NE(OutputJoined().find("The board answered 2 lines with an error, the first is line 2 "
                              "of the file."),
            std::string::npos)
      << OutputJoined();
  EXPECT_EQ(q->text.lastLine, 4) << "every line was sent and kept";
}

TEST_F(Dialogue, EmptyFileLineIsStoredButNotSent) {
  Start();
  SendFileLines(*q, "10 A=1\r\n\r\n30 END\n");
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r30 END\r");
  EXPECT_EQ(q->text.lastLine, 3);
  EXPECT_EQ(LineAt(q->text, 1), "");
  EXPECT_EQ(LineAt(q->text, 2), "30 END");
}

// A line longer than 78 characters is sent cut, as it is kept, and the output window
// says so once at the end: how many were cut and the first of them.
TEST_F(Dialogue, LongFileLinesAreCutTo78AndSaidSo) {
  Start();  // the board prompts after each line
  q->text.fileName = "LONG.BAS";
  SendFileLines(*q, "10 A=1\r\n" + std::string(100, 'x') + "\r\n20 PRINT \"" +
                        std::string(80, 'y') + "\"\r\n");
  EXPECT_EQ(LineAt(q->text, 1), std::string(78, 'x'));
  EXPECT_EQ(platform::FakePcBytes(fake).substr(7, 79), std::string(78, 'x') + "\r");
  std::string shown;
  for (int r = 1; r <= 8; ++r) shown += OutputRow(r);
  EXPECT_NE(shown.find("Note!  LONG.BAS: 2 lines were longer than 78 characters and sent cut"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("(the first is line 2)"), std::string::npos) << shown;
}

TEST(FileLines, Split) {
  using platform::LineEnd;
  struct Case {
    std::string in;
    std::vector<std::string> out;
    LineEnd lineEnd;
    bool utf8;
  };
  const Case cases[] = {
      {"", {}, LineEnd::kCrLf, false},
      {"a", {"a"}, LineEnd::kCrLf, false},
      {"a\r\nb\r\n", {"a", "b"}, LineEnd::kCrLf, false},
      {"a\nb", {"a", "b"}, LineEnd::kLf, true},
      {"a\rb\r", {"a", "b"}, LineEnd::kCr, false},
      {"a\r\n\r\nb", {"a", "", "b"}, LineEnd::kCrLf, false},
      {"a\r\n\x1A" "garbage\n\n", {"a"}, LineEnd::kCrLf, false},
      {"10 REM \xC3\xA4\n", {"10 REM \x84"}, LineEnd::kLf, true},
      {"10 REM \x84\n", {"10 REM \x84"}, LineEnd::kLf, false},
  };
  for (const Case& c : cases) {
    platform::TextKind kind;
    EXPECT_EQ(SplitFileLines(c.in, kind), c.out) << "input: " << c.in;
    EXPECT_EQ(kind.lineEnd, c.lineEnd) << "input: " << c.in;
    EXPECT_EQ(kind.utf8, c.utf8) << "input: " << c.in;
  }
}

// F3 then F2 writes a file in the line ends and encoding it was read in (with the empty
// line the cursor stands on after the load).
TEST_F(Dialogue, F2SavesInTheFormF3Loaded) {
  const std::string files[] = {"10 A=1\r\n20 REM \x84\r\n", "10 A=1\n20 REM \x84\n",
                               "10 A=1\n20 REM \xC3\xA4\n", "10 A=1\r\n20 REM \xC3\xA4\r\n"};
  InTempDir();
  Start();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string error;
    ASSERT_TRUE(platform::SaveFile("A.BAS", file, error));
    Key(kF3);
    Key(kRight);  // the list holds ".." first, then A.BAS
    platform::ScriptKey(13);
    Run();
    EXPECT_EQ(LineAt(q->text, 1), "20 REM \x84");
    ASSERT_TRUE(SaveText(q->text, "COPY.BAS", error)) << error;
    std::string saved;
    ASSERT_TRUE(platform::ReadFileBytes("COPY.BAS", saved, error)) << error;
    EXPECT_EQ(saved, file + (file.find('\r') != std::string::npos ? "\r\n" : "\n"));
  }
}

TEST_F(Dialogue, F3PicksAFileAndSendsIt) {
  InTempDir();
  std::string error;
  ASSERT_TRUE(platform::SaveFile("PROG.BAS", "10 A=1\r\n20 END\r\n", error));
  Start();
  Key(kF3);
  Key(kRight);  // the list holds ".." first, then PROG.BAS
  platform::ScriptKey(13);
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r20 END\r");
  EXPECT_EQ(q->text.fileName, "PROG.BAS");
  EXPECT_EQ(q->text.lastLine, 2);
  EXPECT_EQ(tuikit::TopWindow(), 2);
}

TEST_F(Dialogue, F3WithAnUnreadableFileSaysSoAndKeepsTheText) {
  InTempDir();
  std::string error;
  ASSERT_TRUE(platform::SaveFile("GONE.BAS", "10 X\r\n", error));
  Start();
  Type("10 KEEP");
  Key(kF3);
  // Remove the file while the picker shows it; then choose it.
  static std::string* removeMe = nullptr;
  static std::string name;  // set on every run: the folder differs each time
  name = (tempDir / "GONE.BAS").string();
  removeMe = &name;
  platform::SetTickHook([] {
    if (removeMe) {
      std::string e;
      platform::RemoveFile(*removeMe, e);
      removeMe = nullptr;
    }
  });
  platform::ScriptExtended(platform::scan::kRight, platform::NowUs() + 200000);
  platform::ScriptKey(13);
  Run();
  platform::SetTickHook(nullptr);
  EXPECT_EQ(platform::FakePcBytes(fake), "");
  EXPECT_EQ(LineAt(q->text, 0), "10 KEEP");
  EXPECT_EQ(OutputRow(1).substr(0, 21), "Error!  Cannot load /");
}

TEST_F(Dialogue, F3RefusesAFifoAndAnOversizedFileAtOnce) {
  // A FIFO without writer would block the load for ever; a 2 MiB file is no BASIC
  // program of 512 lines. Each is refused with its reason, nothing is sent, the text stays.
  InTempDir();
  Start();
  Type("10 KEEP");
  Run();
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {{"PIPE.BAS", "PIPE.BAS: not a regular file"},
                        {"BIG.BAS", "BIG.BAS: too large (2097152 bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (tempDir / c.name).string();
    if (std::string(c.name) == "PIPE.BAS") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      { std::ofstream create(path); }
      std::filesystem::resize_file(path, uintmax_t(2) << 20);
    }
    Key(kF3);
    Key(platform::scan::kRight);  // ".." first, then the one file
    platform::ScriptKey(13);
    Run();
    EXPECT_EQ(platform::FakePcBytes(fake), "");
    EXPECT_EQ(LineAt(q->text, 0), "10 KEEP");
    // The message names the full path, so where it wraps depends on the temporary
    // folder's name: the rows are read as one text, which the wrap leaves unbroken.
    std::string shown, unbroken;
    for (int r = 1; r <= 8; ++r) {
      shown += OutputRow(r) + "\n";
      unbroken += OutputRow(r);
    }
    EXPECT_NE(unbroken.find(c.reason), std::string::npos) << shown;
    std::filesystem::remove(path);
  }
}

TEST_F(Dialogue, F4KeepsOnlyTheProgramLines) {
  board.program = {"10 A=1", "20 PRINT A"};
  Start();
  Type("old text");
  Key(kF4);
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "LIST\r");
  EXPECT_EQ(q->text.lastLine, 2);
  EXPECT_EQ(q->text.curLine, 2);
  EXPECT_EQ(q->text.viewRow, 3);
  EXPECT_EQ(LineAt(q->text, 0), "10 A=1");
  EXPECT_EQ(LineAt(q->text, 1), "20 PRINT A");
  EXPECT_EQ(LineAt(q->text, 2), "");
  EXPECT_EQ(EditorRow(1), Padded("10 A=1"));
  EXPECT_EQ(EditorRow(2), Padded("20 PRINT A"));
  EXPECT_EQ(EditorRow(3), Padded(""));
  // What LIST brought is not shown in the output window.
  EXPECT_EQ(OutputRow(1), Padded(""));
  EXPECT_EQ(q->lastReceived, '>');
}

TEST_F(Dialogue, F4RightAfterEnterKeepsTheEchoOutOfTheListing) {
  Start();
  Type("10 A=1");
  platform::ScriptKey(13);
  Key(kF4);  // pressed before the echo and the prompt were shown
  Run();
  EXPECT_EQ(q->text.lastLine, 1);
  EXPECT_EQ(LineAt(q->text, 0), "10 A=1");
  EXPECT_EQ(LineAt(q->text, 1), "");
  EXPECT_EQ(OutputRow(1), Padded("10 A=1"));  // the echo went to the output window
  EXPECT_EQ(OutputRow(2), Padded(">"));
}

// F4 pressed right after Enter, while the interpreter still stores the line (0.45 s
// for the first after reset, 60 ms for the next) and behind an adapter's latency: a
// quiet moment after the echo is no sign that it has finished, and the LIST it drops
// then lost the listing (the text came back empty). LIST waits for the line's prompt.
TEST_F(Dialogue, F4BeforeThePromptOfTheLastLineWaitsForIt) {
  for (int64_t latencyMs : {0, 16, 50}) {
    SCOPED_TRACE(std::to_string(latencyMs) + " ms");
    tools::BoardState chip;
    tools::BoardInit(chip, tools::BoardMode::kBasic);
    AttachImitation(fake, chip, latencyMs);
    if (!started) Start();
    const char* lines[] = {"10 A=1", "20 PRINT A"};
    const char* listed[] = {"10     A=1", "20     PRINT A"};
    for (int n = 0; n < 2; ++n) {
      Type(std::string(lines[n]) + "\r");
      Key(kF4);
      Run();
      ASSERT_EQ(chip.basic.program.size(), size_t(n + 1));
      EXPECT_EQ(q->text.lastLine, n + 1);
      for (int i = 0; i <= n; ++i) EXPECT_EQ(LineAt(q->text, i), listed[i]) << "line " << i;
    }
    Type("NEW\r");  // the next round begins on a cleared board
    Run();
  }
}

TEST_F(Dialogue, F4WhileTheBoardKeepsPrintingWaitsHalfASecondAtMost) {
  board.silent = true;
  Start();
  const int64_t t0 = platform::NowUs();
  for (int i = 0; i < 2000; ++i) platform::FakeBoardSendAt(fake, t0 + 1042 * i, "x");
  Key(kF4);
  Run();
  // LIST went out after half a second of the endless output.
  ASSERT_EQ(fake.timeline.empty(), false);
  int64_t listAt = -1;
  for (const platform::FakeEvent& e : fake.timeline)
    if (e.kind == platform::FakeEvent::kPcByte && e.byte == 'L') listAt = e.timeUs;
  EXPECT_GE(listAt, t0 + 500000);
  EXPECT_LT(listAt, t0 + 510000);
}

// F4 after F7 while the program runs and prints: its prompt never comes, so the wait
// for it ends after kPromptSilenceUs, and LIST goes out then: F4 never hangs.
TEST_F(Dialogue, F4WhileARunningProgramPrintsWaitsForItsPromptFiveSecondsAtMost) {
  board.silent = true;
  Start();
  const int64_t t0 = platform::NowUs();
  platform::FakeBoardSendAt(fake, t0 + 5000, "RUN\r\n");
  for (int i = 0; i < 8000; ++i) platform::FakeBoardSendAt(fake, t0 + 10000 + 1042 * i, "x");
  Key(kF7);
  Key(kF4);
  Run();
  int64_t listAt = -1;
  for (const platform::FakeEvent& e : fake.timeline)
    if (e.kind == platform::FakeEvent::kPcByte && e.byte == 'L') listAt = e.timeUs;
  EXPECT_GE(listAt, t0 + kPromptSilenceUs);
  EXPECT_LT(listAt, t0 + kPromptSilenceUs + 20000);
}

// A board that sends nothing at all: after one second of silence the program text the
// user had is kept, and the user is told the board did not answer.
TEST_F(Dialogue, F4FromASilentBoardEndsAfterOneSecondAndKeepsTheText) {
  board.silent = true;
  Start();
  Type("10 X=1\r20 END");
  const int64_t t0 = platform::NowUs();
  Key(kF4);
  Run();
  const int64_t took = platform::NowUs() - t0;
  EXPECT_GE(took, int64_t(kListSilentSteps) * kListDelay * 2000);
  EXPECT_LT(took, int64_t(kListSilentSteps) * kListDelay * 2000 + 40000);
  EXPECT_EQ(q->text.lastLine, 1);
  EXPECT_EQ(LineAt(q->text, 0), "10 X=1");
  EXPECT_EQ(LineAt(q->text, 1), "20 END");
  EXPECT_EQ(EditorRow(1), Padded("10 X=1"));
  EXPECT_EQ(EditorRow(2), Padded("20 END"));
  EXPECT_EQ(OutputRow(1), Padded("Error!  The board did not answer LIST; the text is unchanged."));
}

// An empty listing that the board did send still empties the text.
TEST_F(Dialogue, F4WithAnEmptyListingEmptiesTheText) {
  board.silent = true;
  Start();
  Type("10 X=1");
  Run();
  ASSERT_EQ(LineAt(q->text, 0), "10 X=1");
  platform::FakeBoardSend(fake, "LIST\r\nREADY\r\n>", 100000);
  FetchListing(*q);
  EXPECT_EQ(q->text.lastLine, 0);
  EXPECT_EQ(LineAt(q->text, 0), "");
}

// LIST re-spaces the statements, so a line of 78 characters in the file comes back
// longer: it is kept whole, said, and typing in it does not cut it.
TEST_F(Dialogue, F4KeepsLongLinesWholeAndSilenceCountsFromTheLastByte) {
  board.silent = true;
  Start();
  // The listing trickles in with 0.9 s gaps: each gap is below the silence limit.
  const int64_t t0 = platform::NowUs();
  const std::string longLine = "10     FOR I=1 TO 3 :  PRINT I :  NEXT I" + std::string(50, 'z');
  platform::FakeBoardSendAt(fake, t0 + 900000, "LIST\r\n");
  platform::FakeBoardSendAt(fake, t0 + 1800000, longLine + "\r\n20 END\r\n");
  platform::FakeBoardSendAt(fake, t0 + 2700000, "READY\r\n>");
  FetchListing(*q);
  EXPECT_EQ(q->text.lastLine, 2);
  EXPECT_EQ(LineAt(q->text, 0), longLine);
  EXPECT_EQ(LineAt(q->text, 1), "20 END");
  EXPECT_GE(platform::NowUs(), t0 + 2700000 + 1000000);
  EXPECT_NE(OutputJoined().find("1 listed line is longer than 78 characters and kept whole "
                              "(the first: line 1, 90); the editor shows the first 78."),
            std::string::npos)
      << OutputJoined();
  // typing in it keeps the tail
  q->text.curLine = 0;
  q->text.curColumn = 1;
  TypeChar(q->text, 'X');
  EXPECT_EQ(LineAt(q->text, 0), "X" + longLine);
}

TEST_F(Dialogue, F4KeepsAtMostALimitPerLineAndSaysWhatWasCut) {
  board.silent = true;
  Start();
  platform::FakeBoardSend(fake, "LIST\r\n" + std::string(kListLineLimit + 10, 'q') +
                                    "\r\nREADY\r\n>", 100000);
  FetchListing(*q);
  EXPECT_EQ(LineAt(q->text, 0), std::string(kListLineLimit, 'q'));
  EXPECT_NE(OutputJoined().find("Error!  The board sent a line of more than 1024 characters; 10 "
                              "were not kept."),
            std::string::npos)
      << OutputJoined();
}

TEST_F(Dialogue, ListingOfFiveHundredLinesScrollsTheView) {
  for (int i = 1; i <= 500; ++i) board.program.push_back(std::to_string(i * 10) + " REM");
  Start();
  Key(kF4);
  Run();
  EXPECT_EQ(q->text.lastLine, 500);
  EXPECT_EQ(q->text.viewRow, 12);
  EXPECT_EQ(LineAt(q->text, 499), "5000 REM");
  EXPECT_EQ(EditorRow(11), Padded("5000 REM"));
  EXPECT_EQ(EditorRow(1), Padded("4900 REM"));
}

TEST_F(Dialogue, FullScreenTerminalKeys) {
  Start();
  Key(kF6);
  platform::ScriptKey(8);
  Type("a");
  Key(platform::scan::kF1);  // 0 sent, the scan code dropped
  Key(kF6);                  // 0 sent, the terminal ends
  Key(kF6);
  Type("b");
  platform::ScriptKey(27);   // sent, the terminal ends
  Type("c");                 // back in the editor
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), std::string("\x7F" "a\0\0b\x1B", 6));
  EXPECT_EQ(LineAt(q->text, 0), "c");
  EXPECT_EQ(tuikit::TopWindow(), 2);
  EXPECT_EQ(tuikit::CurrentWindow(), kEditorWindow);
}

TEST_F(Dialogue, PastedSymbolsAreNotSentAsControlKeys) {
  // The left arrow (1Bh) and the bullet (07h) pasted into the terminal would reach the
  // board as Esc and the bell, and the arrow would end the terminal: neither is sent.
  Start();
  Key(kF6);
  platform::ScriptKeys({{0x1B, 0, true}, {0x07, 0, true}});
  Type("a");
  platform::ScriptKey(27);
  Type("c");
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "a\x1B");
  EXPECT_EQ(LineAt(q->text, 0), "c");
}

TEST_F(Dialogue, APastedLeftArrowDoesNotStopAnUpload) {
  // Between the lines of an upload only the Esc key stops it; a pasted left arrow (1Bh)
  // waits as the character it is and is typed once the upload is done.
  Start();
  platform::ScriptKeys({{0x1B, 0, true}});
  SendFileLines(*q, "10 A=1\r\n20 B=2\r\n");
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r20 B=2\r");
  Run();
  EXPECT_EQ(LineAt(q->text, 2), "\x1B");
}

TEST_F(Dialogue, FullScreenTerminalShowsTheBoard) {
  Start();
  Key(kF6);
  Type("PRINT 7\r");
  static std::string row;
  row.clear();
  platform::SetTickHook([] {
    if (tuikit::TopWindow() == 3) row = platform::ScreenText(2, 2, 78) + platform::ScreenText(2, 3, 78);
  });
  platform::ScriptKey(27, 0, platform::NowUs() + 500000);
  Run();
  platform::SetTickHook(nullptr);
  EXPECT_EQ(row, Padded("PRINT 7") + Padded(">"));
  // The editor screen is back as it was.
  EXPECT_EQ(platform::CellChar(1, 15), 0xC9);
}

TEST_F(Dialogue, RunStopAndNewBytes) {
  struct Case { uint8_t scan; std::string bytes; };
  const Case cases[] = {{kF7, "RUN\r"}, {kF8, "\x03"}, {kF9, "NEW\r"}};
  for (const Case& c : cases) {
    platform::FakeUartInit(fake);
    AttachBasicBoard(fake, board);
    InitQuorbelState(*q);
    platform::ScriptKey(' ');
    QuorbelOptions options;
    options.fake = &fake;
    StartQuorbel(*q, options);
    Type("10 X");
    Key(c.scan);
    Run();
    EXPECT_EQ(platform::FakePcBytes(fake), c.bytes) << int(c.scan);
    EXPECT_EQ(LineAt(q->text, 0), "10 X");
    EndQuorbel(*q);
  }
  EXPECT_EQ(board.ctrlC, 1);
}

TEST_F(Dialogue, VanishedAdapterIsToldOnceAndTheEditorGoesOn) {
  Start();
  Type("10 A=1");
  Run();
  fake.vanishOnNextIo = true;
  platform::ScriptKey(13);
  Type("20 B=2\r");
  Run();
  EXPECT_EQ(OutputRow(1).substr(0, 8), "Error!  ");
  EXPECT_NE(OutputRow(1).find("COM2"), std::string::npos);
  int told = 0;  // once, not for every byte
  for (int r = 1; r <= 8; ++r) told += OutputRow(r).find("Error!") != std::string::npos;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(q->text.lastLine, 2);
  EXPECT_EQ(LineAt(q->text, 1), "20 B=2");
}

TEST_F(Dialogue, ByteArrivingBeforeTheLoopIsShownOnceItRuns) {
  Start();
  platform::FakeBoardSend(fake, "*");
  EXPECT_EQ(OutputRow(1), Padded(""));
  Run();
  EXPECT_EQ(OutputRow(1), Padded("*"));
}

}  // namespace
}  // namespace quorbel::testing
