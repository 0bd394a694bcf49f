// Drawing the text into the editor window (the focused window's output region): one
// view row per line, row r showing line curLine - viewRow + r. Characters are put into
// the cells as they are, control codes too, so that a line never moves the cursor or
// scrolls the window while it is drawn.
#pragma once
#include <cstdint>
#include <string>

#include "quorbel/basictext.h"

namespace quorbel {

// Puts the text into row y of the focused region from column x on, in the text
// attribute, cut at the region's right edge. The console cursor does not move.
void PutRowText(int x, int y, const std::string& cp437);
// Row r shows its line from column 1 and is blank to its end; a line that is not part
// of the stored text shows as a blank row.
void DrawRow(const BasicText& text, int row);
void DrawAllRows(const BasicText& text);
// Row `row` cleared, the rows below it redrawn.
void DrawRowsBelow(const BasicText& text, int row);
// Console cursor to the start of the next row; on the last row the region scrolls up.
void NextRow();
// Console cursor to curColumn, viewRow.
void PlaceCursor(const BasicText& text);
// Writes one character at the console cursor as a cell (control codes as their glyph)
// and moves the cursor one column right, not past the region's right edge.
void PutCharAtCursor(uint8_t ch);

}  // namespace quorbel
