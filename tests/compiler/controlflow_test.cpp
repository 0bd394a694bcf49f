/*
 * Compiles small sources against small macro tables and compares the bytes, listing rows and error
 * numbers that the jump, loop and procedure placeholders lead to. Prepare comes first, as it sets
 * the table, start page and start address (33h unless given). Compile runs a whole source and
 * begins without the procedures of the last one. CompileAt places one statement at a chosen offset
 * and leaves marks and open loops as they are, so some tests depend on the order of their calls.
 */
#include <gtest/gtest.h>

#include "helpers.h"

namespace compiler {
namespace {

using testing::Bytes;
using testing::Compile;
using testing::CompileAt;
using testing::Prepare;
using testing::SourceText;

// HH notes the offset reached and places no byte; SR and SS aim at it. LOOP marks 40h, puts 30 B0
// at 40h and 41h and the distance at 42h. The distance counts from the byte behind it: 40h - 43h =
// -3, placed as FD.
TEST(Mark, JumpBackAndShortDistance) {
  CompilerState s;
  Prepare(s, {"LOOP HH30B0SR", "BACK HH", "LJ 02SS", "SJ 80SR"}, /*startPage=*/2);
  EXPECT_EQ(CompileAt(s, "LOOP", 0x40), "30 B0 FD");
  CompileAt(s, "BACK", 0x40);
  EXPECT_EQ(CompileAt(s, "LJ", 0x45), "02 02 40");
  // 200 bytes back wraps without an error.
  EXPECT_EQ(CompileAt(s, "SJ", 0x40 + 199), "80 37");
  // SJ stands at 107h and ends before 109h; 40h - 109h = -201, whose low eight bits are 37h.
  EXPECT_EQ(s.errorCode, 0);
}

// Without a mark SS aims at offset 0, but its high byte still comes from startPage, hence 03 00.
TEST(Mark, BeforeAnyMarkTheResetVectorIsUsed) {
  CompilerState s;
  Prepare(s, {"LJ 02SS"}, /*startPage=*/3);
  EXPECT_EQ(CompileAt(s, "LJ", 0x40), "02 03 00");
  EXPECT_EQ(s.errorCode, 0);
}

// JZ remembers the two bytes just placed, and JE writes the address behind the loop into them.
// EXITZ fills 33h to 37h, INCA 38h and UNTIL 39h to 3Bh, so the 00 00 at 36h and 37h turns into 00
// 3C.
TEST(Loops, RepeatWithExitPatchesTheExitJump) {
  CompilerState s;
  Prepare(s, {"REPEAT HS", "EXITZ 7003020000JZ", "INCA 04", "UNTIL JSJE"});
  auto rec = Compile(s, SourceText({"REPEAT", "EXITZ", "INCA", "UNTIL"}));
  ASSERT_EQ(s.errorCode, 0);
  EXPECT_EQ(Bytes(s, 0x33, 0x3C), "70 03 02 00 3C 04 02 00 33");
  EXPECT_EQ(s.image.length, 0x3C);
  ASSERT_EQ(rec.rows.size(), 4u);
  // The EXITZ row keeps its 0000, since the target is known only at UNTIL, whose own row ends with
  // the address filled in.
  const std::pair<const char*, const char*> rows[] = {
      {"0033", ""}, {"0033", "7003020000"}, {"0038", "04"}, {"0039", "020033  0000:  003C"}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rec.rows[i].address, rows[i].first);
    EXPECT_EQ(rec.rows[i].code, rows[i].second);
  }
  EXPECT_EQ(s.flow.loopDepth, 0);
}

TEST(Loops, NestedLoopsAndTheirErrors) {
  const std::vector<std::string> table = {"REPEAT HS", "EXITZ 7003020000JZ", "UNTIL JSJE",
                                          "ENDE SO", "JUMPBACK JS"};
  struct Case {
    const char* what;
    std::vector<std::string> source;
    int error;
    int line;
  };
  const Case cases[] = {
      {"eight levels are fine", {"REPEAT", "REPEAT", "REPEAT", "REPEAT", "REPEAT", "REPEAT",
                                 "REPEAT", "REPEAT", "UNTIL"}, 0, 0},
      {"a ninth open loop", {"REPEAT", "REPEAT", "REPEAT", "REPEAT", "REPEAT", "REPEAT",
                             "REPEAT", "REPEAT", "REPEAT"}, 4, 9},
      {"close without open", {"JUMPBACK"}, 5, 1},
      {"check with an open loop", {"REPEAT", "ENDE"}, 9, 2},
      {"check after the loop closed", {"REPEAT", "UNTIL", "ENDE"}, 0, 0},
      {"open loop at the end is no error", {"REPEAT", "REPEAT"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompilerState s;
    Prepare(s, table);
    Compile(s, SourceText(c.source));
    EXPECT_EQ(s.errorCode, c.error);
    if (c.error) {
      EXPECT_EQ(s.errorLine, c.line);
    }
  }
}

// An exit belongs to the level it was recorded at. Neither REPEAT places a byte, so both loops
// start at 33h and both jumps back read 02 00 33.
TEST(Loops, InnerExitLandsBehindTheInnerLoop) {
  CompilerState s;
  Prepare(s, {"REPEAT HS", "EXITZ 7003020000JZ", "UNTIL JSJE", "NOP 00"});
  Compile(s, SourceText({"REPEAT", "REPEAT", "EXITZ", "UNTIL", "NOP", "UNTIL"}));
  ASSERT_EQ(s.errorCode, 0);
  // 33: 70 03 02 [00 3B] 02 00 33 | 3B: 00 | 3C: 02 00 33 (outer: no exit, patches nothing)
  EXPECT_EQ(Bytes(s, 0x33, 0x3F), "70 03 02 00 3B 02 00 33 00 02 00 33");
}

// A level remembers one exit. The second EXITZ takes the place of the first, whose target stays 00
// 00, while its own becomes 0040h, behind the UNTIL at 3Dh.
TEST(Loops, SecondExitAtTheSameLevelReplacesTheFirst) {
  CompilerState s;
  Prepare(s, {"REPEAT HS", "EXITZ 7003020000JZ", "UNTIL JSJE"});
  Compile(s, SourceText({"REPEAT", "EXITZ", "EXITZ", "UNTIL"}));
  ASSERT_EQ(s.errorCode, 0);
  EXPECT_EQ(Bytes(s, 0x33, 0x40), "70 03 02 00 00 70 03 02 00 40 02 00 33");
}

TEST(Loops, ExitOutsideAnyLoopIsNeverPatched) {
  CompilerState s;
  Prepare(s, {"REPEAT HS", "EXITZ 7003020000JZ", "UNTIL JSJE"});
  Compile(s, SourceText({"EXITZ", "REPEAT", "UNTIL"}));
  ASSERT_EQ(s.errorCode, 0);
  EXPECT_EQ(Bytes(s, 0x33, 0x3B), "70 03 02 00 00 02 00 38");
}

// Closing a loop must forget its exit: both loops here use the same level, and a kept exit would
// be moved from 003Bh to 003Eh by the second UNTIL.
TEST(Loops, LoopWithoutExitDoesNotRepatchAnEarlierLoop) {
  CompilerState s;
  Prepare(s, {"REPEAT HS", "EXITZ 7003020000JZ", "UNTIL JSJE"});
  Compile(s, SourceText({"REPEAT", "EXITZ", "UNTIL", "REPEAT", "UNTIL"}));
  ASSERT_EQ(s.errorCode, 0);
  // The first exit still leads behind the first loop (003Bh), not behind the second.
  EXPECT_EQ(Bytes(s, 0x33, 0x3E), "70 03 02 00 3B 02 00 33 02 00 3B");
  // And a new compile does not patch the stale exit of the last one.
  Compile(s, SourceText({"REPEAT", "UNTIL"}));
  EXPECT_EQ(Bytes(s, 0x33, 0x36), "02 00 33");
}

// A patch writes the recorded offset and the one before it, so both must lie inside the image.
TEST(Loops, ExitsAtTheEdgesOfTheImageAreNeverPatchedOutsideIt) {
  CompilerState s;
  Prepare(s, {"FIRST HS01JZ", "UNTIL JSJE", "FAR HSXOJZ"}, /*startPage=*/0, /*startAddress=*/0);
  Compile(s, SourceText({"FIRST", "UNTIL"}));  // exit recorded at offset 0: no byte before it
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(Bytes(s, 0, 4), "01 02 00 00");
  Compile(s, SourceText({"FAR FFH FFH", "UNTIL"}));  // exit far beyond the image
  EXPECT_EQ(s.errorCode, 6);
  // CompileAt clears the error but not the flow state, so this UNTIL still finds the loop start at
  // offset 0.
  CompileAt(s, "UNTIL", 0x10);
  EXPECT_EQ(testing::PlacedFrom(s, 0x10), "02 00 00");  // the jump back; the exit is left alone
}

TEST(Loops, DepthWrapInsideOnePatternStaysInBounds) {
  CompilerState s;
  Prepare(s, {"WILD JSJEJSHSHSHSHSHSHSHS", "MANY HSHSHSHSHSHSHSHSHSHS"});
  CompileAt(s, "WILD", 0x40);
  EXPECT_NE(s.errorCode, 0);
  // CompileAt does not reset the depth, so MANY needs it set to 0 to start from a known level.
  s.flow.loopDepth = 0;
  CompileAt(s, "MANY", 0x40);
  EXPECT_EQ(s.errorCode, 4);
  // Error 4 does not end the pattern: its ten HS are all counted, beyond the eight levels allowed.
  EXPECT_EQ(s.flow.loopDepth, 10);
}

// PROC adds a table entry that calls the current offset. PA places 74 and the argument if there is
// one, otherwise nothing, so BLINK 7 takes five bytes and BLINK three. In IFEQ, NR gives the
// length of what PR places next: 74 02 12 00 40 makes 05, the distance with which B4 (CJNE) skips
// the call.
TEST(Procedures, WorkedExample) {
  CompilerState s;
  Prepare(s, {"PROC PD", "IFEQ B4XXNRPR", "RET 22"}, /*startPage=*/0, /*startAddress=*/0x40);
  auto rec = Compile(s, SourceText({"PROC BLINK", "RET", "BLINK 7", "BLINK", "IFEQ 5 BLINK 2",
                                    "PROC BLINK"}));
  EXPECT_EQ(s.errorCode, 10);
  EXPECT_EQ(s.errorLine, 6);
  ASSERT_EQ(rec.rows.size(), 6u);
  const char* addresses[] = {"0040", "0040", "0041", "0046", "0049", "0051"};
  const char* codes[] = {"", "22", "7407120040", "120040", "B405057402120040", ""};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rec.rows[i].address, addresses[i]);
    EXPECT_EQ(rec.rows[i].code, codes[i]);
  }
  const int blink = FindFirstMacro(s.table, "BLINK");
  // An index above baseCount shows that the entry was added by the compile and did not come from
  // the table text.
  ASSERT_GT(blink, s.table.baseCount);
  EXPECT_EQ(s.table.entries[blink].pattern, "PA120040");
  EXPECT_EQ(testing::Bytes(s, 0x40, 0x51),
            "22 74 07 12 00 40 12 00 40 B4 05 05 74 02 12 00 40");
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0], "Fehler 10 in Zeile 6 :Name existiert bereits ");
}

