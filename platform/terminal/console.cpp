/*
 * Emulates a text console inside a rectangular region of the screen. One shared state holds the
 * region in absolute screen cells, the cursor relative to the region's top left corner (both count
 * from 1) and the attribute for new text. Writing goes through WriteChar, which stores cells,
 * moves that cursor, scrolls the region when needed and then updates the hardware cursor. Line
 * input echoes through the same path, so typed text wraps and scrolls like output.
 */
#include "platform/terminal/console.h"

#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace platform {
namespace {

ConsoleState g_console;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void InitConsole() { g_console = ConsoleState{}; }
ConsoleState& Console() { return g_console; }

void SetOutputRegion(int left, int top, int right, int bottom) {
  ConsoleState& c = g_console;
  // The left and top edges are fixed first because they are the lower limits for right and bottom,
  // so the region holds at least one cell: left 70 with right 60 gives right 70.
  c.left = Clamp(left, 1, kScreenColumns);
  c.top = Clamp(top, 1, kScreenRows);
  c.right = Clamp(right, c.left, kScreenColumns);
  c.bottom = Clamp(bottom, c.top, kScreenRows);
  c.x = 1;
  c.y = 1;
  PlaceHardwareCursor();
}

void GetOutputRegion(int& left, int& top, int& right, int& bottom) {
  left = g_console.left;
  top = g_console.top;
  right = g_console.right;
  bottom = g_console.bottom;
}

int RegionWidth() { return g_console.right - g_console.left + 1; }
int RegionHeight() { return g_console.bottom - g_console.top + 1; }

void GotoXY(int x, int y) {
  // A position outside the region is ignored, not clamped: in a region 20 wide, x = 21 leaves the
  // cursor where it was.
  if (x < 1 || y < 1 || x > RegionWidth() || y > RegionHeight()) return;
  g_console.x = x;
  g_console.y = y;
  PlaceHardwareCursor();
}

int WhereX() { return g_console.x; }
int WhereY() { return g_console.y; }

void SetTextAttr(uint8_t attr) { g_console.textAttr = attr; }
uint8_t TextAttr() { return g_console.textAttr; }

void ClearRegion() {
  ConsoleState& c = g_console;
  for (int y = c.top; y <= c.bottom; ++y)
    for (int x = c.left; x <= c.right; ++x) PutCell(x, y, ' ', c.textAttr);
  c.x = 1;
  c.y = 1;
  PlaceHardwareCursor();
}

void ClearToEol() {
  ConsoleState& c = g_console;
  int y = c.top + c.y - 1;
  for (int x = c.left + c.x - 1; x <= c.right; ++x) PutCell(x, y, ' ', c.textAttr);
}

void ScrollRegionUp() {
  ConsoleState& c = g_console;
  uint8_t* cells = ScreenCells();
  int width = RegionWidth() * 2;
  // Rows are copied from the top down, so each source row is read before it is overwritten. The
  // cursor stays put.
  for (int y = c.top; y < c.bottom; ++y) {
    uint8_t* dst = cells + CellOffset(c.left, y);
    const uint8_t* src = cells + CellOffset(c.left, y + 1);
    for (int i = 0; i < width; ++i) dst[i] = src[i];
  }
  for (int x = c.left; x <= c.right; ++x) PutCell(x, c.bottom, ' ', c.textAttr);
}

namespace {

void LineFeed() {
  ConsoleState& c = g_console;
  if (c.y < RegionHeight()) {
    // The column is kept, which is why WriteLine sends 13 before 10.
    c.y++;
  } else {
    ScrollRegionUp();
  }
}

}  // namespace

void WriteChar(uint8_t ch) {
  ConsoleState& c = g_console;
  switch (ch) {
    case 7:
      RingBell();
      return;
    case 8:
      if (c.x > 1) c.x--;
      PlaceHardwareCursor();
      return;
    case 10:
      LineFeed();
      PlaceHardwareCursor();
      return;
    case 13:
      c.x = 1;
      PlaceHardwareCursor();
      return;
    default:
      break;
  }
  PutCell(c.left + c.x - 1, c.top + c.y - 1, ch, c.textAttr);
  // Wrapping happens at once, so a character written in the bottom right cell scrolls the region
  // immediately.
  if (c.x < RegionWidth()) {
    c.x++;
  } else {
    c.x = 1;
    LineFeed();
  }
  PlaceHardwareCursor();
}

void WriteText(const std::string& cp437) {
  for (unsigned char ch : cp437) WriteChar(ch);
}

void WriteLine(const std::string& cp437) {
  WriteText(cp437);
  WriteChar(13);
  WriteChar(10);
}

void PlaceHardwareCursor() {
  SetHardwareCursor(g_console.left + g_console.x - 1, g_console.top + g_console.y - 1);
}

std::string ReadConsoleLine(int maxLength) {
  std::string line;
  if (maxLength > 255) maxLength = 255;
  for (;;) {
    PlaceHardwareCursor();
    const KeyStroke key = ReadKey();
    if (key.ch == 0) continue;  // extended key: dropped
    const uint8_t k = key.ch;
    // A character that came as text is taken whatever its code.
    const bool literal = key.literal;
    if (k == 13 && !literal) break;
    if (k == 8 && !literal) {
      if (!line.empty()) {
        // Code 8 only moves the cursor, so erasing takes three steps: back, overwrite with a
        // blank, back again.
        line.pop_back();
        WriteChar(8);
        WriteChar(' ');
        WriteChar(8);
      }
      continue;
    }
    if (k == 27 && !literal) {
      while (!line.empty()) {
        line.pop_back();
        WriteChar(8);
        WriteChar(' ');
        WriteChar(8);
      }
      continue;
    }
    if (k < 32 && k != 21 && !literal) continue;  // control keys are not text (21 is the CP437 §)
    // With a limit of zero or less, each text key just rings the bell and the result is empty.
    if (int(line.size()) >= maxLength) {
      WriteChar(7);
      continue;
    }
    line += char(k);
    WriteChar(k);
  }
  WriteChar(13);
  WriteChar(10);
  return line;
}

}  // namespace platform
