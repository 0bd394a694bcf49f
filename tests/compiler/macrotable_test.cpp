/*
 * Loads macro tables from text and from files and checks the entries, the lookups and the messages
 * that come out. Entries count from 1, and baseCount holds how many came from the load;
 * AppendMacro adds behind them and ResetMacroTable goes back to that number. Loading comes first,
 * because it replaces the whole table, appended entries included. LoadMacroTableBytes works on
 * text in memory, while LoadMacroTable reads a file, empties the table on failure and puts the
 * reason into the error text.
 */
#include <gtest/gtest.h>

#include "helpers.h"

#include <cstdio>
#include <string>

#include "compiler/macrotable.h"
#include "platform/files/files.h"

namespace compiler {
namespace {

// A CR ends an entry and the LF behind it already belongs to the next, where it is dropped. The LF
// after the last CR therefore makes the empty fifth entry. A semicolon cuts the rest of a pattern,
// but in a name it is an ordinary character, so the comment line becomes the entry ;A.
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
  // Only a blank ends the name. With a TAB the two parts run together: 18 letters and 74XX keep 20
  // characters, so XX is lost and the pattern stays empty. The literal with \x94 is split because
  // a hex escape would otherwise take in the 1 behind it.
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
    // An empty file gives no entry at all, so there is nothing to compare at index 1.
    if (c.count > 0) {
      EXPECT_EQ(t.entries[1].name, c.name1);
      EXPECT_EQ(t.entries[1].pattern, c.pattern1);
    }
  }
}

// Appended entries take part in both searches: the new A at 4 becomes the last one but never the
// first. The reset drops 4 and 5, so the last A is entry 3 again.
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

// Appending cuts names at 20 characters just as loading does, so the entry is found under the
// short name only if the cut is made on storing.
TEST(MacroTableFind, AppendCutsNameToTwentyCharacters) {
  MacroTable t;
  LoadMacroTableBytes(t, "");
  ASSERT_TRUE(AppendMacro(t, "ABCDEFGHIJKLMNOPQRSTUVWXY", "22"));
  EXPECT_EQ(t.entries[1].name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(FindFirstMacro(t, "ABCDEFGHIJKLMNOPQRST"), 1);
}

// Entries 501 to 503 are dropped. The empty entry that the closing CR LF would add is not counted
// among them, so the number is 3 and not 4.
TEST(MacroTableLimits, FileOfMoreThan500EntriesKeepsTheFirst500) {
  std::string file;
  for (int i = 1; i <= 503; ++i) file += testing::Cat({"M", std::to_string(i), " 01\r\n"});
  MacroTable t;
  // Starts at a value no load can report, so the 3 must have been written by the call.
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

// The closing LF would be entry 501, but being empty it neither counts as dropped nor makes the
// load Truncated.
TEST(MacroTableLimits, Exactly500LinesWithClosingLineEndIsNotTruncated) {
  std::string file;
  for (int i = 1; i <= 500; ++i) file += testing::Cat({"M", std::to_string(i), " 01\r\n"});
  MacroTable t;
  EXPECT_EQ(LoadMacroTableBytes(t, file), TableLoad::Loaded);
  EXPECT_EQ(t.count, 500);
}

// What a load cuts is said line by line, and a pattern piece that can be neither a byte
// nor a placeholder refuses the table at its line; the cut itself stays (20 characters
// an entry), an unknown placeholder and an odd last digit are left to the compiler.
TEST(MacroTableNotes, CutsAreToldAndAPieceThatIsNoByteRefusesTheTable) {
  const std::string longName(25, 'N');
  struct Row {
    std::string file;
    TableLoad result;
    std::vector<std::string> notes;  // "line: text"
  };
  // Patterns are checked in pairs: 7G and ** refuse the table, while two letters such as QQ pass
  // as a placeholder and the single last 0 of 740 is let through. Lines whose name starts with a
  // semicolon or is empty get no notes, however long they are or whatever their pattern holds.
  const Row rows[] = {
      {"ONE 01\r\nMOVA,# 7GXX\r\n", TableLoad::Refused,
       {"2: the pattern 7GXX of MOVA,# holds 7G, which is neither a hex byte nor a placeholder"}},
      {"STAR 74**\r\n", TableLoad::Refused,
       {"1: the pattern 74** of STAR holds **, which is neither a hex byte nor a placeholder"}},
      {"LONG " + std::string(5000, '0') + "\r\n", TableLoad::Loaded,
       {"1: the pattern of LONG has 5000 characters; only its first 20 are kept"}},
      {"A 01\r\n" + longName + " 02\r\n", TableLoad::Loaded,
       {"2: the name " + std::string(20, 'N') + "... has 25 characters; only its first 20 count"}},
      {"WHAT 74QQ05\r\nODD 740\r\n", TableLoad::Loaded, {}},
      {";" + std::string(300, 'x') + " a comment line of the table; its words are no code\r\n"
       " 7G leading blank: no name\r\n",
       TableLoad::Loaded, {}},
  };
  for (const Row& r : rows) {
    // Shortened because one of the files holds 5000 digits.
    SCOPED_TRACE(r.file.substr(0, 40));
    MacroTable t;
    std::vector<TableNote> notes;
    EXPECT_EQ(LoadMacroTableBytes(t, r.file, nullptr, &notes), r.result);
    std::vector<std::string> got;
    for (const TableNote& n : notes) got.push_back(std::to_string(n.line) + ": " + n.text);
    EXPECT_EQ(got, r.notes);
    EXPECT_LE(t.entries[1].pattern.size(), 20u);
  }
}

TEST(MacroTableFile, ARefusedTableIsEmptiedAndTheErrorNamesFileAndLine) {
  const std::string path = ::testing::TempDir() + "refused.tab";
  { std::FILE* f = std::fopen(path.c_str(), "wb"); std::fputs("A 01\r\nB 7G\r\n", f); std::fclose(f); }
  MacroTable t;
  // Filled beforehand, so that a count of 0 shows that the refused load emptied the table.
  LoadMacroTableBytes(t, "OLD 01\r");
  std::string error;
  EXPECT_EQ(LoadMacroTable(t, path, error), TableLoad::Refused);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(error, path + ", line 2: the pattern 7G of B holds 7G, which is neither a hex byte "
                          "nor a placeholder");
  std::remove(path.c_str());
}

// baseCount must drop along with count, since a reset returns to it and would otherwise bring old
// entries back.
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
  // A procedure added after the first load must vanish too, although it is not part of that file.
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
