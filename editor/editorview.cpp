/*
 * Shows a linked list of lines in a window and moves the cursor through it. All functions share
 * the one EditorState from Editor(): EditText fills it, runs the command loop and copies the final
 * position back. A movement stores lineBuffer with CommitLine, changes the cursor fields together,
 * redraws what scrolled and loads lineBuffer again. The line in the top row is not stored; TopLine
 * derives it from currentLine and cursorRow, so these two must agree whenever it is called.
 */
#include "editor/editorview.h"

#include <algorithm>

#include "editor/commands.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "tuikit/keys.h"

namespace editor {
namespace {

constexpr uint8_t kTextAttr = 0x0B;     // light cyan on black
constexpr uint8_t kControlAttr = 0x04;  // red on black: control characters
constexpr uint8_t kIntensity = 0x08;
constexpr int64_t kKeyPollGapUs = 2000;

// Code page 437 texts of the status line.
const char* const kStatusText = "   Zeile      Spalte     ";
const char* const kInsertWord = "Einf\x81gen";
// The literal is split because b and e are hex digits and would otherwise be read as part of the
// \x9A escape.
const char* const kOverwriteWord = "\x9A" "berschreiben";

}  // namespace

EditorState& Editor() {
  static EditorState state;
  return state;
}

void InitEditor() { Editor() = EditorState{}; }

void HighVideo() { platform::SetTextAttr(platform::TextAttr() | kIntensity); }
void NormalVideo() { platform::SetTextAttr(platform::TextAttr() & ~kIntensity); }
void Bell() { platform::RingBell(); }

// The keyboard test shows the screen on the terminal first. Drawing a row takes
// microseconds, so asking before every row would send every half-drawn screen; on the
// real clock the keyboard is asked at most once per kKeyPollGapUs (the virtual clock of
// the tests does not move while drawing, so there it is asked every time).
bool KeyWaiting() {
  if (tuikit::KeyQueued()) return true;
  if (!platform::ClockIsVirtual()) {
    EditorState& e = Editor();
    int64_t now = platform::NowUs();
    if (now - e.lastKeyPollUs < kKeyPollGapUs) return false;
    e.lastKeyPollUs = now;
  }
  return platform::KeyPressed();
}

void TrimLine() {
  std::string& b = Editor().lineBuffer;
  size_t n = b.size();
  while (n > 0 && b[n - 1] == ' ') --n;
  b.resize(n);
}

// Fills the buffer with blanks up to the cursor, so that a character can be put in at index
// cursorColumn - 1: with 3 characters and column 8 it grows to 7. A longer buffer is left alone.
void PadLine() {
  EditorState& e = Editor();
  size_t want = size_t(std::max(0, e.cursorColumn - 1));
  if (e.lineBuffer.size() < want) e.lineBuffer.resize(want, ' ');
}

void CommitLine() {
  EditorState& e = Editor();
  TrimLine();
  if (e.currentLine == nullptr) return;
  if (e.lineBuffer.size() > size_t(kMaxLineLength)) e.lineBuffer.resize(kMaxLineLength);
  // Comparing first keeps changed false when the cursor only passes over a line. A stored line
  // with trailing blanks differs from the trimmed buffer, so it is rewritten and counts as a
  // change.
  if (LineText(e.currentLine) != e.lineBuffer) {
    SetLineText(e.currentLine, e.lineBuffer);
    e.changed = true;
  }
}

// Walks cursorRow - 1 nodes back from the cursor line (row 5: four steps) and stops early at the
// first line of the text.
LineNode* TopLine() {
  EditorState& e = Editor();
  LineNode* n = e.currentLine;
  for (int i = 1; i < e.cursorRow && n != nullptr && n->prev != nullptr; ++i) n = n->prev;
  return n;
}

void DrawLine(std::string_view text, int fromColumn, int row) {
  const EditorState& e = Editor();
  const int hScroll = e.hScroll;
  const int last = hScroll + e.width;
  // A start outside the visible columns is pulled to the nearest visible one. With hScroll 10 and
  // width 75, columns 11..85 are visible, so 3 becomes 11 and 90 becomes 85.
  if (fromColumn > last) {
    fromColumn = last;
  } else if (fromColumn <= hScroll) {
    fromColumn = hScroll + 1;
  }
  const int y = e.originY + row + e.topOffset - 1;
  if (y < 1 || y > platform::kScreenRows) return;
  // Everything the loop reads is in locals: its stores go through a byte pointer, which
  // could alias any of the state, so the compiler would read it all again per cell.
  const int originX = e.originX;
  const char* chars = text.data();
  const size_t length = text.size();
  uint8_t* cells = platform::ScreenCells();
  for (int c = fromColumn; c <= last; ++c) {
    const int x = originX + c - hScroll - 1;
    if (x < 1 || x > platform::kScreenColumns) continue;
    uint8_t ch = ' ';
    uint8_t attr = kTextAttr;
    if (c >= 1 && size_t(c) <= length) {
      ch = uint8_t(chars[size_t(c) - 1]);
      if (ch < 0x20) {
        ch = uint8_t(ch + 0x40);
        attr = kControlAttr;
      }
    }
    const int off = platform::CellOffset(x, y);
    cells[off] = ch;
    cells[off + 1] = attr;
  }
}

// key tells the caller how the drawing ended: the repeat loops below take another step while it is
// not 0. Callers that need a complete picture clear repeatKey first, since no key is read then.
void RedrawFrom(LineNode* line, int startRow) {
  EditorState& e = Editor();
  for (int row = startRow; row <= e.lastCursorRow + 1; ++row) {
    if (e.repeatKey != 0 && KeyWaiting()) {
      uint8_t k = tuikit::ReadEditKey().ch;
      if (k == e.repeatKey) {
        e.key = k;
        return;
      }
    }
    DrawLine(LineText(line), e.hScroll + 1, row);
    if (line != nullptr) line = line->next;
  }
  e.key = 0;
}

void ShowStatus() {
  if (!Editor().statusLine) return;
  HighVideo();
  platform::GotoXY(1, 1);
  platform::WriteText(kStatusText);
  platform::WriteText(Editor().overwriteMode ? kOverwriteWord : kInsertWord);
  platform::ClearToEol();
  NormalVideo();
}

void ShowPosition() {
  const EditorState& e = Editor();
  if (!e.statusLine) return;
  NormalVideo();
  // The field starts at column 10 and is 5 wide; a sixth digit takes the blank before
  // it, so "Spalte" stays readable. Column 9 is written either way to clear such a digit.
  std::string number = std::to_string(e.cursorLineNo);
  if (number.size() <= 5) {
    number = " " + number;
    number.resize(6, ' ');
  }
  platform::GotoXY(9, 1);
  platform::WriteText(number);
  std::string column = std::to_string(e.cursorColumn);
  column.resize(std::max<size_t>(column.size(), 3), ' ');
  platform::GotoXY(22, 1);
  platform::WriteText(column);
}

void InitView() {
  EditorState& e = Editor();
  e.hScroll = 0;
  NormalVideo();
  e.topOffset = e.statusLine ? 1 : 0;
  // One row is held back for the line below the lowest cursor row: height 18 with the status line
  // gives 16, and RedrawFrom fills 17 text rows under it.
  e.lastCursorRow = e.statusLine ? e.height - 2 : e.height - 1;
  // A text without lines gets one empty line, because the movements read currentLine->next and
  // ->prev without a null test.
  if (*e.text == nullptr) {
    LineNode* n = nullptr;
    tuikit::HeapString empty = nullptr;
    tuikit::NewHeapString("", empty);
    InsertLineAfter(n, empty);
    *e.text = n;
    e.currentLine = n;
    e.cursorColumn = 1;
    e.cursorRow = 1;
    e.cursorLineNo = 1;
    platform::ClearRegion();
  } else {
    e.cursorColumn = std::clamp(e.cursorColumn, 1, kMaxLineLength + 1);
    // Scrolls one column further than needed, so a column stays visible right of the cursor:
    // column 100 at width 75 gives hScroll 26 and shows 27..101.
    if (e.cursorColumn >= e.width) e.hScroll = e.cursorColumn - e.width + 1;
    LineNode* n = *e.text;
    uint32_t number = 1;
    while (number < e.cursorLineNo && n->next != nullptr) {
      n = n->next;
      ++number;
    }
    e.currentLine = n;
    e.cursorLineNo = number;
    e.cursorRow = int(std::min<uint32_t>(uint32_t(std::max(e.cursorRow, 1)), number));
    e.cursorRow = std::min(e.cursorRow, e.lastCursorRow);
    RedrawFrom(TopLine(), 1);
  }
  e.lineBuffer = std::string(LineText(e.currentLine));
  ShowStatus();
}

// Shifts just far enough to bring the cursor to the window's edge: at width 75, column 76 gives
// hScroll 1. The commit comes first because RedrawFrom paints the stored lines and would show the
// old text.
void ApplyHorizontalScroll() {
  EditorState& e = Editor();
  if (e.cursorColumn > e.hScroll + e.width) {
    CommitLine();
    e.hScroll = e.cursorColumn - e.width;
    RedrawFrom(TopLine(), 1);
  } else if (e.cursorColumn <= e.hScroll) {
    CommitLine();
    e.hScroll = e.cursorColumn - 1;
    RedrawFrom(TopLine(), 1);
  }
}

void PlaceCursor() {
  const EditorState& e = Editor();
  platform::GotoXY(e.cursorColumn - e.hScroll, e.cursorRow + e.topOffset);
}

namespace {

void LoadLineBuffer() {
  EditorState& e = Editor();
  e.lineBuffer = std::string(LineText(e.currentLine));
}

}  // namespace

void LineDownStep(bool repeatable) {
  EditorState& e = Editor();
  if (e.currentLine->next == nullptr) return;
  CommitLine();
  if (repeatable) e.repeatKey = key::kCtrlX;
  LineNode* top = TopLine();
  do {
    if (e.cursorRow == e.lastCursorRow) {
      // The new cursor line first, so it is current even when the full redraw is
      // abandoned. A key taken by this first drawing starts the next step at once.
      RedrawFrom(e.currentLine->next, e.cursorRow);
      top = top->next;
      // If drawing the cursor row already took the repeat key, the full redraw is skipped;
      // otherwise the window is drawn from its new top line.
      if (e.repeatKey == 0 || e.key != e.repeatKey) RedrawFrom(top, 1);
    } else {
      e.cursorRow++;
      e.key = 0;
    }
    e.currentLine = e.currentLine->next;
    e.cursorLineNo++;
  } while (e.key != 0 && e.currentLine->next != nullptr);
  // Clearing repeatKey first makes the last drawing uninterruptible. It is needed when the text
  // ended while a repeat key was pending, which leaves the window half drawn.
  e.repeatKey = 0;
  if (e.key != 0) RedrawFrom(top, 1);
  LoadLineBuffer();
}

void LineUpStep(bool repeatable) {
  EditorState& e = Editor();
  if (e.currentLine->prev == nullptr) return;
  CommitLine();
  if (repeatable) e.repeatKey = key::kCtrlE;
  LineNode* top = TopLine();
  do {
    if (e.cursorRow == 1) {
      // The new top line is also the new cursor line and is drawn first, so its row needs no
      // separate drawing as in LineDownStep.
      top = top->prev;
      RedrawFrom(top, 1);
    } else {
      e.cursorRow--;
      e.key = 0;
    }
    e.currentLine = e.currentLine->prev;
    e.cursorLineNo--;
  } while (e.key != 0 && e.currentLine->prev != nullptr);
  e.repeatKey = 0;
  if (e.key != 0) RedrawFrom(top, 1);
  LoadLineBuffer();
}

void LineDown() { LineDownStep(true); }
void LineUp() { LineUpStep(true); }

void ScrollTextUp() {
  EditorState& e = Editor();
  if (e.currentLine->next == nullptr) return;
  CommitLine();
  e.repeatKey = key::kCtrlZ;
  LineNode* top = TopLine();
  do {
    // The cursor stays on its line while the text moves up, so its row falls; from row 1 it has to
    // pass to the next line.
    if (e.cursorRow > 1) {
      e.cursorRow--;
    } else {
      e.currentLine = e.currentLine->next;
      e.cursorLineNo++;
    }
    top = top->next;
    RedrawFrom(top, 1);
  } while (e.key != 0 && e.currentLine->next != nullptr);
  e.repeatKey = 0;
  if (e.key != 0) RedrawFrom(top, 1);
  LoadLineBuffer();
}

void ScrollTextDown() {
  EditorState& e = Editor();
  LineNode* top = TopLine();
  // The top line decides here, not the cursor line: the text can scroll down only while lines lie
  // above the window.
  if (top->prev == nullptr) return;
  CommitLine();
  e.repeatKey = key::kCtrlW;
  do {
    if (e.cursorRow < e.lastCursorRow) {
      e.cursorRow++;
    } else {
      e.currentLine = e.currentLine->prev;
      e.cursorLineNo--;
    }
    top = top->prev;
    RedrawFrom(top, 1);
  } while (e.key != 0 && top->prev != nullptr);
  e.repeatKey = 0;
  if (e.key != 0) RedrawFrom(top, 1);
  LoadLineBuffer();
}

void PageUp() {
  EditorState& e = Editor();
  if (e.cursorLineNo == 1) return;
  CommitLine();
  e.repeatKey = key::kCtrlR;
  do {
    uint32_t n = std::min<uint32_t>(e.cursorLineNo, uint32_t(e.lastCursorRow));
    for (uint32_t i = 1; i < n && e.currentLine->prev != nullptr; ++i) {
      e.currentLine = e.currentLine->prev;
      e.cursorLineNo--;
    }
    if (uint32_t(e.cursorRow) > e.cursorLineNo) e.cursorRow = int(e.cursorLineNo);
    RedrawFrom(TopLine(), 1);
  } while (e.key == key::kCtrlR);
  e.repeatKey = 0;
  LoadLineBuffer();
}

void PageDown() {
  EditorState& e = Editor();
  if (e.currentLine->next == nullptr) return;
  CommitLine();
  e.repeatKey = key::kCtrlC;
  do {
    for (int i = 1; i < e.lastCursorRow && e.currentLine->next != nullptr; ++i) {
      e.currentLine = e.currentLine->next;
      e.cursorLineNo++;
    }
    if (e.currentLine->next == nullptr) e.cursorRow = 1;
    // The loop ends only after a complete drawing, so unlike the line steps no final redraw is
    // needed.
    RedrawFrom(TopLine(), 1);
  } while (e.key == key::kCtrlC);
  e.repeatKey = 0;
  LoadLineBuffer();
}

void GoTextStart() {
  EditorState& e = Editor();
  CommitLine();
  e.currentLine = *e.text;
  e.cursorColumn = 1;
  e.cursorRow = 1;
  e.cursorLineNo = 1;
  e.hScroll = 0;
  RedrawFrom(*e.text, 1);
  LoadLineBuffer();
}

void GoTextEnd() {
  EditorState& e = Editor();
  CommitLine();
  while (e.currentLine->next != nullptr) {
    e.currentLine = e.currentLine->next;
    e.cursorLineNo++;
    if (e.cursorRow < e.lastCursorRow) e.cursorRow++;
  }
  LoadLineBuffer();
  TrimLine();
  e.cursorColumn = int(e.lineBuffer.size()) + 1;
  if (e.cursorColumn > e.hScroll + e.width) e.hScroll = e.cursorColumn - e.width;
  RedrawFrom(TopLine(), 1);
}

void GoScreenTop() {
  EditorState& e = Editor();
  CommitLine();
  e.currentLine = TopLine();
  e.cursorLineNo -= uint32_t(e.cursorRow - 1);
  e.cursorRow = 1;
  LoadLineBuffer();
}

void GoScreenBottom() {
  EditorState& e = Editor();
  CommitLine();
  while (e.currentLine->next != nullptr && e.cursorRow < e.lastCursorRow) {
    e.currentLine = e.currentLine->next;
    e.cursorRow++;
    e.cursorLineNo++;
  }
  LoadLineBuffer();
}

EditResult EditText(EditorText& text, uint16_t& cursorColumn, uint16_t& cursorRow,
                    uint32_t& cursorLineNo, int width, int height, bool statusLine) {
  EditorState& e = Editor();
  e.text = &text;
  e.statusLine = statusLine;
  e.width = std::clamp(width, 1, platform::kScreenColumns);
  // The minimum heights leave lastCursorRow at 1 or more: 3 - 2 with the status line, 2 - 1
  // without.
  e.height = std::clamp(height, statusLine ? 3 : 2, platform::kScreenRows);
  e.cursorColumn = std::clamp(int(cursorColumn), 1, kMaxLineLength + 1);
  e.cursorRow = std::max(int(cursorRow), 1);
  e.cursorLineNo = std::max<uint32_t>(cursorLineNo, 1);
  int right = 0, bottom = 0;
  platform::GetOutputRegion(e.originX, e.originY, right, bottom);
  e.changed = false;
  e.helpError.clear();
  e.key = 0;
  e.repeatKey = 0;
  RunCommandLoop();
  cursorColumn = uint16_t(e.cursorColumn);
  cursorRow = uint16_t(e.cursorRow);
  cursorLineNo = e.cursorLineNo;
  e.text = nullptr;
  e.currentLine = nullptr;
  EditResult result;
  result.changed = e.changed;
  result.error = e.helpError;
  return result;
}

}  // namespace editor
