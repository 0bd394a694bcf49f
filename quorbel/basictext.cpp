#include "quorbel/basictext.h"

#include <algorithm>

namespace quorbel {

void InitBasicText(BasicText& text) {
  for (std::string& line : text.lines) line.clear();
  text.curLine = 0;
  text.lastLine = 0;
  text.viewRow = 1;
  text.curColumn = 1;
  text.fileName.clear();
  text.fileKind = platform::TextKind{};
}

static int32_t Slot(int32_t n) { return ((n % kTextSlots) + kTextSlots) % kTextSlots; }

std::string& LineAt(BasicText& text, int32_t n) { return text.lines[Slot(n)]; }
const std::string& LineAt(const BasicText& text, int32_t n) { return text.lines[Slot(n)]; }

int32_t FirstKeptLine(const BasicText& text) {
  return std::max<int32_t>(0, text.lastLine - (kTextSlots - 1));
}

bool LineIsShown(const BasicText& text, int32_t n) {
  return n >= FirstKeptLine(text) && n <= text.lastLine;
}

int32_t LineOnRow(const BasicText& text, int32_t row) {
  return text.curLine - text.viewRow + row;
}

std::string CutToLine(const std::string& s) {
  return s.size() > size_t(kLineMax) ? s.substr(0, kLineMax) : s;
}

Redraw TypeChar(BasicText& text, uint8_t ch) {
  std::string& line = LineAt(text, text.curLine);
  const size_t col = size_t(text.curColumn);
  if (line.size() < col) {
    line.resize(col - 1, ' ');
    line.push_back(char(ch));
  } else {
    // A full line loses its last character to the one typed; a line the board listed
    // longer than the editor's width (LIST re-spaces) is never cut by typing.
    const bool wasWithin = line.size() <= size_t(kLineMax);
    line.insert(line.begin() + (col - 1), char(ch));
    if (wasWithin && line.size() > size_t(kLineMax)) line.resize(kLineMax);
  }
  text.curColumn = std::min(text.curColumn + 1, kLineMax);
  return Redraw::kRow;
}

Redraw Backspace(BasicText& text) {
  if (text.curColumn <= 1) return Redraw::kNone;
  std::string& line = LineAt(text, text.curLine);
  const size_t at = size_t(text.curColumn - 2);
  if (at < line.size()) line.erase(at, 1);
  text.curColumn--;
  return Redraw::kRow;
}

Redraw DeleteAtCursor(BasicText& text) {
  std::string& line = LineAt(text, text.curLine);
  const size_t at = size_t(text.curColumn - 1);
  if (at < line.size()) line.erase(at, 1);
  return Redraw::kRow;
}

void CursorRight(BasicText& text) { text.curColumn = std::min(text.curColumn + 1, kLineMax); }
void CursorLeft(BasicText& text) { text.curColumn = std::max(text.curColumn - 1, 1); }
void CursorHome(BasicText& text) { text.curColumn = 1; }
void CursorEnd(BasicText& text) {
  const int32_t len = int32_t(LineAt(text, text.curLine).size());
  text.curColumn = std::min(len + 1, kLineMax);
}

Redraw LineUp(BasicText& text) {
  const int32_t oldLine = text.curLine;
  const int32_t oldRow = text.viewRow;
  if (text.curLine > 0 && text.curLine > text.lastLine - (kTextSlots - 1)) text.curLine--;
  if (text.viewRow > 1) text.viewRow--;
  if (text.viewRow == 1) return Redraw::kAll;
  // At the oldest stored line the cursor stays but the row moves up; the rows then
  // show other line numbers than before, so all of them are drawn again.
  if (text.curLine == oldLine && text.viewRow != oldRow) return Redraw::kAll;
  return Redraw::kNone;
}

bool LineDown(BasicText& text, bool& scrolled) {
  scrolled = false;
  if (text.curLine >= text.lastLine) return false;
  scrolled = text.viewRow == kViewRows;
  text.curLine++;
  text.viewRow = std::min(text.viewRow + 1, kViewRows);
  return true;
}

Redraw PageDown(BasicText& text) {
  text.curLine = std::min(text.curLine + 10, text.lastLine);
  return Redraw::kAll;
}

Redraw PageUp(BasicText& text) {
  const int32_t top = text.curLine - text.viewRow + 1;
  const int32_t oldest = text.lastLine - (kTextSlots - 1);
  if (top == 0 || top <= oldest) {
    text.curLine = top - 1;
    text.viewRow = 1;
  } else {
    text.curLine = std::max(text.curLine - 10, 0);
  }
  if (text.curLine < text.viewRow - 1) text.curLine = text.viewRow - 1;
  if (text.curLine < oldest) text.curLine = oldest;
  return Redraw::kAll;
}

bool InsertLine(BasicText& text) {
  if (text.curLine <= text.lastLine - (kTextSlots - 1)) return false;
  // From the last line backwards, each to the next number. The slot of lastLine + 1
  // is that of lastLine - 511, which lies below curLine and falls out of the ring.
  for (int32_t n = text.lastLine; n >= text.curLine; --n) LineAt(text, n + 1) = LineAt(text, n);
  LineAt(text, text.curLine).clear();
  text.lastLine++;
  text.curColumn = 1;
  return true;
}

bool AdvanceLine(BasicText& text) {
  const bool scrolled = text.viewRow == kViewRows;
  text.curLine++;
  text.viewRow = std::min(text.viewRow + 1, kViewRows);
  if (text.curLine > text.lastLine) {
    text.lastLine = text.curLine;
    LineAt(text, text.curLine).clear();
  }
  return scrolled;
}

}  // namespace quorbel
