// The main bar, the pull-downs and the rules that lead from one state to the next, and
// the compile window with its listing, report and hex dump.
#include <gtest/gtest.h>

#include "shell/files.h"
#include "shelltest.h"

namespace {

using platform::scan::kDown;
using platform::scan::kLeft;
using platform::scan::kRight;
using platform::scan::kUp;

class MainLoopTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shelltest::WriteFile("VELKO.TAB", shelltest::kTestTable);
  }
  shell::ShellState& S() { return shell::Shell(); }
  void Ext(uint8_t scan) { platform::ScriptExtended(scan); }
  void Keys(const std::string& k) { platform::ScriptText(k); }
  void Pass() { shell::MainLoopPass(S()); }
  void ExpectScriptUsed() {
    EXPECT_EQ(platform::ScriptKeysLeft(), 0);
    EXPECT_EQ(platform::ScriptOverruns(), 0);
  }
};

TEST_F(MainLoopTest, BarShowsSevenTitlesWithFileHighlighted) {
  StartShell();
  Keys("\x1b");   // ignored on the bar
  Keys("\r");     // File
  Keys("\x1b");   // leaves the File pull-down
  WatchScreens();
  Pass();
  ExpectScriptUsed();
  EXPECT_EQ(S().mainState, shell::kStateFile);
  std::string row2 = Row(2);
  // Each title is centred in its 11 columns.
  EXPECT_EQ(row2.substr(1, 77),
            "   File       Edit      Compile      Run     Terminal    Hexedit    Options  ");
  // File is highlighted (selected attribute), Edit is not.
  EXPECT_EQ(platform::CellAttr(3, 2), 0x70);
  EXPECT_EQ(platform::CellAttr(14, 2) & 0xF0, 0x10);
}

TEST_F(MainLoopTest, DownOnTheBarActsAsEnterAndUpDoesNothing) {
  StartShell();
  Ext(kRight);
  Ext(kRight);
  Ext(kDown);   // opens the Compile pull-down
  Keys("\x1b");
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateCompile);
  Ext(kUp);     // nothing happens in this pass
  Pass();
  EXPECT_EQ(S().mainState & 0xFF, shell::kStateCompile);
  EXPECT_EQ(S().mainState >> 8, 1);
  EXPECT_EQ(tuikit::TopWindow(), 1);
  ExpectScriptUsed();
}

TEST_F(MainLoopTest, LeftAtFileAndEscOnTheBarDoNothing) {
  StartShell();
  Ext(kLeft);
  Keys("\x1b");
  Keys("\r");   // still File: the pull-down opens
  Keys("Q");    // Quit
  Keys("y");
  Pass();
  ExpectScriptUsed();
  EXPECT_TRUE(S().exitRequested);
}

TEST_F(MainLoopTest, QuitAnsweredWithOtherKeysKeepsTheFileMenuOpen) {
  StartShell();
  Keys("\r");
  Keys("Qn");   // no: the pull-down stays
  Keys("Qx");
  Keys("QY");   // upper case Y quits
  Pass();
  ExpectScriptUsed();
  EXPECT_TRUE(S().exitRequested);
  EXPECT_EQ(tuikit::TopWindow(), 1);
}

TEST_F(MainLoopTest, RightInFileWithLoadHighlightedOpensTheEditorAtOnce) {
  StartShell();
  Keys("\r");
  Ext(kRight);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateEdit);
  EXPECT_TRUE(S().openAtOnce);
  // The next pass only draws the bar and runs the editor.
  Keys("ACC 7");
  Keys("\x1b");
  Pass();
  ExpectScriptUsed();
  EXPECT_TRUE(S().sourceChanged);
  EXPECT_EQ(shelltest::ReadFile("WORK.VLK"), "ACC 7");
  EXPECT_FALSE(S().openAtOnce);
}

TEST_F(MainLoopTest, RightInFileWithAnotherItemOnlyMovesTheBar) {
  StartShell();
  Keys("\r");
  Ext(kDown);
  Ext(kRight);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateEdit);  // the bar shows Edit
  EXPECT_FALSE(S().openAtOnce);
  Keys("\r\x1b");  // Enter on the bar opens Edit: the editor, left at once
  Pass();
  ExpectScriptUsed();
  EXPECT_TRUE(S().sourceChanged);
}

TEST_F(MainLoopTest, RightInHexeditKeepsHexeditAndLeftGoesToTerminal) {
  StartShell();
  for (int i = 0; i < 5; ++i) Ext(kRight);
  Keys("\r");
  Ext(kRight);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateHexedit);
  EXPECT_FALSE(S().openAtOnce);
  Keys("\r");
  Ext(kLeft);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateTerminal);
  ExpectScriptUsed();
}

