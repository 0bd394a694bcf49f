#include "quorbel/editorview.h"

#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"

namespace quorbel {

void PutRowText(int x, int y, const std::string& cp437) {
  const platform::ConsoleState& c = platform::Console();
  const int width = c.right - c.left + 1;
  const uint8_t attr = c.textAttr;
  for (size_t i = 0; i < cp437.size() && x + int(i) <= width; ++i)
    platform::PutCell(c.left + x - 1 + int(i), c.top + y - 1, uint8_t(cp437[i]), attr);
}

void DrawRow(const BasicText& text, int row) {
  const platform::ConsoleState& c = platform::Console();
  const int width = c.right - c.left + 1;
  const int32_t n = LineOnRow(text, row);
  const std::string empty;
  const std::string& line = LineIsShown(text, n) ? LineAt(text, n) : empty;
  PutRowText(1, row, line);
  for (int x = int(line.size()) + 1; x <= width; ++x)
    platform::PutCell(c.left + x - 1, c.top + row - 1, ' ', c.textAttr);
}

void DrawAllRows(const BasicText& text) {
  for (int r = 1; r <= kViewRows; ++r) DrawRow(text, r);
}

void DrawRowsBelow(const BasicText& text, int row) {
  const int x = platform::WhereX(), y = platform::WhereY();
  platform::GotoXY(1, row);
  platform::ClearToEol();
  platform::GotoXY(x, y);
  for (int r = row + 1; r <= kViewRows; ++r) DrawRow(text, r);
}

void NextRow() {
  const int y = platform::WhereY();
  if (y >= platform::RegionHeight()) {
    platform::ScrollRegionUp();
    platform::GotoXY(1, y);
  } else {
    platform::GotoXY(1, y + 1);
  }
}

void PlaceCursor(const BasicText& text) { platform::GotoXY(text.curColumn, text.viewRow); }

void PutCharAtCursor(uint8_t ch) {
  const int x = platform::WhereX(), y = platform::WhereY();
  PutRowText(x, y, std::string(1, char(ch)));
  if (x < platform::RegionWidth()) platform::GotoXY(x + 1, y);
}

}  // namespace quorbel