TEST(Procedures, LookupErrors) {
  const std::vector<std::string> table = {"PROC PD", "IFEQ B4XXNRPR", "RET 22", "ACC 74XX",
                                          "JUMPY 80SR", "CALL PR", "LEN NR", "SETREG 78RR",
                                          "MOV2 85YYXX"};
  struct Case {
    const char* what;
    std::vector<std::string> source;
    int error;
    std::string lastCode;
  };
  // The failing statement still gives a row with what it placed so far: a missing value leaves 00
  // beside error 8, and JUMPY stops after its 80. XX takes the first value and YY the second,
  // whatever their order in the pattern, so 85YYXX with 1 and 2 gives 85 02 01.
  const Case cases[] = {
      {"called before its definition", {"BLINK", "PROC BLINK"}, 1, ""},
      {"name of a table entry", {"PROC RET"}, 10, ""},
      {"unknown procedure in PR", {"CALL NIX"}, 3, ""},
      {"unknown procedure in NR", {"LEN NIX"}, 3, "00"},
      {"inline macro with a placeholder it cannot use", {"CALL JUMPY"}, 2, "80"},
      {"length of such a macro", {"LEN JUMPY"}, 2, "02"},
      {"inline argument missing", {"CALL ACC"}, 8, "7400"},
      {"inline with argument", {"CALL ACC 9"}, 0, "7409"},
      {"length of a table macro", {"LEN ACC 9"}, 0, "02"},
      {"inline register value", {"CALL SETREG 5"}, 0, "7835"},
      {"inline with two values", {"CALL MOV2 1 2"}, 0, "850201"},
      {"inline second value missing", {"CALL MOV2 1"}, 8, "850001"},
      {"procedure called from its own body", {"PROC P", "P"}, 0, "120033"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompilerState s;
    Prepare(s, table);
    auto rec = Compile(s, SourceText(c.source));
    EXPECT_EQ(s.errorCode, c.error);
    ASSERT_FALSE(rec.rows.empty());
    EXPECT_EQ(rec.rows.back().code, c.lastCode);
  }
}

// A missing operand is looked up as an empty name, which matches the blank entry. Its pattern is
// empty, so PR places nothing and NR the length 00, which takes the image from 33h to 34h; PROC
// finds the name taken.
TEST(Procedures, EmptyNameFindsABlankTableLine) {
  CompilerState s;
  InitCompilerState(s);
  LoadMacroTableBytes(s.table, "CALL PR\r\n\r\nLEN NR\r\nPROC PD\r\n");  // entry 2 is blank
  Compile(s, SourceText({"CALL", "LEN"}));
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.length, 0x34);  // PR places nothing, NR gives 00
  Compile(s, SourceText({"PROC"}));
  EXPECT_EQ(s.errorCode, 10);
  // Without a blank line in the table both report an unknown procedure.
  LoadMacroTableBytes(s.table, "CALL PR\rLEN NR\r");
  // Lines ended by CR alone leave no closing blank entry, so the empty name has nothing to match.
  for (const char* line : {"CALL", "LEN"}) {
    SCOPED_TRACE(line);
    Compile(s, line);
    EXPECT_EQ(s.errorCode, 3);
  }
}