TEST_F(MainLoopTest, CompilePullDownNeighbours) {
  StartShell();
  Ext(kRight);
  Ext(kRight);
  Keys("\r");
  Ext(kRight);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateRun);
  Ext(kLeft);
  Keys("\r");
  Ext(kLeft);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateEdit);
  ExpectScriptUsed();
}

TEST_F(MainLoopTest, OptionsRightWrapsToFileAndLeftGoesToHexedit) {
  StartShell();
  for (int i = 0; i < 6; ++i) Ext(kRight);
  Keys("\r");
  Ext(kRight);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateFile);
  Ext(kLeft);  // Left at File on the bar does nothing
  for (int i = 0; i < 6; ++i) Ext(kRight);
  Keys("\r");
  Ext(kLeft);
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateHexedit);
  Keys("\x1b");  // ignored on the bar; then Options again and Esc
  Ext(kRight);
  Keys("\r\x1b");
  Pass();
  EXPECT_EQ(S().mainState, shell::kStateOptions);
  ExpectScriptUsed();
}

// File and Hexedit reopen on the item chosen last, Compile always on its first one.
TEST_F(MainLoopTest, PullDownsReopenOnTheirLastItemExceptCompile) {
  StartShell();
  auto rtsPulses = [this] {
    int n = 0;
    for (const auto& e : fake.timeline)
      if (e.kind == platform::FakeEvent::kModem && e.rts) ++n;
    return n;
  };
  // File: Save chosen (its name field left with Esc), then the pull-down left.
  Keys("\r");
  Ext(kDown);
  Ext(kDown);
  Keys("\r\x1b\x1b");
  Pass();
  // Reopened, Enter chooses Save again (keys 200 ms apart: the tick sees the dialog).
  WatchScreens();
  int64_t at = platform::NowUs();
  for (char k : std::string("\r\r\x1b\x1b")) platform::ScriptKey(uint8_t(k), 0, at += 200000);
  Pass();
  platform::SetTickHook(nullptr);
  EXPECT_FALSE(shelltest::SeenWith("Dateiname: ").empty());
  EXPECT_EQ(S().mainState, shell::kStateFile);

  // Hexedit: Reset chosen; reopened, Enter resets again.
  fake.timeline.clear();
  for (int i = 0; i < 5; ++i) Ext(kRight);
  Keys("\r");
  Ext(kDown);
  Ext(kDown);
  Keys("\r\x1b");
  Pass();
  EXPECT_EQ(rtsPulses(), 1);
  Keys("\r\r\x1b");
  Pass();
  EXPECT_EQ(rtsPulses(), 2);

  // Compile: Save chosen; reopened, Enter compiles instead of saving again.
  Ext(kLeft);
  Ext(kLeft);
  Ext(kLeft);
  Keys("\r");
  Ext(kDown);
  Keys("\r\x1b");
  Pass();
  ASSERT_TRUE(platform::FileExists("NEW.BIN"));
  std::string error;
  ASSERT_TRUE(platform::RemoveFile("NEW.BIN", error)) << error;
  S().runMode = false;
  WatchScreens();
  Keys("\r\r");
  platform::ScriptKey(27, 0, platform::NowUs() + 100000000);
  Pass();
  platform::SetTickHook(nullptr);
  EXPECT_FALSE(platform::FileExists("NEW.BIN"));
  EXPECT_FALSE(shelltest::SeenWith("Stop/continue <Space> ").empty());
  ExpectScriptUsed();
}

// An edit of `text`, left with Esc, from the bar with Edit reachable by one Right.
void EditFromFile(const std::string& text) {
  platform::ScriptExtended(kRight);
  platform::ScriptText("\r" + text + "\x1b");
  shell::MainLoopPass(shell::Shell());
}

TEST_F(MainLoopTest, RunAfterAnEditCompilesAndDownloads) {
  StartShell();
  EditFromFile("ACC 5");
  ASSERT_TRUE(S().sourceChanged);
  fake.timeline.clear();
  Ext(kRight);
  Ext(kRight);
  Keys("\r");  // Run
  Pass();
  ExpectScriptUsed();
  EXPECT_TRUE(S().downloaded);
  EXPECT_FALSE(S().sourceChanged);
  std::string want(51, '\0');
  want += "\x74\x05";
  EXPECT_EQ(FakePcBytes(fake), want);
  // A second Run downloads again without compiling: a changed work copy is not read.
  shelltest::WriteFile("WORK.VLK", "NOP\r\n");
  fake.timeline.clear();
  Keys("\r");
  Pass();
  EXPECT_EQ(FakePcBytes(fake), want);
}

