// The hex editor's conversions, its page table and its key table.
#include <gtest/gtest.h>

#include "shell/hexeditor.h"
#include "shelltest.h"

namespace {

TEST(HexConversions, FormatAndParse) {
  EXPECT_EQ(shell::FormatHexByte(10), "0A");
  EXPECT_EQ(shell::FormatHexByte(0), "00");
  EXPECT_EQ(shell::FormatHexByte(255), "FF");
  EXPECT_EQ(shell::FormatHexByte(0x9C), "9C");
  const std::pair<const char*, int> parses[] = {
      {"ff", 255}, {"FF", 255}, {"1f", 0x1F}, {"00", 0}, {"A0", 0xA0}, {"7e", 0x7E},
      // unchecked: any character gives some value
      {"G0", ((('G' - 7 - 48) * 16) + 0) & 0xFF}, {"0Z", ('Z' - 7 - 48) & 0xFF},
  };
  for (auto [text, value] : parses) EXPECT_EQ(shell::ParseHexByte(text), value) << text;
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(shell::ParseHexByte(shell::FormatHexByte(static_cast<uint8_t>(v))), v);
}

class HexEditorTest : public shelltest::ShellTest {
 protected:
  compiler::CompilerState& C() { return shell::Shell().compiler; }
  void Key(uint8_t ch) { platform::ScriptKey(ch); }
  void Ext(uint8_t scan) { platform::ScriptExtended(scan); }
  void Run(int page = 0) {
    Key(27);
    shell::HexEditor(C(), page);
    EXPECT_EQ(platform::ScriptOverruns(), 0);
  }
  // The window's interior starts at screen column 11, row 5.
  std::string WindowRow(int row) { return Text(11, 4 + row, 59); }
};

TEST_F(HexEditorTest, PageTableLayout) {
  for (int i = 0; i < 256; ++i) C().image.bytes[i] = static_cast<uint8_t>(i);
  tuikit::OpenPlainWindow(10, 4, 70, 25);
  shell::ShowCodePage(C(), 0);
  EXPECT_EQ(WindowRow(1).substr(0, 41), "                       Programm-Code     ");
  const std::string header = "         0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F ";
  EXPECT_EQ(WindowRow(3).substr(0, header.size()), header);
  EXPECT_EQ(WindowRow(5).substr(0, 14), " 0000   00 01 ");
  EXPECT_EQ(WindowRow(20).substr(0, 11), " 00F0   F0 ");
  // Byte k of a row: high digit in column 9 + 3k.
  EXPECT_EQ(WindowRow(6).substr(8 + 3 * 15, 2), "1F");
  tuikit::CloseWindow();
}

TEST_F(HexEditorTest, TypingTwoDigitsStoresAndMovesOn) {
  Key('1');
  Key('F');
  Key('a');  // lower case is taken as A
  Key('b');
  Run();
  EXPECT_EQ(C().image.bytes[0], 0x1F);
  EXPECT_EQ(C().image.bytes[1], 0xAB);
  EXPECT_EQ(C().imageEnd, 2);
}

TEST_F(HexEditorTest, OneDigitThenRightKeepsTheOtherDigit) {
  // After one digit the cursor stands on the low digit; Right steps over it to the
  // next byte, and the byte keeps its low digit.
  C().image.bytes[0] = 0x34;
  C().image.bytes[1] = 0x56;
  Key('9');
  Ext(platform::scan::kRight);
  Key('7');
  Run();
  EXPECT_EQ(C().image.bytes[0], 0x94);
  EXPECT_EQ(C().image.bytes[1], 0x76);
  EXPECT_EQ(C().imageEnd, 1);
}

TEST_F(HexEditorTest, OtherKeysAreIgnored) {
  C().image.bytes[0] = 0x12;
  Key('G');
  Key('x');
  Key(' ');
  Ext(platform::scan::kF1);
  Run();
  EXPECT_EQ(C().image.bytes[0], 0x12);
  EXPECT_EQ(C().imageEnd, 0);
}

TEST_F(HexEditorTest, PastedSymbolsNeitherLeaveNorStore) {
  // A pasted left arrow (1Bh) is not Esc, a pasted note (0Dh) or bullet (07h) no key;
  // the digits after them are still typed into the first byte.
  C().image.bytes[0] = 0x12;
  platform::ScriptKeys({{0x1B, 0, true}, {0x0D, 0, true}, {0x07, 0, true}});
  Key('4');
  Key('2');
  Run();
  EXPECT_EQ(C().image.bytes[0], 0x42);
  EXPECT_EQ(C().imageEnd, 1);
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
}

struct MoveCase {
  const char* name;
  int page;
  std::vector<uint8_t> scans;  // extended keys
  int imageEnd;                // offset the editor is left on
};

TEST_F(HexEditorTest, CursorMovesAndPageChanges) {
  using namespace platform::scan;
  const MoveCase cases[] = {
      {"PgDn on the last page stays on its first byte", 1792, {kPgDn}, 1792},
      {"PgUp on page 0 goes to offset 0", 0, {kRight, kRight, kRight, kPgUp}, 0},
      {"Down from row 16 shows the next page", 0,
       {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
        kDown, kDown, kDown, kDown},
       256},
      {"Left on offset 0 stays on 0", 0, {kLeft}, 0},
      {"Right twice is the next byte", 0, {kRight, kRight}, 1},
      {"Left from the second byte's high digit", 0, {kRight, kRight, kLeft}, 0},
      {"Down then Up", 0, {kDown, kDown, kUp}, 16},
      {"Up from the first row of page 256", 256, {kUp}, 0},
      {"PgDn twice", 0, {kPgDn, kPgDn}, 512},
      {"PgUp from page 512 lands on page 256", 512, {kRight, kRight, kPgUp}, 256},
  };
  for (const MoveCase& c : cases) {
    for (uint8_t s : c.scans) Ext(s);
    Run(c.page);
    EXPECT_EQ(C().imageEnd, c.imageEnd) << c.name;
  }
}

TEST_F(HexEditorTest, TypingPastTheLastByteOfAPageShowsTheNext) {
  for (int i = 0; i < 256; ++i) {
    Key('0');
    Key('1');
  }
  Key('2');
  Key('2');
  Run();
  EXPECT_EQ(C().image.bytes[255], 0x01);
  EXPECT_EQ(C().image.bytes[256], 0x22);
  EXPECT_EQ(C().imageEnd, 257);
}

TEST_F(HexEditorTest, LeftAtTheStartOfARowGoesToTheEndOfTheRowAbove) {
  using namespace platform::scan;
  // Down to offset 16, then Left: offset 15, low digit; a digit typed there is its low one.
  C().image.bytes[15] = 0xA0;
  Ext(kDown);
  Ext(kLeft);
  Key('5');
  Run();
  EXPECT_EQ(C().image.bytes[15], 0xA5);
  EXPECT_EQ(C().imageEnd, 16);
}

TEST_F(HexEditorTest, LeavingOnOffset300SetsImageEnd) {
  using namespace platform::scan;
  Ext(kPgDn);  // page 256, offset 256
  for (int i = 0; i < 44; ++i) {
    Ext(kRight);
    Ext(kRight);
  }
  Run();
  EXPECT_EQ(C().imageEnd, 300);
}

TEST_F(HexEditorTest, ADigitReplacesOnlyItsOwnHalf) {
  C().image.bytes[1] = 0x0B;
  Key('4');
  Key('2');
  Key('7');
  Run();
  EXPECT_EQ(C().image.bytes[1], 0x7B);
  tuikit::OpenPlainWindow(10, 4, 70, 25);
  shell::ShowCodePage(C(), 0);
  EXPECT_EQ(WindowRow(5).substr(8, 6), "42 7B ");
  tuikit::CloseWindow();
}

}  // namespace
