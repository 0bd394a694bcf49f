#include <gtest/gtest.h>

#include "helpers.h"

#include <cstdio>
#include <string>

#include "compiler/macrotable.h"
#include "platform/files/files.h"

namespace compiler {
namespace {

TEST(MacroTableLoad, FourLineExampleGivesFiveEntries) {
  MacroTable t;
  const std::string file = "acc  74 XX ; load A\r\n\r\n;a comment line\r\nJMPBACK HH 80 SR\r\n";
  EXPECT_EQ(LoadMacroTableBytes(t, file), TableLoad::Loaded);
  ASSERT_EQ(t.count, 5);
  EXPECT_EQ(t.baseCount, 5);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"ACC", "74XX"}, {"", ""}, {";A", "COMMENTLINE"}, {"JMPBACK", "HH80SR"}, {"", ""}};
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t.entries[n].name, want[n - 1].first);
    EXPECT_EQ(t.entries[n].pattern, want[n - 1].second);
  }
}

TEST(MacroTableLoad, EdgeCases) {
  struct Case {
    const char* what;
    std::string file;
    int count;
    std::string name1, pattern1;
  };
  const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const Case cases[] = {
      {"TAB does not end the name", "LDA\t74XX\r", 1, "LDA74XX", ""},
      {"TAB join is cut at 20", "ABCDEFGHIJKLMNOPQR\t74XX", 1, "ABCDEFGHIJKLMNOPQR74", ""},
      {"blanks in the pattern dropped up to the comment", "X 74 XX ; x", 1, "X", "74XX"},
      {"CR alone: as many entries as lines", "A 01\rB 02\r", 2, "A", "01"},
      {"no line end: as many entries as lines", "A 01\rB 02", 2, "A", "01"},
      {"CR LF: one more entry", "A 01\r\nB 02\r\n", 3, "A", "01"},
      {"lower case folded", "led 74xx", 1, "LED", "74XX"},
      {"25-character name cut", name25 + " 01", 1, name25.substr(0, 20), "01"},
      {"pattern cut at 20", "P 0102030405060708091011", 1, "P", "01020304050607080910"},
      {"semicolon before first blank is part of the name", "A;B 01", 1, "A;B", "01"},
      {"umlauts kept, only a-z folded", "\x84x \x94" "1", 1, "\x84X", "\x94" "1"},
      {"1Ah is an ordinary skipped byte", "A 01\x1a", 1, "A", "01"},
      {"empty file", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MacroTable t;
    LoadMacroTableBytes(t, c.file);
    EXPECT_EQ(t.count, c.count);
    if (c.count > 0) {
      EXPECT_EQ(t.entries[1].name, c.name1);
      EXPECT_EQ(t.entries[1].pattern, c.pattern1);
    }
  }
}

TEST(MacroTableFind, FirstAndLastOfDuplicatesAndProcedures) {
  MacroTable t;
  LoadMacroTableBytes(t, "A 01\rB 02\rA 03\r");
  EXPECT_EQ(FindFirstMacro(t, "A"), 1);
  EXPECT_EQ(FindLastMacro(t, "A"), 3);
  EXPECT_EQ(FindFirstMacro(t, "a"), 0);  // names compare byte for byte
  EXPECT_EQ(FindFirstMacro(t, "C"), 0);
  ASSERT_TRUE(AppendMacro(t, "A", "04"));
  ASSERT_TRUE(AppendMacro(t, "C", "05"));
  EXPECT_EQ(t.count, 5);
  EXPECT_EQ(FindFirstMacro(t, "A"), 1);
  EXPECT_EQ(FindLastMacro(t, "A"), 4);
  EXPECT_EQ(FindFirstMacro(t, "C"), 5);
  ResetMacroTable(t);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(FindFirstMacro(t, "C"), 0);
  EXPECT_EQ(FindLastMacro(t, "A"), 3);
}

TEST(MacroTableFind, AppendCutsNameToTwentyCharacters) {
  MacroTable t;
  LoadMacroTableBytes(t, "");
  ASSERT_TRUE(AppendMacro(t, "ABCDEFGHIJKLMNOPQRSTUVWXY", "22"));
  EXPECT_EQ(t.entries[1].name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(FindFirstMacro(t, "ABCDEFGHIJKLMNOPQRST"), 1);
}

TEST(MacroTableLimits, FileOfMoreThan500EntriesKeepsTheFirst500) {
  std::string file;
  for (int i = 1; i <= 503; ++i) file += testing::Cat({"M", std::to_string(i), " 01\r\n"});
  MacroTable t;
  int dropped = -1;
  EXPECT_EQ(LoadMacroTableBytes(t, file, &dropped), TableLoad::Truncated);
  EXPECT_EQ(dropped, 3);
  EXPECT_EQ(t.count, 500);
  EXPECT_EQ(FindFirstMacro(t, "M500"), 500);
  EXPECT_EQ(FindFirstMacro(t, "M501"), 0);
  // The table is full: no procedure entry can be added.
  EXPECT_FALSE(AppendMacro(t, "P", "01"));
  EXPECT_EQ(t.count, 500);
}

TEST(MacroTableLimits, Exactly500LinesWithClosingLineEndIsNotTruncated) {
  std::string file;
  for (int i = 1; i <= 500; ++i) file += testing::Cat({"M", std::to_string(i), " 01\r\n"});
  MacroTable t;
  EXPECT_EQ(LoadMacroTableBytes(t, file), TableLoad::Loaded);
  EXPECT_EQ(t.count, 500);
}

TEST(MacroTableFile, MissingFileEmptiesTableAndNamesIt) {
  MacroTable t;
  LoadMacroTableBytes(t, "A 01\r");
  std::string error;
  EXPECT_EQ(LoadMacroTable(t, "/nonexistent/VELKO.TAB", error), TableLoad::NotFound);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.baseCount, 0);
  EXPECT_EQ(FindFirstMacro(t, "A"), 0);
  EXPECT_NE(error.find("/nonexistent/VELKO.TAB"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos);
}

TEST(MacroTableFile, SecondLoadReplacesTheFirst) {
  const std::string dir = ::testing::TempDir();
  const std::string a = platform::JoinPath(dir, "first.tab"), b = platform::JoinPath(dir, "second.tab");
  std::string error;
  ASSERT_TRUE(platform::SaveFile(a, "A 01\rB 02\rC 03\r", error)) << error;
  ASSERT_TRUE(platform::SaveFile(b, "X 09\r", error)) << error;
  MacroTable t;
  ASSERT_EQ(LoadMacroTable(t, a, error), TableLoad::Loaded);
  AppendMacro(t, "P", "PA120040");
  ASSERT_EQ(LoadMacroTable(t, b, error), TableLoad::Loaded);
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.baseCount, 1);
  EXPECT_EQ(FindFirstMacro(t, "A"), 0);
  EXPECT_EQ(FindFirstMacro(t, "P"), 0);
  EXPECT_EQ(FindFirstMacro(t, "X"), 1);
}

}  // namespace
}  // namespace compiler
