#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fixture.h"

#include "quorbel/dialogue.h"
#include "tuikit/windows.h"

namespace quorbel::testing {
namespace {

using platform::scan::kDel;
using platform::scan::kDown;
using platform::scan::kEnd;
using platform::scan::kF2;
using platform::scan::kF5;
using platform::scan::kHome;
using platform::scan::kLeft;
using platform::scan::kPgUp;
using platform::scan::kRight;
using platform::scan::kUp;

struct KeyLoop : QuorbelTest {};

TEST_F(KeyLoop, TypingAtColumnTenOfAnEmptyLine) {
  Start();
  Key(kRight, 9);
  Type("x");
  Run();
  EXPECT_EQ(LineAt(q->text, 0), "         x");
  EXPECT_EQ(EditorRow(1), Padded("         x"));
  EXPECT_EQ(q->text.curColumn, 11);
  EXPECT_EQ(platform::WhereX(), 11);  // console cursor after the key
  EXPECT_EQ(platform::WhereY(), 1);
}

TEST_F(KeyLoop, EditingKeysOnTheScreen) {
  Start();
  Type("ABCDEF");
  Key(kHome);
  platform::ScriptKey(8);        // Backspace at column 1: nothing
  Key(kLeft);                    // Left at column 1: nothing
  Key(kRight, 2);
  Key(kDel);                     // removes C
  platform::ScriptKey(8);        // removes B
  Type("x");
  Key(kEnd);
  Type("!");
  Run();
  EXPECT_EQ(LineAt(q->text, 0), "AxDEF!");
  EXPECT_EQ(EditorRow(1), Padded("AxDEF!"));
  EXPECT_EQ(q->text.curColumn, 7);
  EXPECT_EQ(platform::FakePcBytes(fake), "");
}

TEST_F(KeyLoop, ControlCodesAreTextAndDoNotMoveTheRow) {
  Start();
  Type(std::string("a\x07" "b\x0A" "c", 5));
  Run();
  EXPECT_EQ(LineAt(q->text, 0), std::string("a\x07" "b\x0A" "c", 5));
  EXPECT_EQ(platform::CellChar(3, 2), 0x07);  // shown as its glyph
  EXPECT_EQ(EditorRow(2), Padded(""));
  EXPECT_EQ(platform::Screen().bellsTotal, 0);
}

// A character that came as text is typed even where its code is a key of the line
// editor: a pasted left arrow (1Bh) does not ask to exit, a note (0Dh) sends nothing.
TEST_F(KeyLoop, LiteralCharactersAreTypedNotRun) {
  Start();
  platform::ScriptKeys({{'a', 0, false}, {0x1B, 0, true}, {0x0D, 0, true}, {0x08, 0, true}});
  Run();
  EXPECT_EQ(LineAt(q->text, 0), "a\x1B\x0D\x08");
  EXPECT_FALSE(q->exitConfirmed);
  EXPECT_EQ(platform::FakePcBytes(fake), "");
  EXPECT_EQ(EditorRow(2), Padded(""));
}

TEST_F(KeyLoop, DownAndUpMoveThroughTheTextAndScroll) {
  Start();
  for (int i = 0; i < 15; ++i) {
    // Appended rather than "L" + std::to_string(i): GCC 12 at -O3 warns wrongly (-Wrestrict)
    // about the string operator+ on a literal.
    Type(std::string("L").append(std::to_string(i)));
    platform::ScriptKey(13);
  }
  Run();
  // Lines 0..14 typed, line 15 empty; the view scrolled, row 12 holds line 15.
  EXPECT_EQ(q->text.lastLine, 15);
  EXPECT_EQ(q->text.viewRow, 12);
  EXPECT_EQ(EditorRow(1), Padded("L4"));
  EXPECT_EQ(EditorRow(11), Padded("L14"));
  EXPECT_EQ(EditorRow(12), Padded(""));

  Key(kUp, 12);  // row 1 reached at line 4, then the view follows the cursor
  Run();
  EXPECT_EQ(q->text.curLine, 3);
  EXPECT_EQ(q->text.viewRow, 1);
  EXPECT_EQ(EditorRow(1), Padded("L3"));
  EXPECT_EQ(EditorRow(12), Padded("L14"));

  Key(kDown, 14);  // to the last line; the last key does nothing more
  Run();
  EXPECT_EQ(q->text.curLine, 15);
  EXPECT_EQ(q->text.viewRow, 12);
  EXPECT_EQ(EditorRow(1), Padded("L4"));
  EXPECT_EQ(EditorRow(12), Padded(""));
}

TEST_F(KeyLoop, SixHundredLinesStopUpAndPageUpAtLine89AndSaveFrom89) {
  InTempDir();
  Start();
  for (int i = 0; i < 600; ++i) {
    Type(std::string("L").append(std::to_string(i)));
    platform::ScriptKey(13);
  }
  Run();
  ASSERT_EQ(q->text.lastLine, 600);
  ASSERT_EQ(q->text.curLine, 600);
  Key(kUp, 600);
  Run();
  EXPECT_EQ(q->text.curLine, 89);
  EXPECT_EQ(q->text.viewRow, 1);
  EXPECT_EQ(EditorRow(1), Padded("L89"));
  EXPECT_EQ(EditorRow(2), Padded("L90"));

  Key(kDown, 30);
  Key(kPgUp, 60);
  Run();
  EXPECT_EQ(q->text.curLine, 89);
  // No row shows a line that is no longer stored.
  for (int r = 1; r < q->text.viewRow; ++r) EXPECT_EQ(EditorRow(r), Padded("")) << "row " << r;
  EXPECT_EQ(EditorRow(q->text.viewRow), Padded("L89"));

  Key(kF2);
  Type("BIG\r");
  Run();
  std::string expected;
  for (int i = 89; i < 600; ++i) expected.append("L").append(std::to_string(i)).append("\r\n");
  expected += "\r\n";  // line 600, the empty last line
  EXPECT_EQ(ReadFile("BIG.BAS"), expected);
}

TEST_F(KeyLoop, F5OnLineThreeOfFive) {
  Start();
  for (int i = 1; i <= 5; ++i) {
    Type("line" + std::to_string(i));
    if (i < 5) platform::ScriptKey(13);
  }
  Key(kUp, 2);  // on line index 2, the third line
  Key(kRight, 3);
  Key(kF5);
  Run();
  EXPECT_EQ(q->text.lastLine, 5);
  EXPECT_EQ(q->text.curLine, 2);
  EXPECT_EQ(q->text.curColumn, 1);
  const char* lines[] = {"line1", "line2", "", "line3", "line4", "line5"};
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(LineAt(q->text, i), lines[i]) << "line " << i;
    EXPECT_EQ(EditorRow(i + 1), Padded(lines[i])) << "row " << i + 1;
  }
}

TEST_F(KeyLoop, SaveNamesAndContents) {
  InTempDir();
  struct Case { std::string typed; std::string file; };
  const Case cases[] = {
      {"PROG", "PROG.BAS"},
      {"PROG.TXT", "PROG.TXT"},
      {"sub.dir/X", ""},  // no such directory: reported below
  };
  Start();
  Type("10 PRINT 1\r20 GOTO 10");
  Run();
  for (const Case& c : cases) {
    Key(kF2);
    platform::ScriptKey(25);  // Ctrl-Y empties the proposed name
    Type(c.typed + "\r");
    Run();
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(c.file), "10 PRINT 1\r\n20 GOTO 10\r\n") << c.typed;
      EXPECT_EQ(q->text.fileName, c.file);
    }
    EXPECT_EQ(tuikit::TopWindow(), 2);
    EXPECT_EQ(tuikit::CurrentWindow(), kEditorWindow);
  }
  // The failed save says which file and why in the output window.
  EXPECT_EQ(OutputRow(1).substr(0, 34), "Error!  Not saved: sub.dir/X.BAS: ");
  EXPECT_EQ(q->text.curLine, 1);  // the text is untouched
  EXPECT_EQ(LineAt(q->text, 1), "20 GOTO 10");
}

