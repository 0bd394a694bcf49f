// The options pull-down: values beside the entries, numbers typed on the console line,
// table and help file names checked before they are taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/files/files.h"
#include "shell/options.h"
#include "shelltest.h"

namespace {

using platform::scan::kDown;

class OptionsTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shelltest::WriteFile("VELKO.TAB", shelltest::kTestTable);
    shelltest::WriteFile("OTHER.TAB", "ONE 01\r\nTWO 02\r\n");
    std::string error;
    shell::LoadTable(S(), "VELKO.TAB", error);
  }
  shell::ShellState& S() { return shell::Shell(); }
  void Keys(const std::string& k) { platform::ScriptText(k); }
  void Run() {
    shell::OptionsMenu(S());
    EXPECT_EQ(platform::ScriptKeysLeft(), 0);
    EXPECT_EQ(platform::ScriptOverruns(), 0);
  }
};

TEST_F(OptionsTest, MethodTwoEnteredUnderPotokoll) {
  Keys("P2\r\x1b");
  Run();
  EXPECT_EQ(S().settings.downloadMethod, 2);
  EXPECT_EQ(S().mainState, shell::kStateOptions);
}

TEST_F(OptionsTest, NumbersOfEachEntry) {
  Keys("\r7\r");                    // COM
  Keys("S12\r");                    // Startseite: not limited to 0..7
  platform::ScriptExtended(kDown);  // Startadresse
  Keys("\r0\r");
  Keys("\x1b");
  Run();
  EXPECT_EQ(S().settings.comValue, 7);
  EXPECT_EQ(S().settings.startPage, 12);
  EXPECT_EQ(S().settings.startAddress, 0);
}

TEST_F(OptionsTest, AnEntryThatIsNoNumberKeepsTheValue) {
  const char* entries[] = {"x\r", "\r", "99999\r", "1x\r", "-\r", "- 5\r"};
  for (const char* e : entries) {
    S().settings.downloadMethod = 3;
    Keys(std::string("P") + e + "\x1b");
    Run();
    EXPECT_EQ(S().settings.downloadMethod, 3) << e;
  }
  int16_t v = 0;
  EXPECT_TRUE(shell::ParseOptionNumber(" -5 ", v));
  EXPECT_EQ(v, -5);
  EXPECT_TRUE(shell::ParseOptionNumber("32767", v));
  EXPECT_FALSE(shell::ParseOptionNumber("32768", v));
  // The rest of the line after the number is dropped.
  EXPECT_TRUE(shell::ParseOptionNumber("1 2", v));
  EXPECT_EQ(v, 1);
  S().settings.downloadMethod = 3;
  Keys("P2 x\r\x1b");
  Run();
  EXPECT_EQ(S().settings.downloadMethod, 2);
}

TEST_F(OptionsTest, TableNameMustExist) {
  int before = S().compiler.table.count;
  Keys("TNOPE.TAB\r \x1b");  // the blank ends the message that says why
  Run();
  EXPECT_EQ(S().settings.tableName, "VELKO.TAB");
  EXPECT_EQ(S().compiler.table.count, before);
  Keys("TOTHER.TAB\r\x1b");
  Run();
  EXPECT_EQ(S().settings.tableName, "OTHER.TAB");
  EXPECT_EQ(compiler::FindFirstMacro(S().compiler.table, "ACC"), 0);
  EXPECT_NE(compiler::FindFirstMacro(S().compiler.table, "TWO"), 0);
}

