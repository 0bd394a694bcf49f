// The BASIC program being edited: a ring of 512 text lines and the cursor.
//
// Line n lives in slot n mod 512. Line numbers grow without limit; only the newest 512
// lines (LastLine - 511 .. LastLine) stay stored. The operations here change the text
// and the cursor only; they say which rows of the 12-row view need drawing and leave
// the drawing to the view.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/files/textformat.h"

namespace quorbel {

constexpr int kTextSlots = 512;
constexpr int kLineMax = 78;    // characters per line
constexpr int kViewRows = 12;   // rows of the editor window's interior

struct BasicText {
  std::array<std::string, kTextSlots> lines;
  // Line numbers are kept in 32 bits: the text grows one line per Enter, and a
  // 16-bit number would wrap back to line 0 after 65535 lines.
  int32_t curLine = 0;    // the line with the cursor
  int32_t lastLine = 0;   // highest line number in use; lines 0..lastLine form the text
  int32_t viewRow = 1;    // 1..12, the view row that shows curLine
  int32_t curColumn = 1;  // 1..78, may lie beyond the end of the line
  std::string fileName;   // kept between save and load and proposed again
  // Line end and encoding of the file F3 loaded last, which F2 writes again (CR LF and
  // code page 437 until a file was loaded).
  platform::TextKind fileKind;
};

// Empty text, cursor on line 0, row 1, column 1, no file name.
void InitBasicText(BasicText& text);

// The stored text of line n (slot n mod 512). Only meaningful for kept lines.
std::string& LineAt(BasicText& text, int32_t n);
const std::string& LineAt(const BasicText& text, int32_t n);
// Lowest line number still stored: max(0, lastLine - 511).
int32_t FirstKeptLine(const BasicText& text);
// True when line n is part of the text and still stored (shown on a row); any other
// line number is shown as a blank row.
bool LineIsShown(const BasicText& text, int32_t n);
// Line shown on view row r (1..12): curLine - viewRow + r.
int32_t LineOnRow(const BasicText& text, int32_t row);
// Cuts a text to one line's 78 characters.
std::string CutToLine(const std::string& s);

// What a key needs redrawn afterwards.
enum class Redraw {
  kNone,        // nothing
  kRow,         // row viewRow
  kAll,         // all 12 rows
};

// Typing a character at curColumn (any code, control codes too).
Redraw TypeChar(BasicText& text, uint8_t ch);
Redraw Backspace(BasicText& text);
Redraw DeleteAtCursor(BasicText& text);
void CursorRight(BasicText& text);
void CursorLeft(BasicText& text);
void CursorHome(BasicText& text);
void CursorEnd(BasicText& text);

Redraw LineUp(BasicText& text);
// Down only moves when a line follows. On success the view scrolls one row when the
// cursor was on the last row (scrolled is set) and row viewRow is to be drawn.
bool LineDown(BasicText& text, bool& scrolled);
Redraw PageDown(BasicText& text);
Redraw PageUp(BasicText& text);

// Inserts an empty line at curLine. Refused (false, nothing changes) when the text
// already fills the ring down to the cursor line: the insertion would push the cursor
// line itself out of memory.
bool InsertLine(BasicText& text);

// Moves to the next line after the current one was sent or loaded: curLine + 1,
// viewRow + 1 up to 12 (the column stays); a line beyond lastLine becomes the new, empty last
// line. Returns true when the view scrolled (the cursor was on row 12).
bool AdvanceLine(BasicText& text);

}  // namespace quorbel
