// The terminal painter without a terminal: a fixed xterm-like capability set, a screen
// image, and the exact bytes each paint returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/painter.h"
#include "platform/terminal/screen.h"

namespace {

using platform::CellOffset;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::Paint;
using platform::PaintState;
using platform::ScreenState;
using platform::TerminalCaps;

// The strings of an xterm with 256 colours and colour erase.
TerminalCaps XtermCaps() {
  TerminalCaps c;
  c.hideSeq = "\x1b[?25l";
  c.normalSeq = "\x1b[?12l\x1b[?25h";
  c.visibleSeq = "\x1b[?12;25h";
  c.clearSeq = "\x1b[H\x1b[2J";
  c.resetSeq = "\x1b(B\x1b[m";
  c.boldSeq = "\x1b[1m";
  c.reverseSeq = "\x1b[7m";
  c.bellSeq = "\a";
  c.scrollUpSeq = "\n";
  c.scrollDownSeq = "\x1bM";
  c.cupSeq = "\x1b[%i%p1%d;%p2%dH";
  c.setafSeq = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.setabSeq = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.csrSeq = "\x1b[%i%p1%d;%p2%dr";
  c.cursorStyle = true;
  c.colours = 256;
  c.crSeq = "\r";
  c.lineFeedSeq = "\n";
  c.leftSeq = "\b";
  c.upSeq = "\x1b[A";
  c.rightSeq = "\x1b[C";
  c.hpaSeq = "\x1b[%i%p1%dG";
  c.vpaSeq = "\x1b[%i%p1%dd";
  c.cufSeq = "\x1b[%p1%dC";
  c.echSeq = "\x1b[%p1%dX";
  c.elSeq = "\x1b[K";
  c.saveSeq = "\x1b" "7";
  c.restoreSeq = "\x1b" "8";
  c.bce = true;
  return c;
}

// A blank image (grey on black), the cursor an underline at 1,1.
ScreenState BlankScreen() {
  ScreenState s;
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  return s;
}

void Put(ScreenState& s, int x, int y, const std::string& text, uint8_t attr) {
  for (char ch : text) {
    s.cells[CellOffset(x, y)] = uint8_t(ch);
    s.cells[CellOffset(x, y) + 1] = attr;
    ++x;
  }
}

void HideCursor(ScreenState& s) { s.cursorStart = 0x20; }

TEST(Painter, FirstPaintDrawsEverything) {
  const TerminalCaps c = XtermCaps();
  PaintState p;
  ScreenState s = BlankScreen();
  // Hidden while drawing; each row erased to the edge (colour erase, 80 columns), the next
  // row reached by vpa; the attribute set once; the cursor shape and the cursor last.
  std::string want = "\x1b[?25l\x1b[1;1H\x1b(B\x1b[m\x1b[37m\x1b[40m\x1b[K";
  for (int y = 2; y <= kScreenRows; ++y) want += "\x1b[" + std::to_string(y) + "d\x1b[K";
  want += "\x1b[1d\x1b[4 q\x1b[?12l\x1b[?25h";
  EXPECT_EQ(Paint(c, p, s), want);
  EXPECT_TRUE(p.shownValid);
  EXPECT_EQ(p.cursorVisible, 1);
  // Nothing changed: nothing sent.
  EXPECT_EQ(Paint(c, p, s), "");
  // Forgotten (a stop, a resize): everything again.
  platform::ForgetShown(p);
  EXPECT_EQ(Paint(c, p, s), want);
}

// From a blank screen painted, with the terminal's cursor and attribute known, one change.
TEST(Painter, ChangesSendOnlyTheChangedCellsTheCheapestWay) {
  const struct {
    const char* what;
    void (*change)(ScreenState& s);
    const char* want;
  } cases[] = {
      // The cursor stays at 1,1: saving and restoring it is shorter than the way back.
      {"one cell, cursor shown",
       [](ScreenState& s) { Put(s, 40, 12, "X", 0x07); },
       "\x1b" "7\x1b[12;40HX\x1b" "8"},
      // Two blanks already shown are written again: shorter than any motion to column 3.
      // Then the cursor is hidden, once.
      {"cell in the cursor's row, cursor hidden",
       [](ScreenState& s) {
         Put(s, 3, 1, "X", 0x07);
         HideCursor(s);
       },
       "  X\x1b[?25l"},
      // Yellow on blue after grey on black: only the colours that changed, both here, and
      // one span for both cells.
      {"attribute change",
       [](ScreenState& s) {
         Put(s, 40, 12, "XY", 0x1E);
         HideCursor(s);
       },
       "\x1b[12;40H\x1b[93m\x1b[44mXY\x1b[?25l"},
      // A blank in another foreground colour on the same background looks the same.
      {"blank in another foreground",
       [](ScreenState& s) { Put(s, 40, 12, " ", 0x0E); },
       ""},
  };
  const TerminalCaps c = XtermCaps();
  for (const auto& k : cases) {
    PaintState p;
    ScreenState s = BlankScreen();
    Paint(c, p, s);
    k.change(s);
    EXPECT_EQ(Paint(c, p, s), k.want) << k.what;
    EXPECT_EQ(Paint(c, p, s), "") << k.what << ": shown already";
  }
}

TEST(Painter, ABandMovedByOneRowIsScrolledInARegion) {
  const TerminalCaps c = XtermCaps();
  PaintState p;
  ScreenState s = BlankScreen();
  HideCursor(s);
  for (int y = 1; y <= kScreenRows; ++y) Put(s, 1, y, "row " + std::to_string(y), 0x07);
  Paint(c, p, s);
  // Rows 5..19 take what rows 6..20 showed; row 20 gets a new line.
  for (int y = 5; y <= 19; ++y) Put(s, 1, y, "row " + std::to_string(y + 1) + " ", 0x07);
  Put(s, 1, 20, "new     ", 0x07);
  // Region 5..20, a line feed at its bottom, and the new row is blank with the background
  // in effect (colour erase): only its text is written.
  EXPECT_EQ(Paint(c, p, s), "\x1b[5;20r\x1b[20;1H\nnew");
  EXPECT_EQ(p.regionTop, 5);
  EXPECT_EQ(p.regionBottom, 20);
  // The next step of the same view scrolls in the region already set.
  for (int y = 5; y <= 19; ++y) Put(s, 1, y, y == 19 ? "new     " : "row " + std::to_string(y + 2) + " ", 0x07);
  Put(s, 1, 20, "next    ", 0x07);
  EXPECT_EQ(Paint(c, p, s), "\n\rnext");
  // Without colour erase the row coming in has the terminal's own colours: drawn whole.
  TerminalCaps noBce = c;
  noBce.bce = false;
  PaintState q;
  ScreenState t = BlankScreen();
  HideCursor(t);
  for (int y = 1; y <= kScreenRows; ++y) Put(t, 1, y, "row " + std::to_string(y), 0x07);
  Paint(noBce, q, t);
  for (int y = 5; y <= 19; ++y) Put(t, 1, y, "row " + std::to_string(y + 1) + " ", 0x07);
  Put(t, 1, 20, "new     ", 0x07);
  EXPECT_EQ(Paint(noBce, q, t), "\x1b[5;20r\x1b[20;1H\nnew" + std::string(77, ' '));
}

TEST(Painter, ATerminalSmallerThanTheScreenShowsWhyOnce) {
  const TerminalCaps c = XtermCaps();
  const struct {
    int rows, cols;
    const char* text;
  } cases[] = {
      {24, 80, "Terminal too small: 80x24, needs 80x25."},
      {25, 30, "Terminal too small: 30x25, nee"},  // cut at the terminal's width
  };
  for (const auto& k : cases) {
    PaintState p;
    p.rows = k.rows;
    p.cols = k.cols;
    ScreenState s = BlankScreen();
    EXPECT_EQ(Paint(c, p, s), std::string("\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l\x1b[1;1H") + k.text)
        << k.rows << "x" << k.cols;
    Put(s, 1, 1, "changed", 0x1E);
    EXPECT_EQ(Paint(c, p, s), "") << k.rows << "x" << k.cols << ": told already";
    // Big enough again: cleared, then everything drawn.
    p.rows = kScreenRows;
    p.cols = kScreenColumns;
    EXPECT_EQ(platform::ClearAndForget(c, p), "\x1b(B\x1b[m\x1b[H\x1b[2J");
    EXPECT_NE(Paint(c, p, s).find("changed"), std::string::npos);
  }
}

TEST(Painter, CursorShapeAndVisibilityAreSentOnlyOnChange) {
  const struct {
    uint8_t start, end;
    int x, y;
    bool bell;
    const char* want;
  } steps[] = {
      {0, 7, 1, 1, false, "\x1b[2 q"},                        // a block
      {0, 7, 1, 1, false, ""},                                // the same
      {0x20, 7, 1, 1, false, "\x1b[?25l"},                    // hidden
      {0x20, 7, 9, 9, false, ""},                             // moved while hidden
      {6, 7, 9, 9, false, "\x1b[9;9H\x1b[4 q\x1b[?12l\x1b[?25h"},  // shown as an underline
      {6, 7, 10, 9, true, "\a\x1b[C"},                        // the bell, one right
  };
  const TerminalCaps c = XtermCaps();
  PaintState p;
  ScreenState s = BlankScreen();
  Paint(c, p, s);
  for (const auto& k : steps) {
    s.cursorStart = k.start;
    s.cursorEnd = k.end;
    s.cursorX = k.x;
    s.cursorY = k.y;
    s.bellsPending = k.bell ? 1 : 0;
    EXPECT_EQ(Paint(c, p, s), k.want) << int(k.start) << "/" << int(k.end) << " at " << k.x
                                      << "," << k.y;
  }
  // A terminal without DECSCUSR: cnorm for the underline, cnorm and cvvis for a block.
  TerminalCaps plain = c;
  plain.cursorStyle = false;
  PaintState q;
  ScreenState t = BlankScreen();
  Paint(plain, q, t);
  t.cursorStart = 0;
  EXPECT_EQ(Paint(plain, q, t), "\x1b[?12l\x1b[?25h\x1b[?12;25h");
  t.cursorStart = 6;
  EXPECT_EQ(Paint(plain, q, t), "\x1b[?12l\x1b[?25h");
}

TEST(Painter, ParametersExpandWithoutATerminalAndPaddingAsNoted) {
  TerminalCaps c = XtermCaps();
  EXPECT_EQ(platform::CapParam(c, c.cupSeq, 11, 39), "\x1b[12;40H");
  EXPECT_EQ(platform::CapParam(c, c.setafSeq, 3), "\x1b[33m");
  EXPECT_EQ(platform::CapParam(c, c.setafSeq, 11), "\x1b[93m");
  EXPECT_EQ(platform::CapParam(c, c.setabSeq, 200), "\x1b[48;5;200m");
  EXPECT_EQ(platform::CapParam(c, "", 1), "");
  // A vt100's cup with its padding; pad characters are NULs, so the result is not cut.
  c.padding = {{"$<5>", std::string(3, '\0')}};
  EXPECT_EQ(platform::CapParam(c, "\x1b[%i%p1%d;%p2%dH$<5>", 0, 0), std::string("\x1b[1;1H\0\0\0", 9));
  c.padding = {{"$<5>", ""}};
  EXPECT_EQ(platform::CapParam(c, "\x1b[%i%p1%d;%p2%dH$<5>", 0, 0), "\x1b[1;1H");
}

}  // namespace