// F2 over a file the user may write, in a folder the user may not write (a shared
// folder of listings): the file is written in place, keeps its owner, and no other
// name appears. quorbel runs as user nobody in a child process for this.
TEST_F(KeyLoop, SaveOverAWritableFileInAReadOnlyFolder) {
  struct passwd* pw = getpwnam("nobody");
  if (geteuid() != 0 || pw == nullptr) GTEST_SKIP() << "needs root and user nobody";
  // Under /tmp, not the test run's private folder: nobody must reach it.
  char tmpl[] = "/tmp/quorbel-f2-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/F2.BAS";
  std::string error;
  ASSERT_TRUE(platform::SaveFile(file, "10 REM old\r\n", error)) << error;
  ASSERT_EQ(chown(file.c_str(), pw->pw_uid, pw->pw_gid), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0 || chdir(tmpl) != 0) _exit(3);
    Start();
    Type("10 PRINT \"new\"\r20 GOTO 10");
    Key(kF2);
    platform::ScriptKey(25);  // Ctrl-Y empties the proposed name
    Type("F2\r");
    Run();
    const std::string shown = OutputRow(1) + "|" + q->text.fileName;
    (void)!write(out[1], shown.data(), shown.size());
    _exit(0);
  }
  close(out[1]);
  std::string shown;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.find('|') + 1), "F2.BAS");
  std::string saved;
  EXPECT_TRUE(platform::ReadFileBytes(file, saved, error)) << error;
  EXPECT_EQ(saved, "10 PRINT \"new\"\r\n20 GOTO 10\r\n");
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, pw->pw_uid);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir, "*.*", false, entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "F2.BAS");
  chmod(dir.c_str(), 0755);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(KeyLoop, SaveWithEmptyNameWritesNothingAndEscDoesNotCancel) {
  InTempDir();
  Start();
  Type("10 X=1");
  Key(kF2);
  platform::ScriptKey('\r');  // empty name
  Key(kF2);
  Type("KEEP");
  platform::ScriptKey(27);    // Esc still saves
  Run();
  std::vector<platform::DirEntry> entries;
  std::string error;
  ASSERT_TRUE(platform::ListDirectory(".", "*.*", false, entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "KEEP.BAS");
  EXPECT_EQ(ReadFile("KEEP.BAS"), "10 X=1\r\n");

  // The name is proposed again: Enter saves to it once more.
  Type("0");
  Key(kF2);
  platform::ScriptKey('\r');
  Run();
  EXPECT_EQ(ReadFile("KEEP.BAS"), "10 X=10\r\n");
}

// A proposed name longer than the 29 columns of the field (a file that F3 loaded from
// a sub-directory, or from outside the current one) shows cut there; Enter on the
// unchanged field saves to the whole name, not to the cut one.
TEST_F(KeyLoop, SaveKeepsAProposedNameLongerThanTheField) {
  InTempDir();
  const std::string sub = "a-directory-with-a-long-name";
  std::filesystem::create_directories(sub);
  const std::string names[] = {sub + "/PROG.BAS", (tempDir / sub / "ABS.BAS").string()};
  Start();
  Type("10 PRINT 1");
  Run();
  for (const std::string& name : names) {
    q->text.fileName = name;
    Key(kF2);
    platform::ScriptKey('\r');
    Run();
    EXPECT_EQ(q->text.fileName, name);
    EXPECT_EQ(ReadFile(name), "10 PRINT 1\r\n") << name;
  }
  // Nothing was written under a cut name.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tempDir))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ABS.BAS", "PROG.BAS"}));
}

TEST_F(KeyLoop, SaveDialogScreen) {
  Start();
  Key(kF2);
  Type("AB");
  // Look at the dialog while it waits for the next key: the tick hook runs in that wait.
  static std::string row;
  row.clear();
  platform::SetTickHook([] {
    if (tuikit::TopWindow() == 3) row = platform::ScreenText(13, 11, 43);
  });
  platform::ScriptKey(27, 0, 500000);
  Run();
  platform::SetTickHook(nullptr);
  EXPECT_EQ(row, "\xBA Save as:  AB" + std::string(27, '_') + " \xBA");
}

TEST_F(KeyLoop, EscThenNKeepsTheProgramAndTheText) {
  Start();
  Type("10 REM");
  platform::ScriptKey(27);
  Type("n");
  Run();
  EXPECT_FALSE(q->exitConfirmed);
  EXPECT_EQ(LineAt(q->text, 0), "10 REM");
  EXPECT_EQ(EditorRow(1), Padded("10 REM"));
  EXPECT_EQ(tuikit::TopWindow(), 2);

  platform::ScriptKey(27);
  platform::ScriptExtended(platform::scan::kF1);  // another key: the whole key is taken
  Type("Y");
  Run();
  EXPECT_FALSE(q->exitConfirmed);
  EXPECT_EQ(LineAt(q->text, 0), "10 REMY");  // the F1's scan code was not typed

  platform::ScriptKey(27);
  Type("y");
  Run();
  EXPECT_TRUE(q->exitConfirmed);
}

TEST_F(KeyLoop, ExitDialogScreen) {
  Start();
  platform::ScriptKey(27);
  static std::string row;
  row.clear();
  platform::SetTickHook([] {
    if (tuikit::TopWindow() == 3) row = platform::ScreenText(20, 11, 31);
  });
  platform::ScriptKey('n', 0, 500000);
  Run();
  platform::SetTickHook(nullptr);
  EXPECT_EQ(row, "\xBA Exit to DOS?  Y/N" + std::string(11, ' ') + "\xBA");
}

TEST_F(KeyLoop, BoardOutputOneBytePerPass) {
  Start();
  platform::FakeBoardSend(fake, "AB\r\nC");
  EXPECT_TRUE(KeyLoopPass(*q));
  EXPECT_EQ(OutputRow(1), Padded("A"));
  EXPECT_TRUE(KeyLoopPass(*q));
  EXPECT_EQ(OutputRow(1), Padded("AB"));
  Run();
  EXPECT_EQ(OutputRow(1), Padded("AB"));
  EXPECT_EQ(OutputRow(2), Padded("C"));
  EXPECT_EQ(tuikit::CurrentWindow(), kEditorWindow);
}

TEST_F(KeyLoop, IdleLoopWaitsInsteadOfPolling) {
  Start();
  // A byte after 2 s and a key after 5 s: the loop sleeps until each is due.
  platform::FakeBoardSendAt(fake, platform::NowUs() + 2000000, "Z");
  const int64_t t0 = platform::NowUs();
  platform::ScriptKey('k', 0, t0 + 5000000);
  const size_t sleepsBefore = platform::VirtualSleeps().size();
  Run();
  EXPECT_EQ(OutputRow(1), Padded("Z"));
  EXPECT_EQ(LineAt(q->text, 0), "k");
  EXPECT_EQ(platform::NowUs(), t0 + 5000000);
  EXPECT_LE(platform::VirtualSleeps().size() - sleepsBefore, 10u);
}

TEST_F(KeyLoop, TricklingOutputIsShownEvery20MsNotForEveryByte) {
  Start();
  const int64_t t0 = platform::NowUs();
  std::string sent;
  for (int i = 0; i < 200; ++i) {
    const char c = char('a' + i % 26);
    platform::FakeBoardSendAt(fake, t0 + 1042 * (i + 1), std::string(1, c));
    if (i < 78) sent.push_back(c);
  }
  platform::ScriptKey('k', 0, t0 + 100000);
  const int presentsBefore = platform::Screen().presents;
  Run();
  const int presents = platform::Screen().presents - presentsBefore;
  EXPECT_GE(presents, 5);
  // 0.2 s of output, a byte per millisecond: the screen is shown about twice per 20 ms
  // (the look for a key and the wait after it), not for each of the 200 bytes.
  EXPECT_LE(presents, 40);
  EXPECT_EQ(OutputRow(1), sent);
  EXPECT_EQ(LineAt(q->text, 0), "k");
}

TEST_F(KeyLoop, HelpFileBesideTheProgramOrInTheCurrentDirectory) {
  InTempDir();
  std::string error;
  ASSERT_TRUE(platform::SaveFile("QUORBEL.HLP", "#Hauptmenue\r\n", error));
  EXPECT_EQ(HelpFilePath("QUORBEL.HLP"), "QUORBEL.HLP");
}

}  // namespace
}  // namespace quorbel::testing
