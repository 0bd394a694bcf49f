/*
 * Checks how a source line is split into fields and how an operand becomes a number. Bytes go one
 * at a time through SplitByte, a CR and FinishLine close the line, and the words then stand in
 * fields 1 to 6. EvalOperand looks among the constants first and reads the text as a number only
 * if none matches; it reports failure through its error argument, not through the value.
 */
#include <gtest/gtest.h>

#include "helpers.h"

#include <string>
#include <vector>

#include "compiler/statements.h"

namespace compiler {
namespace {

// Returns fields 1 to 6 and leaves out index 0, so the expected lists start with the first word.
std::vector<std::string> Split(const std::string& line) {
  StatementFields f;
  InitStatementFields(f);
  for (char c : line) SplitByte(f, static_cast<unsigned char>(c));
  SplitByte(f, 0x0D);
  FinishLine(f);
  return {f.field.begin() + 1, f.field.end()};
}

TEST(FieldSplitter, LinesIntoFields) {
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> fields;
  };
  const std::string f90(90, 'A');
  // A semicolon at the start of a word empties that field and nothing more: the next blank ends
  // it, so ON lands in field 4. Field 6 takes all further words without their blanks, since there
  // is no seventh.
  const Case cases[] = {
      {"comment word empties its field only", "LED 1 ;lamp on", {"LED", "1", "", "ON", "", ""}},
      {"TAB is no separator", "LDA\t5", {"LDA5", "", "", "", "", ""}},
      {"sixth and seventh words join", "A B C D E F G", {"A", "B", "C", "D", "E", "FG"}},
      {"blanks inside field 6 dropped", "A B C D E F  G H", {"A", "B", "C", "D", "E", "FGH"}},
      {"lower case folded", "led 0ah", {"LED", "0AH", "", "", "", ""}},
      {"leading and repeated blanks", "   MOV    1   2", {"MOV", "1", "2", "", "", ""}},
      {"line that begins with a comment", ";all comment here", {"", "COMMENT", "HERE", "", "", ""}},
      {"only blanks", "     ", {"", "", "", "", "", ""}},
      {"LF and control bytes dropped", "A\n\x01 B\x1a", {"A", "B", "", "", "", ""}},
      {"bytes above 7Fh are text", "\x84x \x81", {"\x84X", "\x81", "", "", "", ""}},
      {"90 characters keep 80", f90 + " 1", {std::string(80, 'A'), "1", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Split(c.line), c.fields);
  }
}

TEST(FieldSplitter, ClearFieldsStartsAfresh) {
  StatementFields f;
  InitStatementFields(f);
  for (char c : std::string("A B")) SplitByte(f, static_cast<unsigned char>(c));
  // Must reset the position as well as the texts: the splitter stands in field 2 here, and X has
  // to land in field 1.
  ClearFields(f);
  for (char c : std::string("X")) SplitByte(f, static_cast<unsigned char>(c));
  FinishLine(f);
  EXPECT_EQ(f.field[1], "X");
  EXPECT_EQ(f.field[2], "");
  EXPECT_EQ(Operand(f, 0), "");
  EXPECT_EQ(Operand(f, 6), "");
}

TEST(EvalOperand, Notations) {
  struct Case {
    std::string text;
    int value;  // checked only when no error
    bool error;
  };
  const Case cases[] = {
      {"10", 10, false},      {"0AH", 10, false},    {"AH", 10, false},     {"1010B", 10, false},
      {"IOIOB", 10, false},   {"300", 0, true},      {"12X", 0, true},      {"XYZH", 0, true},
      {"255", 255, false},    {"256", 0, true},      {"1000", 0, true},     {"-1", -1, false},
      {"+7", 7, false},       {"$19", 25, false},    {"111111111B", 511, false},
      {"B", 0, false},        {"", 0, false},        {"FFH", 255, false},   {"0FFH", 0, true},
      {"H", 0, true},         {"GH", 0, true},       {"12B", 0, true},      {"1-2", 0, true},
      {"99999999999999", 0, true}, {"0", 0, false},  {"00000000012", 12, false},
      {"$1F", 0, true},
  };
  ConstantTable k;
  InitConstantTable(k);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set to 0 for each case, so an error can come only from the text under test.
    int16_t err = 0;
    const int v = EvalOperand(k, c.text, err);
    EXPECT_EQ(err != 0, c.error);
    if (c.error) {
      EXPECT_EQ(err, 7);
    }
    if (!c.error) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(EvalOperand, ConstantsComeFirstAndTheLatestCounts) {
  ConstantTable k;
  InitConstantTable(k);
  ASSERT_TRUE(DefineConstant(k, "PORT", 0x90));
  ASSERT_TRUE(DefineConstant(k, "10", 0x42));  // a constant may be named like a number
  int16_t err = 0;
  EXPECT_EQ(EvalOperand(k, "PORT", err), 0x90);
  EXPECT_EQ(EvalOperand(k, "10", err), 0x42);
  ASSERT_TRUE(DefineConstant(k, "PORT", 0xA0));
  EXPECT_EQ(EvalOperand(k, "PORT", err), 0xA0);
  EXPECT_EQ(err, 0);
  // The constants begin at index 1, so setting the next free index back to 1 hides them all, and
  // 10 is an ordinary number again.
  k.nextConstant = 1;  // a new compile forgets them
  EXPECT_EQ(EvalOperand(k, "10", err), 10);
  EvalOperand(k, "PORT", err);
  EXPECT_EQ(err, 7);
}

TEST(EvalOperand, ConstantTableHoldsOneHundred) {
  ConstantTable k;
  InitConstantTable(k);
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(DefineConstant(k, testing::Cat({"C", std::to_string(i)}), i));
  EXPECT_FALSE(DefineConstant(k, "C101", 1));
  // The refused constant must not move the index on; 101 means that slots 1 to 100 are in use.
  EXPECT_EQ(k.nextConstant, 101);
  int16_t err = 0;
  EXPECT_EQ(EvalOperand(k, "C100", err), 100);
}

}  // namespace
}  // namespace compiler
