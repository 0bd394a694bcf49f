/*
 * Takes the terminal over, lends it out and gives it back, with g_term as the record the steps
 * share. StartTerminal makes its checks first, arms the restore path, and only then changes the
 * mode and installs Present and Poll; StopTerminal unhooks those before it puts the terminal back.
 * SuspendTerminal and ResumeTerminal bracket another program's turn. The signal callbacks here
 * only set g_winch and write to the wake pipe, leaving the size and the repaint to ordinary code.
 */
#include "platform/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/keydecoder.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/termrestore.h"
#include "platform/terminal/terminalstate.h"

namespace platform {
namespace terminaldetail {

TerminalState g_term;
volatile sig_atomic_t g_winch = 0;

// When the query fails or reports zero, the last known size stays. The test is made either way: 80
// columns by 24 rows counts as too small.
void ReadSize() {
  winsize ws{};
  if (ioctl(g_term.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    g_term.paint.rows = ws.ws_row;
    g_term.paint.cols = ws.ws_col;
  }
  g_term.tooSmall = g_term.paint.rows < kScreenRows || g_term.paint.cols < kScreenColumns;
}

namespace {

volatile int g_wakeWriteFd = -1;
bool g_atexitRegistered = false;
struct sigaction g_oldWinch{};

void Wake() {
  int fd = g_wakeWriteFd;
  if (fd >= 0) {
    char c = 1;
    // The pipe is non-blocking, so a full one fails at once and cannot hang the handler; it is
    // readable already, so the lost byte does not matter.
    ssize_t ignored = write(fd, &c, 1);
    (void)ignored;
  }
}

// After a stop (SIGTSTP) and SIGCONT, in the signal handler: the raw mode is back; the
// screen is entered again from the key loop.
void OnContinued() {
  g_winch = 1;
  Wake();
}

void OnWinch(int) {
  // Set before the wake byte, so whoever the pipe wakes finds the flag.
  g_winch = 1;
  Wake();
}

void InstallSignals() {
  struct sigaction sw{};
  sw.sa_handler = OnWinch;
  sigemptyset(&sw.sa_mask);
  // Restarts an interrupted read or write; poll still returns EINTR.
  sw.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sw, &g_oldWinch);
}

void RemoveSignals() { sigaction(SIGWINCH, &g_oldWinch, nullptr); }

std::string MouseOn() { return "\x1b[?1003h\x1b[?1006h"; }
std::string MouseOff() { return "\x1b[?1006l\x1b[?1003l"; }

}  // namespace

void EnterAgain() {
  TerminalState& t = g_term;
  if (!t.running || t.suspended) return;
  // Drops a half-read key sequence, so bytes from before the break are not joined to new ones.
  InitKeyDecoder(t.decoder);
  Emit(t.caps.enterCaSeq + t.caps.resetSeq + t.caps.clearSeq + (t.mouse ? MouseOn() : ""));
  ForgetShown(t.paint);
  g_winch = 1;  // the size may have changed meanwhile
}

namespace {

// Raw mode: every key reaches the program, including Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q.
termios MakeRaw(const termios& t) {
  termios r = t;
  r.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  // Without OPOST a line feed only moves down and does not return to column 1.
  r.c_oflag &= ~tcflag_t(OPOST);
  r.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  r.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  r.c_cflag |= CS8;
  // read returns as soon as one byte is there, with no timer; the wait after a lone Esc is counted
  // with escDelayUs instead.
  r.c_cc[VMIN] = 1;
  r.c_cc[VTIME] = 0;
  return r;
}

std::string DeviceName(int fd, const char* fallback) {
  const char* n = ttyname(fd);
  return n ? n : fallback;
}

}  // namespace
}  // namespace terminaldetail

using namespace terminaldetail;

bool StartTerminal(std::string& error) { return StartTerminal(TerminalOptions{}, error); }

bool StartTerminal(const TerminalOptions& options, std::string& error) {
  if (g_term.running) return true;
  TerminalState& t = g_term;
  t.inFd = options.inFd;
  t.outFd = options.outFd;
  if (!isatty(t.inFd)) {
    error = (t.inFd == 0 ? std::string("standard input") : "fd " + std::to_string(t.inFd)) +
            ": not a terminal (the program needs an interactive terminal)";
    return false;
  }
  if (!isatty(t.outFd)) {
    error = (t.outFd == 1 ? std::string("standard output") : "fd " + std::to_string(t.outFd)) +
            ": not a terminal (the program needs an interactive terminal)";
    return false;
  }
  const char* termName = std::getenv("TERM");
  if (!termName || !*termName) {
    error = "TERM: not set (the terminal type is needed, e.g. TERM=xterm-256color)";
    return false;
  }
  if (!LoadCaps(termName, t.outFd, t.caps, error)) return false;
  const TerminalCaps& c = t.caps;
  if (tcgetattr(t.inFd, &t.saved) != 0) {
    error = DeviceName(t.inFd, "terminal") + ": " + std::strerror(errno);
    return false;
  }
  if (pipe2(t.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("terminal wake pipe: ") + std::strerror(errno);
    return false;
  }
  // Set before the handlers are installed, since they may call Wake at once.
  g_wakeWriteFd = t.wakePipe[1];
  t.escDelayUs = int64_t(options.escDelayMs) * 1000;
  InitKeyDecoder(t.decoder);
  t.keys.clear();
  t.mouse = options.mouse;
  // A way out in the middle of a present may leave a scroll region set: an ANSI
  // terminal's region is reset to the whole screen first.
  const bool ansiRegion = c.csrSeq.rfind("\x1b[", 0) == 0;
  // Put together now because a signal handler must not allocate memory; there the finished bytes
  // are only written.
  t.restore = (ansiRegion ? "\x1b[r" : "") + MouseOff() + c.resetSeq +
              (c.cursorStyle ? "\x1b[0 q" : "") + c.normalSeq + c.exitCaSeq;
  // The restore path is armed before the terminal changes, so a signal at any moment
  // from here on leaves the terminal as it was found.
  if (!ArmTerminalRestore(t.inFd, t.outFd, t.restore, OnContinued, error)) {
    error = DeviceName(t.inFd, "terminal") + ": " + error;
    g_wakeWriteFd = -1;
    close(t.wakePipe[0]);
    close(t.wakePipe[1]);
    return false;
  }
  InstallSignals();
  t.raw = MakeRaw(t.saved);
  if (tcsetattr(t.inFd, TCSAFLUSH, &t.raw) != 0) {
    error = DeviceName(t.inFd, "terminal") + ": " + std::strerror(errno);
    DisarmTerminalRestore();
    RemoveSignals();
    g_wakeWriteFd = -1;
    close(t.wakePipe[0]);
    close(t.wakePipe[1]);
    return false;
  }
  // Reads back the mode just set, so it must follow tcsetattr; until it has run, SIGCONT puts no
  // mode back.
  NoteTerminalProgramMode();
  t.running = true;
  t.suspended = false;
  t.bytesWritten = 0;
  ReadSize();
  ForgetShown(t.paint);
  Emit(c.enterCaSeq + c.resetSeq + c.clearSeq + (t.mouse ? MouseOn() : ""));
  SetScreenMonochrome(c.colours < 8 || c.setafSeq.empty());
  SetPresentHandler(Present);
  SetKeySource(Poll, Wake);
  // atexit entries add up, so one is made however often the terminal is started.
  if (!g_atexitRegistered) {
    g_atexitRegistered = true;
    std::atexit(StopTerminal);
  }
  return true;
}

void StopTerminal() {
  TerminalState& t = g_term;
  if (!t.running) return;
  // Unhooked first, so no present or key poll reaches a terminal that is being given back.
  SetPresentHandler(nullptr);
  SetKeySource(nullptr, nullptr);
  SetTerminalRestoreActive(false);
  // A suspended terminal was given back already, and the leave sequence would disturb what is on
  // it now.
  if (!t.suspended) {
    Emit(t.restore);
    tcsetattr(t.inFd, TCSAFLUSH, &t.saved);
  }
  DisarmTerminalRestore();
  RemoveSignals();
  // Cleared before the close, so Wake cannot write to a descriptor number that has been reused.
  g_wakeWriteFd = -1;
  close(t.wakePipe[0]);
  close(t.wakePipe[1]);
  t.wakePipe[0] = t.wakePipe[1] = -1;
  t.running = false;
  t.suspended = false;
}

bool TerminalRunning() { return g_term.running; }

void SuspendTerminal() {
  TerminalState& t = g_term;
  if (!t.running || t.suspended) return;
  Emit(t.restore);
  tcsetattr(t.inFd, TCSAFLUSH, &t.saved);
  // Comes after the settings are back, so a fatal signal before this still restores them; from
  // here on signals leave the other program's modes alone.
  SetTerminalRestoreActive(false);
  t.suspended = true;
}

void WriteWhileSuspended(const std::string& text) {
  if (g_term.running && g_term.suspended) Emit(text);
}

void WaitKeyWhileSuspended(const std::string& text) {
  TerminalState& t = g_term;
  if (!t.running || !t.suspended) return;
  Emit(text);
  // Raw for the one key; a signal meanwhile restores the settings found at the start.
  if (tcsetattr(t.inFd, TCSAFLUSH, &t.raw) != 0) return;
  SetTerminalRestoreActive(true);
  for (;;) {
    pollfd p{t.inFd, POLLIN, 0};
    const int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    // A hang-up is not tested here: read then returns 0 or an error, which ends the loop below.
    if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) break;
    // A key and its sequence; whatever else is typed goes with the flush below.
    char key[64];
    const ssize_t n = read(t.inFd, key, sizeof key);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  SetTerminalRestoreActive(false);
  tcsetattr(t.inFd, TCSAFLUSH, &t.saved);
}

bool ResumeTerminal(std::string& error) {
  TerminalState& t = g_term;
  if (!t.running || !t.suspended) return true;
  if (tcsetattr(t.inFd, TCSAFLUSH, &t.raw) != 0) {
    error = DeviceName(t.inFd, "terminal") + ": " + std::strerror(errno);
    return false;
  }
  // Must come before EnterAgain, which does nothing while suspended.
  t.suspended = false;
  SetTerminalRestoreActive(true);
  EnterAgain();
  Present();
  return true;
}

void SetTerminalMouse(bool on) {
  TerminalState& t = g_term;
  if (t.mouse == on) return;
  // Remembered even when nothing is sent: EnterAgain goes by it after a suspension, while
  // StartTerminal replaces it with its option.
  t.mouse = on;
  if (t.running && !t.suspended) Emit(on ? MouseOn() : MouseOff());
}

long long TerminalBytesWritten() { return g_term.bytesWritten; }

int TerminalWakeFd() { return g_term.running ? g_term.wakePipe[0] : -1; }

// The deadline counts from lastByteUs: 1,000,000 with a delay of 25 ms gives 1,025,000.
int64_t TerminalHeldKeysUs() {
  if (!g_term.running || !DecoderPending(g_term.decoder)) return -1;
  return g_term.lastByteUs + g_term.escDelayUs;
}

void FatalError(const std::string& message, int exitCode) {
  StopTerminal();
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit runs no atexit functions and need not flush stdio, so both streams are flushed by hand.
  // An exit code of 0 is turned into 1.
  std::fflush(stdout);
  std::fflush(stderr);
  // The terminal is restored already; the process ends at once with the given code.
  std::_Exit(exitCode == 0 ? 1 : exitCode);
}

}  // namespace platform