TEST_F(MainLoopTest, RunAfterAFailedCompileDoesNotDownload) {
  StartShell();
  EditFromFile("BOGUS 1");
  fake.timeline.clear();
  Ext(kRight);
  Ext(kRight);
  Keys("\r");
  platform::ScriptKey(27, 0, 600000000);  // leaves the editor opened at the error
  Pass();
  ExpectScriptUsed();
  EXPECT_EQ(S().compiler.errorCode, 1);
  EXPECT_FALSE(S().downloaded);
  EXPECT_EQ(FakePcBytes(fake), "");
  EXPECT_TRUE(fake.timeline.empty());
}

TEST_F(MainLoopTest, TerminalRightAfterStartUpDownloadsEachTime) {
  StartShell();
  S().settings.downloadMethod = 2;  // shows the reset pulse even with nothing to load
  fake.timeline.clear();
  for (int i = 0; i < 4; ++i) Ext(kRight);
  Keys("\r\x1b");  // Terminal, left at once
  Pass();
  EXPECT_EQ(FakePcBytes(fake), "");
  int pulses = 0;
  for (const auto& e : fake.timeline)
    if (e.kind == platform::FakeEvent::kModem && e.rts) ++pulses;
  EXPECT_EQ(pulses, 1);
  EXPECT_FALSE(S().downloaded);
  Keys("\r\x1b");
  Pass();
  pulses = 0;
  for (const auto& e : fake.timeline)
    if (e.kind == platform::FakeEvent::kModem && e.rts) ++pulses;
  EXPECT_EQ(pulses, 2);
  ExpectScriptUsed();
}

TEST_F(MainLoopTest, HexeditClearsSourceChangedSoRunSendsTheEditedImage) {
  StartShell();
  EditFromFile("ACC 5");
  // Hexedit → Edit: type 99 on offset 0 and leave on offset 3.
  for (int i = 0; i < 4; ++i) Ext(kRight);
  Keys("\r\r99");
  Ext(kRight);
  Ext(kRight);
  Ext(kRight);
  Ext(kRight);
  Keys("\x1b\x1b");
  Pass();
  EXPECT_FALSE(S().sourceChanged);
  EXPECT_EQ(S().compiler.imageEnd, 3);
  fake.timeline.clear();
  Ext(kLeft);
  Ext(kLeft);
  Keys("\r");  // Run: no compile, method 1 sends bytes 0..3
  Pass();
  EXPECT_EQ(FakePcBytes(fake), std::string("\x99\0\0\0", 4));
  ExpectScriptUsed();
}

// A listing row as the window shows it: the text, from column 40 two blanks, the
// address, three blanks and the code.
std::string ListRow(std::string text, const std::string& address, const std::string& code) {
  text.resize(39, ' ');
  return text + "  " + address + "   " + code;
}

class CompileWindowTest : public MainLoopTest {
 protected:
  // Compile from the Compile pull-down; keys after it come at late virtual times so the
  // listing's key check does not take them.
  void CompileFromMenu(int64_t afterUs) {
    S().mainState = shell::kStateCompile;  // the bar opens on Compile
    Keys("\r\r");
    platform::ScriptKey(27, 0, afterUs);
    platform::ScriptKey(27, 0, afterUs + 100000000);  // leaves the Compile pull-down
    Pass();
  }
};

