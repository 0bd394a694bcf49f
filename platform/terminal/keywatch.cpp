#include "platform/terminal/keywatch.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/terminal/termrestore.h"

namespace platform {
namespace {

struct KeyWatchState {
  bool active = false;
  bool isTty = false;
  bool ttyChanged = false;
  bool inputEnded = false;
  bool pressed = false;  // a key seen and not yet reported
  termios saved{};
  bool exitHookInstalled = false;
};

KeyWatchState& State() {
  static KeyWatchState s;
  return s;
}

void RestoreTerminal() {
  KeyWatchState& s = State();
  if (s.ttyChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
    s.ttyChanged = false;
  }
}

// Looks at standard input without waiting longer than timeoutMs (-1: no limit).
void Check(int timeoutMs) {
  KeyWatchState& s = State();
  if (s.pressed || s.inputEnded) {
    if (s.inputEnded) s.pressed = true;
    return;
  }
  pollfd pf{STDIN_FILENO, POLLIN, 0};
  int r = poll(&pf, 1, timeoutMs);
  if (r < 0 && errno == EINTR) return;
  if (r < 0 || (r > 0 && (pf.revents & POLLNVAL))) {
    s.inputEnded = true;  // no usable input: count as the end of it
    s.pressed = true;
    return;
  }
  if (r == 0) return;
  char c;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n == 1) {
    s.pressed = true;
  } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    s.inputEnded = true;
    s.pressed = true;
  }
}

}  // namespace

void KeyWatchBegin() {
  KeyWatchState& s = State();
  if (s.active) return;
  s.active = true;
  s.pressed = false;
  s.isTty = isatty(STDIN_FILENO);
  if (!s.isTty) return;
  if (tcgetattr(STDIN_FILENO, &s.saved) != 0) return;
  termios t = s.saved;
  t.c_lflag &= ~tcflag_t(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (!s.exitHookInstalled) {
    s.exitHookInstalled = true;
    std::atexit(RestoreTerminal);
  }
  // The fatal signals, std::terminate and a stop give the terminal back as found (there
  // is no screen to leave); a continue takes keys one by one again. A tool that stops
  // on SIGINT, SIGTERM or SIGHUP itself installs its own handlers for them later.
  std::string ignored;
  ArmTerminalRestore(STDIN_FILENO, STDOUT_FILENO, "", nullptr, ignored);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) s.ttyChanged = true;
  NoteTerminalProgramMode();
}

bool KeyWatchPressed() {
  KeyWatchState& s = State();
  Check(0);
  if (!s.pressed) return false;
  if (!s.inputEnded) s.pressed = false;  // one key, one report
  return true;
}

void KeyWatchWait() {
  KeyWatchState& s = State();
  while (!s.pressed) Check(-1);
  if (!s.inputEnded) s.pressed = false;
}

void KeyWatchEnd() {
  RestoreTerminal();
  if (State().isTty) DisarmTerminalRestore();
  State().active = false;
}

int KeyWatchFd() { return State().inputEnded ? -1 : STDIN_FILENO; }

}  // namespace platform
