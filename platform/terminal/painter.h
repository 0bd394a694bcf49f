// Internal to platform/terminal/: the terminal's drawing as pure logic. From the screen
// image and what the terminal is known to show, the bytes that make it show the image, in
// the fewest bytes: a diff against what is shown, the cheapest cursor motions, attribute
// changes, a band of rows moved by one row scrolled in a region, the "too small" text, the
// cursor's shape and visibility. Nothing here writes, reads a clock or keeps a global: the
// back end (drawing.cpp) writes what these functions return and counts it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/screen.h"

namespace platform {

// Terminal capabilities, read once from terminfo (capabilities.cpp). Plain strings are as
// sent, their padding resolved; parameterised ones are kept as terminfo has them and
// expanded with CapParam.
struct TerminalCaps {
  std::string enterCaSeq, exitCaSeq, hideSeq, normalSeq, visibleSeq, clearSeq, resetSeq, boldSeq, reverseSeq, bellSeq;
  std::string scrollUpSeq, scrollDownSeq;          // ind, ri: scroll the region by one row
  std::string cupSeq, setafSeq, setabSeq, csrSeq;  // parameterised
  bool cursorStyle = false;       // DECSCUSR (CSI n SP q) understood
  int colours = 0;
  // Cursor motion and erasing, so that each cell is reached and cleared the cheapest way.
  std::string crSeq, lineFeedSeq, leftSeq, upSeq, rightSeq;  // cr, cud1 (a bare LF), cub1, cuu1, cuf1
  std::string hpaSeq, vpaSeq, cufSeq, echSeq;                // parameterised
  std::string elSeq;
  std::string saveSeq, restoreSeq;  // sc, rc when they save and restore cursor and attribute
  bool bce = false;  // erasing and scrolling fill with the current background colour
  // Each padding ("$<5>") the parameterised strings hold, with the bytes the terminal is
  // sent for it (pad characters, or none).
  std::vector<std::pair<std::string, std::string>> padding;
};

// What the painter knows of the terminal: its size and what it shows now.
struct PaintState {
  int rows = 25, cols = 80;  // the terminal's size; below 80x25 it shows the "too small" text
  bool tooSmallShown = false;
  uint8_t shown[kScreenBytes] = {};
  bool shownValid = false;
  bool rowDirty[kScreenRows + 1] = {};  // row y (from 1) is unknown: draw all its cells
  int termX = -1, termY = -1;  // terminal cursor (from 1), -1 = unknown
  int termAttr = -1;           // attribute in effect, -1 = unknown
  int regionTop = -1, regionBottom = -1;  // scroll region the terminal has, -1 = unknown
  int cursorVisible = -1;      // the terminal shows the cursor: 1 yes, 0 no, -1 unknown
  int cursorShapeSent = -1;    // shape last sent: 1 underline, 2 block; -1 unknown
};

// A parameterised capability of `caps` (cup, setaf, csr ...) with its parameters, as sent
// ("" when the terminal lacks it): ncurses' tparm, which needs no terminal set up, then
// the padding as `caps.padding` says.
std::string CapParam(const TerminalCaps& caps, const std::string& cap, int a, int b = 0);

// Forgets what the terminal shows, so the next paint draws everything.
void ForgetShown(PaintState& p);

// Forgets what the terminal shows and returns the bytes that clear it (attributes off,
// clear screen): after a change of size (`p.rows`, `p.cols` set to the new one).
std::string ClearAndForget(const TerminalCaps& caps, PaintState& p);

// The bytes that make the terminal show `screen` (cells, cursor place and shape, bells
// pending), given what `p` says it shows; `p` then says what it shows afterwards. A
// terminal smaller than the screen gets the "too small" text, once.
std::string Paint(const TerminalCaps& caps, PaintState& p, const ScreenState& screen);

}  // namespace platform