TEST(Procedures, EveryCompileStartsWithoutProcedures) {
  CompilerState s;
  Prepare(s, {"PROC PD", "RET 22"});
  Compile(s, SourceText({"PROC P", "RET", "P"}));
  ASSERT_EQ(s.errorCode, 0);
  Compile(s, SourceText({"P"}));
  EXPECT_EQ(s.errorCode, 1);
  EXPECT_EQ(s.table.count, s.table.baseCount);
}

TEST(Procedures, TableFullIsReported) {
  std::vector<std::string> table = {"PROC PD"};
  for (int i = 2; i <= 499; ++i) table.push_back(testing::Cat({"M", std::to_string(i), " 00"}));
  CompilerState s;
  InitCompilerState(s);
  std::string text;
  for (const auto& l : table) text += l + "\r";  // no closing empty entry
  LoadMacroTableBytes(s.table, text);
  ASSERT_EQ(s.table.count, 499);
  auto rec = Compile(s, SourceText({"PROC A", "PROC B", "A"}));
  EXPECT_EQ(s.errorCode, kErrTableFull);
  EXPECT_EQ(s.errorLine, 2);
  EXPECT_EQ(s.table.count, 500);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0], "Fehler 11 in Zeile 2 :Tabelle voll ");
}

}  // namespace
}  // namespace compiler