TEST_F(CompileWindowTest, ListingReportAndEditorAtTheErrorLine) {
  std::string src;
  const char* lines[] = {"ACC 5 ;A=5", "NOP", "BOGUS", "NOP", "NOP",
                         "NOP", "NOP", "NOP", "NOP", "NOP"};
  for (const char* l : lines) src += std::string(l) + "\r\n";
  shelltest::WriteFile("PROG.VLK", src);
  StartShell({"1", "PROG"});
  platform::ScriptKey(27, 0, 1000);  // leave the editor that opens at once
  Pass();
  ASSERT_EQ(shelltest::ReadFile("WORK.VLK").substr(0, 10), "ACC 5 ;A=5");
  WatchScreens();
  CompileFromMenu(200000000);  // Esc then leaves the editor at the error
  ExpectScriptUsed();

  std::string listing = shelltest::SeenWith("Stop/continue <Space> ", "Fehler 1 in Zeile 3");
  ASSERT_FALSE(listing.empty());
  // Rows 5.. of the screen: line text, then from window column 40 the address and code.
  const std::string rows[] = {ListRow("ACC 5 ;A=5", "0033", "7405"),
                              ListRow("NOP", "0035", "00"), ListRow("BOGUS", "0036", "")};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(shelltest::RowOf(listing, 5 + i).substr(1, rows[i].size() + 2), rows[i] + "  ");
  EXPECT_EQ(shelltest::RowOf(listing, 8).substr(1, 39),
            "Fehler 1 in Zeile 3 :Befehl unbekannt  ");
  EXPECT_EQ(shelltest::RowOf(listing, 9).substr(1, 10), "          ");
  // The status line told how to stop the listing.
  EXPECT_EQ(shelltest::RowOf(listing, 25).substr(0, 22), "Stop/continue <Space> ");

  // The editor opened on line 3 with the report as its title.
  std::string editor = shelltest::SeenWith("Ende <Esc>");
  ASSERT_FALSE(editor.empty());
  EXPECT_NE(shelltest::RowOf(editor, 4).find("Fehler 1 in Zeile 3 :Befehl unbekannt"),
            std::string::npos);
  EXPECT_EQ(S().compiler.errorLine, 3);
  EXPECT_EQ(S().compiler.errorCode, 1);
  EXPECT_TRUE(S().sourceChanged);
}

TEST_F(CompileWindowTest, CleanCompileShowsTheHexDump) {
  shelltest::WriteFile("PROG.VLK", "ACC 5\r\nNOP");
  StartShell({"2", "PROG"});
  platform::ScriptKey(27, 0, 1000);
  Pass();
  WatchScreens();
  CompileFromMenu(200000000);
  EXPECT_EQ(platform::ScriptKeysLeft(), 1);  // no editor took the first Esc
  EXPECT_EQ(S().compiler.errorCode, 0);
  EXPECT_FALSE(S().sourceChanged);
  EXPECT_EQ(S().compiler.imageEnd, 53);
  std::string dump = shelltest::SeenWith("        00 01 02 03");
  ASSERT_FALSE(dump.empty());
  const std::string header = "        00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
  EXPECT_EQ(shelltest::RowOf(dump, 6).substr(1, header.size()), header);
  EXPECT_EQ(shelltest::RowOf(dump, 8).substr(1, 25), "  0000  00 00 00 00 00 00");
  EXPECT_EQ(shelltest::RowOf(dump, 11).substr(1, 26), "  0030  00 00 00 74 05 00 ");
  // The last line without CR was listed too.
  EXPECT_FALSE(shelltest::SeenWith(ListRow("NOP", "0035", "00")).empty());
}

TEST_F(CompileWindowTest, AKeyStopsTheListingUntilTheNextKey) {
  std::string src;
  for (int i = 0; i < 5; ++i) src += "NOP\r\n";
  shelltest::WriteFile("PROG.VLK", src);
  StartShell({"2", "PROG"});
  platform::ScriptKey(27, 0, 1000);
  Pass();
  // The compile starts at once; after about two lines a key stops it, a key 60 s later
  // lets it go on.
  int64_t t0 = platform::NowUs();
  S().mainState = shell::kStateCompile;
  platform::ScriptText("\r\r");
  platform::ScriptKey(' ', 0, t0 + 150000);
  platform::ScriptKey(' ', 0, t0 + 60000000);
  platform::ScriptKey(27, 0, t0 + 200000000);
  Pass();
  ExpectScriptUsed();
  EXPECT_EQ(S().compiler.errorCode, 0);
  // 6 lines of 100 ms, the 60 s stop, the 2 s after the report and 4 s after the dump.
  EXPECT_GE(platform::NowUs() - t0, 60000000 + 6000000);
}

