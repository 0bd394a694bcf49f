/*
 * Drives the window stack and checks characters, attributes, cursor and current window after each
 * step. Coordinates are columns and rows counted from 1 on an 80 by 25 screen, and window 0 is the
 * root, which CloseWindow leaves in place. Many tests take a snapshot, open windows over it and
 * require the same cells after closing them from the top down. BringToFront changes both the
 * drawing order and where output goes, FocusWindow only the latter; neither changes the stack
 * numbers.
 */
#include "fixture.h"

using namespace tuikit;
using tktest::Attr;
using tktest::Ch;
using tktest::Text;
using tktest::ToolkitTest;

class WindowsTest : public ToolkitTest {};

TEST_F(WindowsTest, RectangleCorrections) {
  struct Row {
    int l, t, r, b;
    bool framed;
    int el, et, er, eb;
  };
  // Corners are held to the screen, and a framed window has at least 3 by 3 cells: 10,10,5,5 grows
  // to 10,10,12,12. At the screen's corner it has to grow to the left and upwards, so 79,24,79,24
  // becomes 78,23,80,25. An unframed window may be a single cell.
  const Row rows[] = {
      {0, 0, 200, 30, true, 1, 1, 80, 25},
      {79, 24, 79, 24, true, 78, 23, 80, 25},
      {10, 10, 5, 5, true, 10, 10, 12, 12},
      {80, 25, 80, 25, false, 80, 25, 80, 25},
      {0, 0, 0, 0, false, 1, 1, 1, 1},
      {5, 5, 3, 3, false, 5, 5, 5, 5},
  };
  for (const Row& r : rows) {
    // Each row starts from a fresh stack, as the loop never closes its windows.
    InitWindows();
    int n = r.framed ? OpenTitledWindow(r.l, r.t, r.r, r.b, "T")
                     : OpenWindow(r.l, r.t, r.r, r.b, 0x07, 0, kDefaultFrameChars, "T");
    const TextWindow* w = WindowAt(n);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->left, r.el) << r.l << "," << r.t << "," << r.r << "," << r.b;
    EXPECT_EQ(w->top, r.et);
    EXPECT_EQ(w->right, r.er);
    EXPECT_EQ(w->bottom, r.eb);
    if (!r.framed) {
      EXPECT_EQ(HeapStringLength(w->title), 0) << "unframed keeps no title";
    }
  }
}

TEST_F(WindowsTest, OneByOneInteriorAtTheCorner) {
  OpenPlainWindow(79, 24, 79, 24);
  int l, t, r, b;
  // The output region is the inside of the frame: the frame fills 78 to 80 by 23 to 25 and leaves
  // one cell.
  platform::GetOutputRegion(l, t, r, b);
  EXPECT_EQ(l, 79);
  EXPECT_EQ(t, 24);
  EXPECT_EQ(r, 79);
  EXPECT_EQ(b, 24);
  EXPECT_EQ(Ch(78, 23), 0xC9);
  EXPECT_EQ(Ch(80, 25), 0xBC);
}

TEST_F(WindowsTest, FrameAndDefaultStyle) {
  OpenPlainWindow(2, 2, 6, 5);
  EXPECT_EQ(Text(2, 2, 5), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Text(2, 3, 5), "\xBA   \xBA");
  EXPECT_EQ(Text(2, 5, 5), "\xC8\xCD\xCD\xCD\xBC");
  EXPECT_EQ(Attr(2, 2), 0x0F);
  EXPECT_EQ(Attr(3, 3), 0x07);  // interior cleared in the text attribute
  // The cursor counts from the interior, so 1,1 is screen cell 3,3.
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 1);
  EXPECT_EQ(Ch(1, 1), ' ');  // outside untouched
}

TEST_F(WindowsTest, OverlongTitleBecomesAsterisks) {
  // Between the corners of a 10-column window are 8 places. The title needs 12, so it is replaced
  // as a whole and not cut off.
  OpenTitledWindow(1, 1, 10, 5, "Twelve chars");
  EXPECT_EQ(Text(1, 1, 10), "\xC9********\xBB");
}

TEST_F(WindowsTest, TitleIsCentred) {
  // The title takes 5 of the 78 columns between the corners. Of the remaining 73 the odd one goes
  // to the left, 37 before and 36 after.
  OpenTitledWindow(1, 1, 80, 10, "Hilfe");
  std::string top = Text(1, 1, 80);
  EXPECT_EQ(top.substr(1, 37), std::string(37, '\xCD'));  // columns 2..38
  EXPECT_EQ(top.substr(38, 5), "Hilfe");                  // columns 39..43
  EXPECT_EQ(top.substr(43, 36), std::string(36, '\xCD'));  // columns 44..79
  EXPECT_EQ(uint8_t(top[79]), 0xBB);
}

