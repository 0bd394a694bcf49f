#include "quorbel/basictext.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

struct TextFixture : ::testing::Test {
  BasicText text;
  void SetUp() override { InitBasicText(text); }
  // Lines 0..n-1 hold "L0".."L<n-1>", line n is the empty last line, cursor on it.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      // Appended rather than "L" + std::to_string(i): GCC 12 at -O3 warns wrongly (-Wrestrict)
      // about the string operator+ on a literal.
      LineAt(text, text.curLine) = std::string("L").append(std::to_string(i));
      AdvanceLine(text);
    }
  }
};

TEST_F(TextFixture, TypingPadsShortLineAndInsertsInsideOne) {
  struct Case { std::string line; int column; char ch; std::string after; int columnAfter; };
  const Case cases[] = {
      {"", 10, 'x', "         x", 11},            // nine blanks and x
      {"", 1, 'a', "a", 2},
      {"abc", 2, 'X', "aXbc", 3},                  // insert in the middle
      {"abc", 4, 'd', "abcd", 5},                  // append right after the end
      {std::string(78, '-'), 5, '*', std::string(4, '-') + "*" + std::string(73, '-'), 6},
      {std::string(78, '-'), 78, '*', std::string(77, '-') + "*", 78},  // stays at 78
      {"", 78, 'z', std::string(77, ' ') + "z", 78},
      {"ab", 1, '\x01', "\x01" "ab", 2},          // control codes are text as well
  };
  for (const Case& c : cases) {
    InitBasicText(text);
    LineAt(text, 0) = c.line;
    text.curColumn = c.column;
    EXPECT_EQ(TypeChar(text, uint8_t(c.ch)), Redraw::kRow);
    EXPECT_EQ(LineAt(text, 0), c.after) << "line '" << c.line << "' column " << c.column;
    EXPECT_EQ(text.curColumn, c.columnAfter) << "line '" << c.line << "' column " << c.column;
  }
}

TEST_F(TextFixture, BackspaceDeleteAndColumnMoves) {
  LineAt(text, 0) = "abcd";
  text.curColumn = 1;
  EXPECT_EQ(Backspace(text), Redraw::kNone);
  EXPECT_EQ(LineAt(text, 0), "abcd");
  CursorLeft(text);
  EXPECT_EQ(text.curColumn, 1);

  text.curColumn = 3;
  EXPECT_EQ(Backspace(text), Redraw::kRow);
  EXPECT_EQ(LineAt(text, 0), "acd");
  EXPECT_EQ(text.curColumn, 2);
  DeleteAtCursor(text);
  EXPECT_EQ(LineAt(text, 0), "ad");

  text.curColumn = 10;  // beyond the end: Del removes nothing, Backspace only moves
  DeleteAtCursor(text);
  Backspace(text);
  EXPECT_EQ(LineAt(text, 0), "ad");
  EXPECT_EQ(text.curColumn, 9);

  CursorEnd(text);
  EXPECT_EQ(text.curColumn, 3);
  CursorHome(text);
  EXPECT_EQ(text.curColumn, 1);
  LineAt(text, 0) = std::string(78, 'q');
  CursorEnd(text);
  EXPECT_EQ(text.curColumn, 78);
  CursorRight(text);
  EXPECT_EQ(text.curColumn, 78);
}

TEST_F(TextFixture, DownStopsAtLastLineAndScrollsOnRow12) {
  Fill(20);  // lines 0..20, cursor on 20
  text.curLine = 0;
  text.viewRow = 1;
  bool scrolled = false;
  for (int i = 1; i <= 11; ++i) {
    ASSERT_TRUE(LineDown(text, scrolled));
    EXPECT_FALSE(scrolled);
  }
  EXPECT_EQ(text.viewRow, 12);
  ASSERT_TRUE(LineDown(text, scrolled));
  EXPECT_TRUE(scrolled);
  EXPECT_EQ(text.curLine, 12);
  EXPECT_EQ(text.viewRow, 12);
  text.curLine = 20;
  EXPECT_FALSE(LineDown(text, scrolled));
  EXPECT_EQ(text.curLine, 20);
}

TEST_F(TextFixture, UpAndPageUpStopAtOldestStoredLine) {
  Fill(600);
  ASSERT_EQ(text.lastLine, 600);
  ASSERT_EQ(text.curLine, 600);
  EXPECT_EQ(FirstKeptLine(text), 89);
  for (int i = 0; i < 700; ++i) LineUp(text);
  EXPECT_EQ(text.curLine, 89);
  EXPECT_EQ(text.viewRow, 1);
  EXPECT_EQ(LineAt(text, 89), "L89");

  text.curLine = 600;
  text.viewRow = 12;
  for (int i = 0; i < 100; ++i) PageUp(text);
  EXPECT_EQ(text.curLine, 89);
  // Rows above the oldest stored line would show the lines that now share its slots.
  for (int r = 1; r <= kViewRows; ++r) {
    const int32_t n = LineOnRow(text, r);
    EXPECT_EQ(LineIsShown(text, n), n >= 89 && n <= 600) << "row " << r;
  }
}