// The pauses of the compile window on the virtual clock: 100 ms after each listed line,
// 2 s after the report, 4 s after the hex dump of a clean compile; for Run and
// Terminal (RunMode) none of them and no dump.
TEST_F(CompileWindowTest, PausesAndDumpByRunMode) {
  struct Case {
    const char* source;
    bool runMode;
    int64_t untilEnd;  // from the start to the window closing (the editor opening)
    bool dump;
  };
  const Case cases[] = {
      {"NOP\r\nNOP\r\nNOP", false, 3 * 100000 + 2000000 + 4000000, true},
      {"NOP\r\nNOP\r\nNOP", true, 0, false},
      {"NOP\r\nBOGUS\r\nNOP", false, 2 * 100000 + 2000000, false},
      {"NOP\r\nBOGUS\r\nNOP", true, 0, false},
  };
  StartShell();
  for (const Case& c : cases) {
    shelltest::WriteFile("WORK.VLK", c.source);
    S().useNamedSource = false;
    S().runMode = c.runMode;
    static int64_t closedAt;
    closedAt = -1;
    // At an error the window closes and the editor opens: the first keyboard tick that
    // sees the editor's status line comes at most one tick (55 ms) later.
    shelltest::SeenScreens().clear();
    platform::SetTickHook(+[] {
      shelltest::RecordScreen();
      if (closedAt < 0 && platform::ScreenText(1, 25, 4) == "Ende") closedAt = platform::NowUs();
    });
    const int64_t t0 = platform::NowUs();
    platform::ScriptKey(27, 0, t0 + 100000000);  // leaves the editor at an error
    shell::CompileWithWindow(S());
    platform::SetTickHook(nullptr);
    const bool failed = S().compiler.errorCode != 0;
    if (!failed) {
      EXPECT_EQ(platform::NowUs() - t0, c.untilEnd) << c.source << " " << c.runMode;
      (void)platform::ReadKey();  // the Esc nobody needed
    } else {
      ASSERT_GE(closedAt, 0);
      EXPECT_GE(closedAt - t0, c.untilEnd) << c.source << " " << c.runMode;
      EXPECT_LE(closedAt - t0, c.untilEnd + 55000) << c.source << " " << c.runMode;
    }
    EXPECT_EQ(!shelltest::SeenWith("        00 01 02 03").empty(), c.dump)
        << c.source << " " << c.runMode;
  }
}

TEST_F(CompileWindowTest, EmptySourceGivesStartAddressZeros) {
  shelltest::WriteFile("PROG.VLK", "");
  StartShell({"2", "PROG"});
  platform::ScriptKey(27, 0, 1000);
  Pass();
  shelltest::WriteFile("WORK.VLK", "");
  WatchScreens();
  CompileFromMenu(200000000);
  EXPECT_EQ(S().compiler.image.length, 51);
  EXPECT_EQ(S().compiler.imageEnd, 50);
  std::string dump = shelltest::SeenWith("  0030  00 00 00 ");
  EXPECT_FALSE(dump.empty());
}

// One program in every line-end form and in both encodings: the editor leaves the work
// copy byte for byte as the file was, and the compile lists the same rows, stops at the
// same line and opens the editor there.
TEST_F(CompileWindowTest, EveryLineEndFormAndEncodingCompilesAlike) {
  struct Form {
    const char* what;
    std::string source;
  };
  const Form forms[] = {
      {"CR LF, code page 437", "ACC 5 ;A=\x84\r\nNOP\r\nBOGUS\r\nNOP\r\n"},
      {"LF, code page 437", "ACC 5 ;A=\x84\nNOP\nBOGUS\nNOP\n"},
      {"mixed, code page 437", "ACC 5 ;A=\x84\nNOP\r\nBOGUS\nNOP\r\n"},
      {"LF, UTF-8", "ACC 5 ;A=\xC3\xA4\nNOP\nBOGUS\nNOP\n"},
      {"CR LF, UTF-8", "ACC 5 ;A=\xC3\xA4\r\nNOP\r\nBOGUS\r\nNOP\r\n"},
  };
  const std::string rows[] = {ListRow("ACC 5 ;A=\x84", "0033", "7405"),
                              ListRow("NOP", "0035", "00"), ListRow("BOGUS", "0036", "")};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    tuikit::CloseAllWindows();
    shell::InitShellState(S());
    shelltest::WriteFile("PROG.VLK", f.source);
    StartShell({"1", "PROG"});
    platform::ScriptKey(27, 0, platform::NowUs() + 1000);  // leave the editor at once
    Pass();
    EXPECT_EQ(shelltest::ReadFile("WORK.VLK"), f.source);
    WatchScreens();
    CompileFromMenu(platform::NowUs() + 200000000);
    ExpectScriptUsed();
    std::string listing = shelltest::SeenWith("Stop/continue <Space> ", "Fehler 1 in Zeile 3");
    ASSERT_FALSE(listing.empty());
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(shelltest::RowOf(listing, 5 + i).substr(1, rows[i].size()), rows[i]);
    EXPECT_EQ(S().compiler.errorLine, 3);
    // The editor opened at the error; leaving it wrote the same bytes again.
    EXPECT_FALSE(shelltest::SeenWith("Ende <Esc>").empty());
    EXPECT_EQ(shelltest::ReadFile("WORK.VLK"), f.source);
  }
}

}  // namespace
