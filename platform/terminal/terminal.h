// The real terminal back end (ncursesw) and its life cycle.
//
// StartTerminal puts the terminal in raw mode (Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as
// keys; no break key), switches to the alternate screen, and from then on PresentScreen
// shows the 80x25 screen image and the keyboard reads keys from the terminal. The terminal
// is restored on every way out: StopTerminal, normal exit (atexit), FatalError, the fatal
// signals and std::terminate (platform/terminal/termrestore.h); SIGTSTP leaves the screen and
// stops, SIGCONT comes back in raw mode with a full repaint. SIGWINCH repaints; a
// terminal smaller than 80x25 shows a message until it is large enough (keys typed
// meanwhile are dropped), a larger one shows the screen at the top left.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct TerminalOptions {
  int inFd = 0;           // terminal input (keys); must be a terminal
  int outFd = 1;          // terminal output
  bool mouse = false;     // ask for mouse reports (any-motion mode) from the start
  int escDelayMs = 25;    // a lone Esc is delivered after this quiet time
};

// Starts the real back end. False with `error` ("<device>: <reason>") when input or
// output is not a terminal or the terminal cannot be set up; nothing is changed then.
bool StartTerminal(std::string& error);
bool StartTerminal(const TerminalOptions& options, std::string& error);
// Restores the terminal as it was found (idempotent; safe when never started).
void StopTerminal();
bool TerminalRunning();

// Hands the terminal to another program (cooked mode, normal screen, cursor visible) and
// takes it back (raw mode again, full repaint).
void SuspendTerminal();
bool ResumeTerminal(std::string& error);
// While the terminal is handed over: writes `text` as it is on the normal screen.
void WriteWhileSuspended(const std::string& text);
// While the terminal is handed over: writes `text` on the normal screen below what the
// other program left there and waits for one key, read singly and unechoed and used
// up. Nothing happens unless the terminal is suspended; its end (a hang-up) ends the
// wait too.
void WaitKeyWhileSuspended(const std::string& text);

// Turns mouse reports (xterm any-motion mode) on or off while the terminal runs.
void SetTerminalMouse(bool on);

// Descriptor that turns readable when the terminal needs the program's attention
// without a key: it was resized (SIGWINCH) or came back from a stop (SIGCONT). A
// program with its own wait loop polls it beside the terminal's input and then calls
// KeyPressed, which repaints as needed. -1 while no terminal runs.
int TerminalWakeFd();
// Time (NowUs) at which input the terminal holds back is to be read as keys: a lone Esc
// waits escDelayMs for the rest of a key sequence, and no byte comes to end that wait.
// A program with its own wait loop wakes then and calls KeyPressed. -1 while nothing
// is held back or no terminal runs.
int64_t TerminalHeldKeysUs();

// Number of bytes the back end has written to the terminal since StartTerminal (for the
// output figures).
long long TerminalBytesWritten();

// The run-time stop: restores the terminal first, then writes "<program>: <message>" to
// stderr and ends the process with the exit code (non-zero). For main() and the program's
// fatal-error path only; library code returns errors instead.
[[noreturn]] void FatalError(const std::string& message, int exitCode = 1);

}  // namespace platform
