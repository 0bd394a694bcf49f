#include <gtest/gtest.h>

#include "helpers.h"

namespace compiler {
namespace {

using testing::CompileAt;
using testing::Prepare;

TEST(HexConversions, ByteToHexAndHexToByte) {
  struct Case {
    int value;
    const char* text;
    bool error;
  };
  for (const Case& c : {Case{0, "00", false}, Case{10, "0A", false}, Case{255, "FF", false},
                        Case{0x5C, "5C", false}, Case{256, nullptr, true}, Case{-1, nullptr, true},
                        Case{511, nullptr, true}}) {
    SCOPED_TRACE(c.value);
    int16_t err = 0;
    const std::string t = ByteToHex(c.value, err);
    EXPECT_EQ(err, c.error ? 7 : 0);
    if (c.text) {
      EXPECT_EQ(t, c.text);
    }
  }
  struct Back {
    const char* text;
    int value;
    bool error;
  };
  for (const Back& c : {Back{"00", 0, false}, Back{"7F", 127, false}, Back{"A5", 0xA5, false},
                        Back{"FF", 255, false}, Back{"ff", 0, true}, Back{"7G", 0, true},
                        Back{"0", 0, true}, Back{"", 0, true}, Back{"**", 0, true}}) {
    SCOPED_TRACE(c.text);
    int16_t err = 0;
    const int v = HexToByte(c.text, err);
    EXPECT_EQ(err, c.error ? 7 : 0);
    if (!c.error) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(PlaceholderOrder, PiecesAboveFF) {
  for (const char* p : {"XX", "G0", "FG", "Z", "G", "\x84" "1"}) EXPECT_TRUE(IsPlaceholder(p)) << p;
  for (const char* p : {"FF", "00", "F", "AF", "**", "F0", "9Z"}) EXPECT_FALSE(IsPlaceholder(p)) << p;
}

// Statements compiled at offset 0040h with StartPage 0.
TEST(CompileStatement, EdgeTable) {
  CompilerState s;
  Prepare(s, {"ACC 74XX", "MOV2 85YYXX", "SETREG 78RR", "SPRUNG JP0000", "BYTES HX", "NIX **",
              "DREI 0102HX03", "J3TEST 80J3"});
  struct Case {
    std::string line;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"ACC 5", "74 05", 0},
      {"ACC 0FH", "74 0F", 0},
      {"ACC 300", "", 7},
      {"ACC", "74 00", 8},
      {"MOV2 30H 40H", "85 40 30", 0},
      {"SETREG 2", "78 32", 0},
      {"SETREG 5", "78 35", 0},
      {"SETREG R2", "78 30", 0},   // not a decimal number: 0, no error
      {"SETREG 208", "", 7},
      {"SETREG 99999", "78 30", 0},  // beyond the reader's 16-bit range: unreadable, 0
      {"SPRUNG", "02 00 00", 0},
      {"BYTES 01,02,0A", "01 02 0A", 0},
      {"BYTES 1234", "12 34", 0},
      {"BYTES 123", "12", 0},
      {"BYTES 5", "", 0},
      {"BYTES", "", 0},
      {"BYTES 12,,", "12", 0},
      {"BYTES 12,3", "12", 7},     // a pair cut short
      {"BYTES 1G", "", 7},
      {"NIX", "", 0},
      {"DREI AB", "01 02 AB 03", 0},  // a placeholder expands where it stands
      {"J3TEST", "80 44", 0},         // low byte of 0041h + 3
      {"UNBEKANNT 1", "", 1},
      {";comment", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string placed = CompileAt(s, c.line, 0x40);
    EXPECT_EQ(s.errorCode, c.error);
    if (c.error == 0 || !c.bytes.empty() || c.error == 1) {
      EXPECT_EQ(placed, c.bytes);
    }
  }
}

TEST(CompileStatement, ErrorDoesNotStopTheRestOfThePattern) {
  CompilerState s;
  Prepare(s, {"TWO 74XX75YY"});
  const std::string placed = CompileAt(s, "TWO 300 7", 0x40);
  ASSERT_EQ(placed.size(), std::string("74 xx 75 07").size());
  EXPECT_EQ(placed.substr(6), "75 07");
  EXPECT_EQ(s.errorCode, 7);
}

TEST(CompileStatement, OddPatternAndNonHexPiecesAreReportedAtTheirLine) {
  CompilerState s;
  Prepare(s, {"ODD 740", "BAD 7*", "ODDHX 7XX"});
  CompileAt(s, "ODD", 0x40);
  EXPECT_EQ(s.errorCode, 7);
  CompileAt(s, "BAD", 0x40);
  EXPECT_EQ(s.errorCode, 7);
}

TEST(CompileStatement, UnknownPlaceholderIsAnError) {
  CompilerState s;
  Prepare(s, {"WHAT 74QQ05"});
  EXPECT_EQ(CompileAt(s, "WHAT", 0x40), "74 05");
  EXPECT_EQ(s.errorCode, kErrUnknownPlaceholder);
  EXPECT_EQ(ErrorMessage(s.errorCode), "Platzhalter unbekannt ");
}

TEST(CompileStatement, LengthLimitAt2048) {
  CompilerState s;
  Prepare(s, {"TWO 0102"});
  CompileAt(s, "TWO", 2046);  // last byte at 2047
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.length, 2048);
  CompileAt(s, "TWO", 2047);  // bytes at 2047 and 2048
  EXPECT_EQ(s.image.length, 2049);
  EXPECT_EQ(s.errorCode, 6);
}

TEST(CompileStatement, JumpToHereAtResetAndInterruptVectors) {
  CompilerState s;
  Prepare(s, {"START HA", "VEKTOR IN"}, /*startPage=*/1);
  CompileAt(s, "START", 0x40);
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.length, 0x40);
  EXPECT_EQ(s.image.hexText[0] + s.image.hexText[1] + s.image.hexText[2], "020140");
  CompileAt(s, "VEKTOR 0BH", 0x123);
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.hexText[0x0B] + s.image.hexText[0x0C] + s.image.hexText[0x0D], "020223");
  CompileAt(s, "VEKTOR", 0x50);
  EXPECT_EQ(s.errorCode, 8);
}

TEST(CompileStatement, InterruptVectorOutsideTheImageIsRefused) {
  CompilerState s;
  Prepare(s, {"VEKTOR IN"});
  const std::string before = s.image.hexText[0];
  for (const char* line : {"VEKTOR -1", "VEKTOR 1111111111111111B", "VEKTOR 1000000000000B"}) {
    SCOPED_TRACE(line);
    CompileAt(s, line, 0x40);
    EXPECT_EQ(s.errorCode, 7);
  }
  EXPECT_EQ(s.image.hexText[0], before);
}

TEST(CompileStatement, OriginMovesForwardBackAndNeverOutside) {
  CompilerState s;
  Prepare(s, {"ORG XO", "B 01"}, /*startPage=*/1);
  s.image.hexText[0x45] = "77";
  CompileAt(s, "ORG 1 48H", 0x40);  // board address 0148h = offset 48h
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.length, 0x48);
  EXPECT_EQ(testing::PlacedFrom(s, 0x40), "00 00 00 00 00 00 00 00");
  CompileAt(s, "ORG 1 10H", 0x48);  // back: later code overwrites
  EXPECT_EQ(s.image.length, 0x10);
  EXPECT_EQ(s.errorCode, 0);
  CompileAt(s, "ORG 0 0", 0x40);  // below the start page
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.image.length, 0x40);
  CompileAt(s, "ORG 0FFH 0FFH", 0x40);  // far beyond the image: error 6, nothing outside
  EXPECT_EQ(s.errorCode, 6);
  EXPECT_GT(s.image.length, kHexTextEntries);
  BuildImageBytes(s);  // must stay inside the buffer
  EXPECT_EQ(s.imageEnd, kImageBytes - 1);
}

TEST(CompileStatement, DefinedConstantsAndTheirLimit) {
  CompilerState s;
  Prepare(s, {"EQU XD", "ACC 74XX"});
  CompileAt(s, "EQU LED 300", 0x40);  // the low byte of the value is kept
  EXPECT_EQ(s.errorCode, 7);
  CompileAt(s, "EQU LED 7", 0x40);
  EXPECT_EQ(CompileAt(s, "ACC LED", 0x40), "74 07");
  for (int i = 3; i <= 100; ++i) CompileAt(s, "EQU C" + std::to_string(i) + " 1", 0x40);
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.constants.nextConstant, 101);
  CompileAt(s, "EQU LAST 1", 0x40);
  EXPECT_EQ(s.errorCode, kErrTooManyConstants);
  EXPECT_EQ(s.constants.nextConstant, 101);
}

}  // namespace
}  // namespace compiler
