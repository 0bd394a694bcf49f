// Console output into the current output region (a window of the screen image), in the
// manner of a PC text-mode run time: cursor placing, clearing, the current text attribute,
// writing with wrap at the right edge and scrolling at the bottom, CR, LF, backspace and
// BEL. Also the console's plain line input with echo and simple line editing.
//
// Positions in this interface are relative to the output region and start at 1. The
// region itself is given in screen coordinates (1..80, 1..25).
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct ConsoleState {
  int left = 1, top = 1, right = 80, bottom = 25;  // output region, screen coordinates
  int x = 1, y = 1;                                // cursor, relative to the region
  uint8_t textAttr = 0x07;                         // attribute of written text
};

// Region = whole screen, cursor 1,1, text attribute 0x07.
void InitConsole();
ConsoleState& Console();

// Sets the output region (corrected to the screen, right >= left, bottom >= top) and
// puts the cursor at its top-left cell.
void SetOutputRegion(int left, int top, int right, int bottom);
void GetOutputRegion(int& left, int& top, int& right, int& bottom);
int RegionWidth();
int RegionHeight();

// Cursor placing relative to the region; a position outside the region is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

void SetTextAttr(uint8_t attr);
uint8_t TextAttr();

// Fills the region with blanks in the text attribute; cursor to 1,1.
void ClearRegion();
// Blanks from the cursor to the region's right edge; the cursor stays.
void ClearToEol();
// Moves the region's rows up by one; the bottom row becomes blank (text attribute).
void ScrollRegionUp();

// Writes one character: 7 rings the bell, 8 moves one column left (not past column 1),
// 10 moves one row down, 13 goes to column 1; every other code is put in the cell with
// the text attribute. Past the right edge the cursor wraps to the next row; below the
// bottom row the region scrolls up.
void WriteChar(uint8_t ch);
void WriteText(const std::string& cp437);
// WriteText, then CR LF.
void WriteLine(const std::string& cp437 = "");

// Line input from the keyboard (platform/terminal/keyboard.h) with echo at the cursor: printable
// keys are inserted at the end (at most maxLength), Backspace removes the last one,
// Esc clears the line, extended keys are ignored, Enter ends the input and moves the
// cursor to the start of the next row. Returns the typed text.
std::string ReadConsoleLine(int maxLength = 255);

// Moves the hardware cursor to the console cursor. Every console operation that moves
// the cursor does this itself, so the terminal shows the cursor where output goes.
void PlaceHardwareCursor();

}  // namespace platform