TEST_F(TextFixture, UpAtOldestLineRedrawsWhenOnlyTheRowMoves) {
  Fill(600);
  text.curLine = 89;
  text.viewRow = 5;
  EXPECT_EQ(LineUp(text), Redraw::kAll);
  EXPECT_EQ(text.curLine, 89);
  EXPECT_EQ(text.viewRow, 4);
  // Normal case: cursor and row move together, nothing to redraw.
  text.curLine = 300;
  text.viewRow = 6;
  EXPECT_EQ(LineUp(text), Redraw::kNone);
  EXPECT_EQ(text.curLine, 299);
  EXPECT_EQ(text.viewRow, 5);
}

TEST_F(TextFixture, PageUpAndDownCases) {
  struct Case { int last, cur, row; int expCur, expRow; };
  const Case up[] = {
      {100, 50, 5, 40, 5},    // plain step of ten
      {100, 8, 5, 4, 5},      // never above the first rows: at least row - 1
      {100, 3, 4, 0, 1},      // top line is line 0: cursor to line 0, row 1
      {100, 30, 1, 20, 1},
      {600, 95, 3, 89, 3},    // not below the oldest stored line
      {600, 91, 3, 89, 1},    // top line 89 is not above it: to top - 1, clamped
  };
  for (const Case& c : up) {
    InitBasicText(text);
    text.lastLine = c.last;
    text.curLine = c.cur;
    text.viewRow = c.row;
    EXPECT_EQ(PageUp(text), Redraw::kAll);
    EXPECT_EQ(text.curLine, c.expCur) << "PgUp from " << c.cur << " row " << c.row;
    EXPECT_EQ(text.viewRow, c.expRow) << "PgUp from " << c.cur << " row " << c.row;
  }
  InitBasicText(text);
  text.lastLine = 15;
  text.curLine = 3;
  text.viewRow = 4;
  PageDown(text);
  EXPECT_EQ(text.curLine, 13);
  PageDown(text);
  EXPECT_EQ(text.curLine, 15);
  EXPECT_EQ(text.viewRow, 4);
}

TEST_F(TextFixture, InsertLineMovesTheRestDown) {
  // Five lines 1..5 are line numbers 0..4 ("L0".."L4"); the cursor on the third.
  Fill(5);
  text.lastLine = 4;
  text.curLine = 2;
  text.curColumn = 7;
  ASSERT_TRUE(InsertLine(text));
  EXPECT_EQ(text.lastLine, 5);
  EXPECT_EQ(text.curColumn, 1);
  const char* expected[] = {"L0", "L1", "", "L2", "L3", "L4"};
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(LineAt(text, i), expected[i]) << "line " << i;
}

TEST_F(TextFixture, InsertLineInAFullRing) {
  Fill(600);  // lines 89..600 stored
  text.curLine = 200;
  ASSERT_TRUE(InsertLine(text));
  EXPECT_EQ(text.lastLine, 601);
  EXPECT_EQ(FirstKeptLine(text), 90);
  EXPECT_EQ(LineAt(text, 199), "L199");
  EXPECT_EQ(LineAt(text, 200), "");
  EXPECT_EQ(LineAt(text, 201), "L200");
  EXPECT_EQ(LineAt(text, 600), "L599");
  EXPECT_EQ(LineAt(text, 90), "L90");
  EXPECT_EQ(LineAt(text, 601), "");

  // On the oldest stored line the new line could not be kept: refused, text unchanged.
  text.curLine = FirstKeptLine(text);
  const BasicText before = text;
  EXPECT_FALSE(InsertLine(text));
  EXPECT_EQ(text.lastLine, before.lastLine);
  EXPECT_EQ(text.lines, before.lines);
}

TEST_F(TextFixture, AdvanceLineGrowsTheText) {
  text.viewRow = 11;
  text.curColumn = 5;
  LineAt(text, 1) = "stale";
  EXPECT_FALSE(AdvanceLine(text));
  EXPECT_EQ(text.curLine, 1);
  EXPECT_EQ(text.lastLine, 1);
  EXPECT_EQ(text.viewRow, 12);
  EXPECT_EQ(LineAt(text, 1), "");
  EXPECT_TRUE(AdvanceLine(text));
  EXPECT_EQ(text.viewRow, 12);
  // Inside the text the following line keeps its content.
  LineAt(text, 1) = "keep";
  text.curLine = 0;
  AdvanceLine(text);
  EXPECT_EQ(LineAt(text, 1), "keep");
  EXPECT_EQ(text.lastLine, 2);
}

}  // namespace
}  // namespace quorbel
