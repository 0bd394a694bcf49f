// Internal to platform/terminal/: what the pieces of the terminal back end share.
// Callers use platform/terminal/terminal.h.
//
// Each piece keeps one job in a file of its own:
//   terminal.cpp      the life cycle: start, stop, suspend and resume, signals, the size
//   capabilities.cpp  the terminal's capabilities, read from terminfo
//   drawing.cpp       presenting the screen image in the fewest bytes
//   input.cpp         reading the terminal's input and decoding it into keys and mouse
// All of them work on the one record of the running terminal, g_term.
#pragma once
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/keydecoder.h"
#include "platform/terminal/screen.h"

namespace platform {
namespace terminaldetail {

// Terminal capabilities, read once from terminfo.
struct Caps {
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
};

struct TerminalState {
  bool running = false;
  bool suspended = false;
  int inFd = 0, outFd = 1;
  termios saved{};
  termios raw{};
  Caps caps;
  bool mouse = false;
  int64_t escDelayUs = 25000;
  int rows = 25, cols = 80;
  bool tooSmall = false;
  bool tooSmallShown = false;
  // What the terminal shows now.
  uint8_t shown[kScreenBytes] = {};
  bool shownValid = false;
  bool rowDirty[kScreenRows + 1] = {};  // row y (from 1) is unknown: draw all its cells
  int termX = -1, termY = -1;  // terminal cursor (from 1), -1 = unknown
  int termAttr = -1;           // attribute in effect, -1 = unknown
  int regionTop = -1, regionBottom = -1;  // scroll region the terminal has, -1 = unknown
  int cursorVisible = -1;      // the terminal shows the cursor: 1 yes, 0 no, -1 unknown
  int cursorShapeSent = -1;    // shape last sent: 1 underline, 2 block; -1 unknown
  int cursorX = -1, cursorY = -1;
  long long bytesWritten = 0;
  KeyDecoderState decoder;
  int64_t lastByteUs = 0;
  std::deque<KeyStroke> keys;
  int wakePipe[2] = {-1, -1};
  std::string restore;  // written on every way out, also from a signal handler
};

// The running terminal.
extern TerminalState g_term;
// Set by SIGWINCH and after a stop: the size is read again and everything is repainted.
extern volatile sig_atomic_t g_winch;

// ---- capabilities (capabilities.cpp) --------------------------------------------
// Reads the terminfo entry of `termName` for output `outFd` into `c`. False with `error`
// when there is no entry or the terminal cannot place the cursor.
bool LoadCaps(const char* termName, int outFd, Caps& c, std::string& error);
// A parameterised capability (cup, setaf, csr ...) with its parameters, as sent ("" when
// the terminal lacks it).
std::string Param(const std::string& cap, int a, int b = 0);

// ---- drawing (drawing.cpp) ------------------------------------------------------
// Writes bytes to the terminal, counting them.
void Emit(const std::string& s);
// Forgets what the terminal shows, so the next present draws everything.
void Invalidate();
// Shows the screen image (the screen's present handler).
void Present();

// ---- input (input.cpp) ----------------------------------------------------------
// The terminal as the keyboard's key source.
bool Poll(int64_t waitUs, KeyStroke& key);

// ---- life cycle (terminal.cpp) --------------------------------------------------
// Reads the terminal's size; notes whether it is too small for the screen.
void ReadSize();
// The program's screen again after a stop: alternate screen, mouse, a full repaint.
void EnterAgain();

}  // namespace terminaldetail
}  // namespace platform
