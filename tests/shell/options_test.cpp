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
  Keys("TNOPE.TAB\r\x1b");
  Run();
  EXPECT_EQ(S().settings.tableName, "VELKO.TAB");
  EXPECT_EQ(S().compiler.table.count, before);
  Keys("TOTHER.TAB\r\x1b");
  Run();
  EXPECT_EQ(S().settings.tableName, "OTHER.TAB");
  EXPECT_EQ(compiler::FindFirstMacro(S().compiler.table, "ACC"), 0);
  EXPECT_NE(compiler::FindFirstMacro(S().compiler.table, "TWO"), 0);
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
