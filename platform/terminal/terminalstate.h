// Internal to platform/terminal/: what the pieces of the terminal back end share.
// Callers use platform/terminal/terminal.h.
//
// Each piece keeps one job in a file of its own:
//   terminal.cpp      the life cycle: start, stop, suspend and resume, signals, the size
//   capabilities.cpp  the terminal's capabilities, read from terminfo
//   drawing.cpp       presenting the screen image: the painter's bytes written out
//   input.cpp         reading the terminal's input and decoding it into keys and mouse
// The drawing itself is pure logic in painter.{h,cpp}, tested without a terminal.
// All of them work on the one record of the running terminal, g_term.
#pragma once
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/keydecoder.h"
#include "platform/terminal/painter.h"
#include "platform/terminal/screen.h"

namespace platform {
namespace terminaldetail {

struct TerminalState {
  bool running = false;
  bool suspended = false;
  int inFd = 0, outFd = 1;
  termios saved{};
  termios raw{};
  TerminalCaps caps;
  bool mouse = false;
  int64_t escDelayUs = 25000;
  bool tooSmall = false;  // paint.rows x paint.cols is smaller than the screen
  PaintState paint;       // the terminal's size and what it shows, for the painter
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
bool LoadCaps(const char* termName, int outFd, TerminalCaps& c, std::string& error);

// ---- drawing (drawing.cpp) ------------------------------------------------------
// Writes bytes to the terminal, counting them.
void Emit(const std::string& s);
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