TEST_F(WindowsTest, TitleColourCodes) {
  // Bytes 14 and 20 are colour codes: they set the attribute of the characters after them and take
  // no column, so these nine bytes show as seven characters.
  OpenWindow(1, 1, 40, 5, 0x07, 0x1F, kDefaultFrameChars, "\x0E" "Gelb" "\x14" "Rot");
  // 7 printable characters: s = 1 + (39 - 7) / 2 = 17, so the title starts at 18.
  EXPECT_EQ(Text(18, 1, 7), "GelbRot");
  EXPECT_EQ(Attr(17, 1), 0x1F);  // edge in the frame attribute
  EXPECT_EQ(Attr(18, 1), 0x0E);  // yellow on black, whatever the frame attribute
  EXPECT_EQ(Attr(21, 1), 0x0E);
  EXPECT_EQ(Attr(22, 1), 0x40);  // code 20: background 4, black foreground
  EXPECT_EQ(Attr(25, 1), 0x1F);  // edge after the title
}

TEST_F(WindowsTest, CloseRestoresWhatLayBeneath) {
  // Gives every close something to restore; on a blank screen, merely clearing the area would pass
  // too.
  tktest::FillPattern();
  std::string before = tktest::Snapshot();
  OpenTitledWindow(10, 5, 50, 15, " A ");
  platform::WriteText("some text in A");
  // Overlaps A in columns 30 to 50 and rows 10 to 15, so the first close must bring back A there
  // and the second the pattern.
  OpenPlainWindow(30, 10, 70, 20);
  platform::WriteText("text in B");
  CloseWindow();
  CloseWindow();
  EXPECT_EQ(tktest::Snapshot(), before);
  EXPECT_EQ(TopWindow(), 0);
  CloseWindow();  // only the root: nothing happens
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(WindowsTest, FocusStateIsSavedAndRestored) {
  OpenPlainWindow(1, 1, 20, 10);
  // Changed after the window opened, so the values checked below must be those it had on losing
  // the focus, not its defaults.
  platform::SetTextAttr(0x1E);
  platform::GotoXY(4, 3);
  OpenPlainWindow(40, 1, 60, 10);
  platform::WriteText("B");
  CloseWindow();
  EXPECT_EQ(platform::WhereX(), 4);
  EXPECT_EQ(platform::WhereY(), 3);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
}

TEST_F(WindowsTest, BringToFrontAndBack) {
  tktest::FillPattern();
  std::string base = tktest::Snapshot();
  OpenTitledWindow(5, 5, 40, 15, "A");
  platform::WriteText("AAAA");
  std::string withA = tktest::Snapshot();
  OpenTitledWindow(20, 10, 60, 20, "B");
  platform::WriteText(std::string(30, 'B'));  // row 11, columns 21..50
  EXPECT_EQ(Text(21, 11, 30), std::string(30, 'B'));

  BringToFront(1);
  EXPECT_EQ(CurrentWindow(), 1);
  EXPECT_EQ(TopWindow(), 2);
  // A's interior ends at column 39, so it hides 19 of the 30 B's. Its edge at column 40 hides one
  // more, and columns 41 to 50 stay visible.
  EXPECT_EQ(Text(6, 6, 4), "AAAA");
  EXPECT_EQ(Ch(40, 15), 0xBC);                        // A's corner drawn over B
  EXPECT_EQ(Text(21, 11, 19), std::string(19, ' '));  // A's interior covers B there
  EXPECT_EQ(Ch(40, 11), 0xBA);                        // A's right edge
  EXPECT_EQ(Text(41, 11, 10), std::string(10, 'B'));  // B stays visible outside A
  EXPECT_EQ(Ch(60, 20), 0xBC);
  // Output now goes to A, at its saved cursor.
  platform::WriteText("x");
  EXPECT_EQ(Text(6, 6, 5), "AAAAx");

  CloseWindow();  // closes B, the top of the stack
  EXPECT_EQ(TopWindow(), 1);
  EXPECT_EQ(CurrentWindow(), 1);
  std::string expected = withA;
  // AAAA ended at column 9, so the x went to column 10 of row 6, the one cell that differs from
  // the earlier snapshot.
  expected[size_t(platform::CellOffset(10, 6))] = 'x';
  EXPECT_EQ(tktest::Snapshot(), expected);
  CloseWindow();
  EXPECT_EQ(tktest::Snapshot(), base);
}

TEST_F(WindowsTest, BringToFrontOfRootShowsRootAlone) {
  tktest::FillPattern();
  std::string base = tktest::Snapshot();
  OpenTitledWindow(5, 5, 40, 15, "A");
  OpenTitledWindow(20, 10, 60, 20, "B");
  OpenTitledWindow(30, 2, 70, 8, "C");
  std::string natural = tktest::Snapshot();
  BringToFront(0);
  EXPECT_EQ(tktest::Snapshot(), base);
  EXPECT_EQ(CurrentWindow(), 0);
  BringToFront(TopWindow());
  EXPECT_EQ(tktest::Snapshot(), natural);
  // Every arrangement undoes cleanly, from any current window to any other.
  for (int from = 0; from <= 3; ++from) {
    for (int to = 0; to <= 3; ++to) {
      BringToFront(from);
      BringToFront(to);
      BringToFront(3);
      EXPECT_EQ(tktest::Snapshot(), natural) << from << " -> " << to;
    }
  }
  BringToFront(7);  // above TopWindow: nothing
  EXPECT_EQ(CurrentWindow(), 3);
}

TEST_F(WindowsTest, OpeningWhileAnotherHasTheFocusRestoresTheOrderFirst) {
  tktest::FillPattern();
  std::string base = tktest::Snapshot();
  OpenTitledWindow(5, 5, 40, 15, "A");
  OpenTitledWindow(20, 10, 60, 20, "B");
  BringToFront(1);
  // A is in front of B at this moment. The new window has to be laid over the normal order, or the
  // three closes below would put back the wrong cells.
  OpenPlainWindow(30, 12, 50, 18);
  EXPECT_EQ(TopWindow(), 3);
  EXPECT_EQ(Ch(60, 20), 0xBC);  // B is on the screen again
  CloseWindow();
  CloseWindow();
  CloseWindow();
  EXPECT_EQ(tktest::Snapshot(), base);
}

TEST_F(WindowsTest, FocusWindowLeavesTheScreenAlone) {
  OpenPlainWindow(1, 1, 30, 10);
  OpenPlainWindow(40, 1, 70, 10);
  std::string before = tktest::Snapshot();
  FocusWindow(1);
  EXPECT_EQ(tktest::Snapshot(), before);
  EXPECT_EQ(CurrentWindow(), 1);
  platform::WriteText("left");
  EXPECT_EQ(Text(2, 2, 4), "left");
  FocusWindow(2);
  platform::WriteText("right");
  EXPECT_EQ(Text(41, 2, 5), "right");
  FocusWindow(1);
  platform::WriteText("!");
  EXPECT_EQ(Text(2, 2, 5), "left!");  // the cursor was kept
  // There is no window 9, and an unknown number leaves the focus where it was.
  FocusWindow(9);
  EXPECT_EQ(CurrentWindow(), 1);
}

TEST_F(WindowsTest, CloseAllWindowsRestoresTheScreen) {
  tktest::FillPattern();
  std::string base = tktest::Snapshot();
  for (int i = 0; i < 10; ++i) OpenTitledWindow(i * 3, i, 40 + i * 3, 10 + i, "W");
  // Puts window 4 out of order, so closing has to cope with a changed arrangement as well as ten
  // overlapping windows.
  BringToFront(4);
  CloseAllWindows();
  EXPECT_EQ(tktest::Snapshot(), base);
  // Unlike CloseWindow, this removes the root too.
  EXPECT_EQ(WindowAt(0), nullptr);
  CloseAllWindows();  // a second call finds nothing to do
}

TEST_F(WindowsTest, StackLimitKeepsLastInFirstOut) {
  tktest::FillPattern();
  std::string base = tktest::Snapshot();
  // Window numbers end at 255, so the last 5 of these 260 calls no longer raise the top.
  for (int i = 0; i < 260; ++i) OpenPlainWindow(1 + i % 70, 1 + i % 20, 10 + i % 70, 5 + i % 20);
  EXPECT_EQ(TopWindow(), 255);
  // One close for each open, including those past the limit, must still end at the root with the
  // first picture.
  for (int i = 0; i < 260; ++i) CloseWindow();
  EXPECT_EQ(TopWindow(), 0);
  EXPECT_EQ(tktest::Snapshot(), base);
}

TEST_F(WindowsTest, CursorShapeLayer) {
  SetCursorShape(6, 7);
  HideCursor();
  uint8_t s, e;
  GetCursorShape(s, e);
  // A start line with bit 5 set, 0x20, turns the cursor off on PC text hardware. The shape in use
  // before is kept for ShowCursor.
  EXPECT_EQ(s, 0x20);
  EXPECT_EQ(e, 0);
  ShowCursor();
  GetCursorShape(s, e);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 7);
  // A start line of 0 must be restored like any other value, not taken to mean that no shape was
  // kept.
  SetCursorShape(0, 7);
  HideCursor();
  ShowCursor();
  GetCursorShape(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 7);
}
