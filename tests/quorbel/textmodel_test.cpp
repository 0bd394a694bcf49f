// Long random key sequences on the 512-line ring, against a plain list of all lines:
// the ring must hold exactly the newest lines, and the cursor must stay inside the
// stored text and the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "quorbel/basictext.h"

namespace quorbel {
namespace {

struct Model {
  std::vector<std::string> lines{""};  // every line ever, index = line number
};

std::string Check(const BasicText& t, const Model& m) {
  if (t.viewRow < 1 || t.viewRow > kViewRows) return "viewRow " + std::to_string(t.viewRow);
  if (t.curColumn < 1 || t.curColumn > kLineMax) return "curColumn " + std::to_string(t.curColumn);
  if (t.curLine < FirstKeptLine(t) || t.curLine > t.lastLine)
    return "curLine " + std::to_string(t.curLine) + " outside the stored text";
  if (t.curLine - t.viewRow + 1 < 0) return "view above line 0";
  if (int32_t(m.lines.size()) != t.lastLine + 1) return "lastLine differs from the model";
  for (int32_t n = FirstKeptLine(t); n <= t.lastLine; ++n) {
    if (LineAt(t, n) != m.lines[size_t(n)]) return "line " + std::to_string(n) + " differs";
    if (LineAt(t, n).size() > size_t(kLineMax)) return "line " + std::to_string(n) + " too long";
  }
  return "";
}

TEST(TextModel, RandomKeysKeepRingAndCursorConsistent) {
  std::mt19937 rng(20261231);
  int32_t maxLast = 0;
  for (int round = 0; round < 10; ++round) {
    BasicText t;
    InitBasicText(t);
    Model m;
    for (int step = 0; step < 8000; ++step) {
      const int op = int(rng() % 100);
      std::string& mine = m.lines[size_t(t.curLine)];
      const std::string before = mine;
      std::string what;
      if (op < 35) {
        const uint8_t ch = uint8_t('a' + rng() % 26);
        what = "type";
        const size_t col = size_t(t.curColumn);
        if (mine.size() < col) {
          mine.resize(col - 1, ' ');
          mine.push_back(char(ch));
        } else {
          mine.insert(col - 1, 1, char(ch));
          if (mine.size() > size_t(kLineMax)) mine.resize(kLineMax);
        }
        TypeChar(t, ch);
      } else if (op < 40) {
        what = "backspace";
        if (t.curColumn > 1 && size_t(t.curColumn - 1) <= mine.size()) mine.erase(size_t(t.curColumn - 2), 1);
        Backspace(t);
      } else if (op < 44) {
        what = "del";
        if (size_t(t.curColumn) <= mine.size()) mine.erase(size_t(t.curColumn - 1), 1);
        DeleteAtCursor(t);
      } else if (op < 58) {
        what = "enter";
        AdvanceLine(t);
        t.curColumn = 1;
        if (size_t(t.curLine) >= m.lines.size()) m.lines.push_back("");
      } else if (op < 66) {
        what = "up";
        LineUp(t);
      } else if (op < 72) {
        what = "down";
        bool scrolled;
        LineDown(t, scrolled);
      } else if (op < 76) {
        what = "pgup";
        // Now and then far up, so the oldest stored line is reached as well.
        const int times = rng() % 8 == 0 ? 60 : 1;
        for (int i = 0; i < times; ++i) PageUp(t);
      } else if (op < 79) {
        what = "pgdn";
        const int times = rng() % 4 == 0 ? 80 : 1;  // back to the end, where Enter grows the text
        for (int i = 0; i < times; ++i) PageDown(t);
      } else if (op < 84) {
        what = "insert";
        if (InsertLine(t)) m.lines.insert(m.lines.begin() + t.curLine, "");
      } else if (op < 88) {
        what = "left";
        CursorLeft(t);
      } else if (op < 92) {
        what = "right";
        CursorRight(t);
      } else if (op < 96) {
        what = "home";
        CursorHome(t);
      } else {
        what = "end";
        CursorEnd(t);
      }
      maxLast = std::max(maxLast, t.lastLine);
      const std::string problem = Check(t, m);
      ASSERT_EQ(problem, "") << "round " << round << " step " << step << " after " << what;
    }
  }
  EXPECT_GT(maxLast, kTextSlots);  // the ring was full and went on
}

// A long text through Enter alone: ring full many times over.
TEST(TextModel, ThousandsOfLinesKeepTheNewest512) {
  BasicText t;
  InitBasicText(t);
  for (int i = 0; i < 3000; ++i) {
    LineAt(t, t.curLine) = "line " + std::to_string(i);
    AdvanceLine(t);
  }
  EXPECT_EQ(t.lastLine, 3000);
  EXPECT_EQ(FirstKeptLine(t), 3000 - 511);
  for (int32_t n = FirstKeptLine(t); n < t.lastLine; ++n) EXPECT_EQ(LineAt(t, n), "line " + std::to_string(n));
  EXPECT_EQ(LineAt(t, 3000), "");
}

}  // namespace
}  // namespace quorbel
