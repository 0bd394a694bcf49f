/*
 * Checks the console's text output and line input against the virtual screen. Writes and cursor
 * moves count from the top left corner of the output region, while Text, Ch and Attr read cells
 * back by screen position, so the expected numbers differ by the region's offset. Line input comes
 * from the key script, which must hold exactly the keys the reads take: one too few fails through
 * FailOnScriptEnd, one too many in TearDown.
 */
#include "fixture.h"

using termtest::Attr;
using termtest::Ch;
using termtest::Text;
using termtest::VirtualTerminalTest;

class ConsoleTest : public VirtualTerminalTest {};

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheRegion) {
  platform::SetOutputRegion(11, 6, 15, 8);  // 5 x 3
  platform::SetTextAttr(0x1E);
  platform::WriteText("abcdefgh");
  EXPECT_EQ(Text(11, 6, 5), "abcde");
  EXPECT_EQ(Text(11, 7, 3), "fgh");
  EXPECT_EQ(Attr(11, 6), 0x1E);
  EXPECT_EQ(Ch(16, 6), ' ');  // right of the region untouched
  // Two scrolls happen here: "line3" fills the last row and wraps, which pushes "abcde" out, then
  // the second line feed pushes "fgh" out. That leaves "line3" on top, a blank row and the X.
  platform::WriteText("\r\nline3\r\nX");  // "line3" fills row 3 and wraps: scroll
  EXPECT_EQ(Text(11, 6, 5), "line3");
  EXPECT_EQ(Text(11, 7, 5), "     ");
  EXPECT_EQ(Text(11, 8, 5), "X    ");
  EXPECT_EQ(Attr(15, 8), 0x1E);  // the new row is blank in the text attribute
  EXPECT_EQ(platform::WhereX(), 2);
  EXPECT_EQ(platform::WhereY(), 3);
}

TEST_F(ConsoleTest, ControlCharacters) {
  platform::SetOutputRegion(1, 1, 20, 5);
  platform::WriteText("abc\b\bX");
  EXPECT_EQ(Text(1, 1, 3), "aXc");  // backspace moves, does not erase
  platform::WriteText("\b\b\b\b\bY");
  EXPECT_EQ(Ch(1, 1), 'Y');  // not past column 1
  platform::WriteText("\n");
  EXPECT_EQ(platform::WhereX(), 2);  // LF keeps the column
  EXPECT_EQ(platform::WhereY(), 2);
  platform::WriteText("\r");
  EXPECT_EQ(platform::WhereX(), 1);
  int bells = platform::Screen().bellsTotal;
  platform::WriteText("\a");
  EXPECT_EQ(platform::Screen().bellsTotal, bells + 1);
  EXPECT_EQ(platform::WhereX(), 1);  // BEL takes no cell
  platform::WriteText("\x01\x1b");
  EXPECT_EQ(Text(1, 2, 2), "\x01\x1b");  // other codes show as their glyphs
}

TEST_F(ConsoleTest, CursorPlacingAndClearing) {
  platform::SetOutputRegion(5, 5, 14, 9);
  platform::SetTextAttr(0x70);
  platform::ClearRegion();
  EXPECT_EQ(Attr(5, 5), 0x70);
  EXPECT_EQ(Attr(14, 9), 0x70);
  EXPECT_EQ(Attr(15, 9), 0x07);
  platform::GotoXY(3, 2);
  EXPECT_EQ(platform::WhereX(), 3);
  // The region is 10 columns wide, so 11 and 0 both miss it. A refused call changes neither
  // coordinate: the row stays 2 although the second call names row 1.
  platform::GotoXY(11, 2);  // outside: ignored
  platform::GotoXY(0, 1);
  EXPECT_EQ(platform::WhereX(), 3);
  EXPECT_EQ(platform::WhereY(), 2);
  int x, y;
  platform::GetHardwareCursor(x, y);
  // Screen position of column 3, row 2 in a region that starts at 5,5: 5+3-1 = 7 and 5+2-1 = 6.
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 6);
  platform::WriteText("abcdefgh");
  platform::GotoXY(5, 2);
  platform::SetTextAttr(0x1F);
  platform::ClearToEol();
  EXPECT_EQ(Text(5, 6, 10), "  ab      ");
  EXPECT_EQ(Attr(14, 6), 0x1F);
  EXPECT_EQ(platform::WhereX(), 5);
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheScreenScrolls) {
  platform::GotoXY(80, 25);
  platform::WriteText("Z");
  EXPECT_EQ(Ch(80, 24), 'Z');
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 25);
}

TEST_F(ConsoleTest, LineInput) {
  struct Row {
    std::string keys;
    int max;
    std::string expected;
    const char* what;
  };
  // "\x1b" and "d" are separate literals because d is a hex digit and would be read as part of the
  // escape.
  const Row rows[] = {
      {"123\r", 40, "123", "digits"},
      {"12\b3\r", 40, "13", "backspace"},
      {"\b\b1\r", 40, "1", "backspace on an empty line"},
      {"abc\x1b" "d\r", 40, "d", "Esc clears"},
      {"abcdef\r", 3, "abc", "at most max characters"},
      {"a\x01\tb\r", 40, "ab", "control keys are not text"},
      {"\x84\r", 40, "\x84", "umlaut"},
  };
  for (const Row& r : rows) {
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(termtest::FailOnScriptEnd);
    platform::InitConsole();
    platform::ScriptText(r.keys);
    EXPECT_EQ(platform::ReadConsoleLine(r.max), r.expected) << r.what;
  }
  // Extended keys are dropped; the echo and the line end show on the screen.
  platform::InitConsole();
  platform::GotoXY(1, 3);
  // Left is dropped rather than moving the cursor, so the backspace takes the b, both from the
  // result and from the screen.
  platform::ScriptText("ab");
  platform::ScriptExtended(platform::scan::kLeft);
  platform::ScriptText("\b\r");
  EXPECT_EQ(platform::ReadConsoleLine(), "a");
  EXPECT_EQ(Text(1, 3, 3), "a  ");
  EXPECT_EQ(platform::WhereY(), 4);
  EXPECT_EQ(platform::WhereX(), 1);
}