// Whatever a table loses or why it is refused is said in a window below the pull-down
// until a key, naming the file and, where there is one, the line.
TEST_F(OptionsTest, ATableThatIsRefusedOrCutIsSaidInAWindow) {
  shelltest::WriteFile("BIG.TAB", std::string(2 << 20, 'x'));
  shelltest::WriteFile("BADPAT.TAB", "ONE 01\r\nMOVA,# 7GXX\r\n");
  shelltest::WriteFile("LONG.TAB", "ONE 01\r\n\r\nLONGONE " + std::string(5000, '7') + "\r\n");
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "M" + std::to_string(i) + " 00\r\n";
  shelltest::WriteFile("MANY.TAB", many);
  struct Row { const char* file; bool taken; std::vector<std::string> said; };
  const Row rows[] = {
      {"NOPE.TAB", false, {"* NOPE.TAB: not found", "the table in use stays"}},
      {"BIG.TAB", false, {"BIG.TAB", "the table in use stays"}},
      {"BADPAT.TAB", false,
       {"BADPAT.TAB, line 2: the pattern 7GXX of MOVA,# holds 7G, which is neither a hex",
        "the table in use stays"}},
      {"LONG.TAB", true,
       {"LONG.TAB, line 3: the pattern of LONGONE has 5000 characters; only its first 20"}},
      {"MANY.TAB", true, {"MANY.TAB has more than 500 entries; 9500 further entries are"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string error;
    ASSERT_TRUE(shell::LoadTable(S(), "VELKO.TAB", error)) << error;
    S().settings.tableName = "VELKO.TAB";
    Keys(std::string("T") + r.file + "\r");
    platform::ScriptKey(' ', 0, platform::NowUs() + 100000);
    platform::ScriptKey(27, 0, platform::NowUs() + 200000);
    WatchScreens();
    Run();
    platform::SetTickHook(nullptr);
    // The message window's rows joined, runs of blanks as one: the text unbroken.
    auto said = [](const std::string& text) {
      for (const std::string& screen : shelltest::SeenScreens()) {
        std::string joined;
        for (int y = 15; y <= 24; ++y)
          for (char c : shelltest::RowOf(screen, y).substr(1, 78))
            if (!(c == ' ' && !joined.empty() && joined.back() == ' ')) joined.push_back(c);
        if (joined.find(text) != std::string::npos) return true;
      }
      return false;
    };
    for (const std::string& text : r.said) EXPECT_TRUE(said(text)) << text;
    EXPECT_EQ(S().settings.tableName, r.taken ? r.file : "VELKO.TAB");
    EXPECT_EQ(compiler::FindFirstMacro(S().compiler.table, "ONE") != 0, r.taken && r.file[0] == 'L');
  }
}

// A table named in the menu is looked for where the program looks at start: the current
// folder first, then beside the program (and the installed share folder).
TEST_F(OptionsTest, TableNameIsFoundBesideTheProgramToo) {
  const std::string beside = platform::JoinPath(platform::ProgramDir(), "BESIDEPG.TAB");
  { std::ofstream(beside, std::ios::binary) << "ONE 01\r\nTHREE 03\r\n"; }
  Keys("TBESIDEPG.TAB\r\x1b");
  Run();
  std::remove(beside.c_str());
  EXPECT_EQ(S().settings.tableName, "BESIDEPG.TAB");
  EXPECT_NE(compiler::FindFirstMacro(S().compiler.table, "THREE"), 0);
}

TEST_F(OptionsTest, HelpNameMustExist) {
  shelltest::WriteFile("MY.HLP", "#Anfang\r\n1 1 40 10\r\nText\r\n#\r\nhelpend\r\n");
  Keys("HNOPE.HLP\r\x1b");
  Run();
  EXPECT_EQ(S().settings.helpName, "VELKO.HLP");
  Keys("HMY.HLP\r\x1b");
  Run();
  EXPECT_EQ(S().settings.helpName, "MY.HLP");
  EXPECT_EQ(tuikit::Help().fileName, "MY.HLP");
}

TEST_F(OptionsTest, ValuesStandBesideTheEntries) {
  S().settings.startAddress = 51;
  platform::ScriptKey(27, 0, 1000000);
  shelltest::SeenScreens().clear();
  platform::SetTickHook(shelltest::RecordScreen);
  Run();
  platform::SetTickHook(nullptr);
  ASSERT_FALSE(shelltest::SeenScreens().empty());
  const std::string& screen = shelltest::SeenScreens().back();
  // Window interior from column 41, row 4; values at its column 15.
  EXPECT_EQ(shelltest::RowOf(screen, 4).substr(40, 16), "COM         " "  0 ");
  EXPECT_EQ(shelltest::RowOf(screen, 6).substr(40, 16), "Startadresse  51");
  EXPECT_EQ(shelltest::RowOf(screen, 7).substr(54, 9), "VELKO.TAB");
  EXPECT_EQ(shelltest::RowOf(screen, 9).substr(40, 16), "Potokoll      1 ");
}

}  // namespace
