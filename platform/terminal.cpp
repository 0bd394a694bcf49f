#include "platform/terminal.h"

#include <term.h>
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
#include <deque>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/keydecoder.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "platform/termrestore.h"

namespace platform {
namespace {

// Terminal capabilities, read once from terminfo.
struct Caps {
  std::string enterCaSeq, exitCaSeq, hideSeq, normalSeq, visibleSeq, clearSeq, resetSeq, boldSeq, reverseSeq, bellSeq;
  std::string scrollUpSeq, scrollDownSeq;          // ind, ri: scroll the region by one row
  std::string cupSeq, setafSeq, setabSeq, csrSeq;  // parameterised
  bool cursorStyle = false;       // DECSCUSR (CSI n SP q) understood
  int colours = 0;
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

TerminalState g_term;
void EnterAgain();
volatile sig_atomic_t g_winch = 0;
volatile int g_wakeWriteFd = -1;
bool g_atexitRegistered = false;
struct sigaction g_oldWinch{};

// Terminfo strings may hold padding ("$<5>"); tputs turns them into what is really sent.
std::string* g_tputsTarget = nullptr;
int TputsChar(int c) {
  g_tputsTarget->push_back(char(c));
  return c;
}
std::string Expand(const char* cap) {
  std::string out;
  g_tputsTarget = &out;
  tputs(cap, 1, TputsChar);
  g_tputsTarget = nullptr;
  return out;
}

// Plain capabilities are expanded once; parameterised ones (cup, setaf, setab) are kept
// raw and expanded after tparm.
std::string Cap(const char* name, bool parameterised = false) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return parameterised ? std::string(s) : Expand(s);
}

std::string Param(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return "";
  char* s = tparm(const_cast<char*>(cap.c_str()), a, b, 0, 0, 0, 0, 0, 0, 0);
  return s ? Expand(s) : "";
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;  // terminal gone: nothing more to show
    }
    p += w;
    n -= size_t(w);
  }
}

void Emit(const std::string& s) {
  if (s.empty()) return;
  WriteAll(g_term.outFd, s.data(), s.size());
  g_term.bytesWritten += static_cast<long long>(s.size());
}

// PC colour numbers in the order of the terminal's colours.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// prev: the attribute in effect (-1 unknown). With 16 colours the attribute is only a
// foreground and a background colour, so a change sends just the colour that changed.
void AppendAttr(std::string& o, uint8_t attr, int prev) {
  const Caps& c = g_term.caps;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (c.colours >= 16 && !c.setafSeq.empty() && prev >= 0) {
    if ((prev & 0x0F) != fg) o += Param(c.setafSeq, kPcToAnsi[fg & 7] + ((fg & 8) ? 8 : 0));
    if (((prev >> 4) & 0x07) != bg) o += Param(c.setabSeq, kPcToAnsi[bg]);
    return;
  }
  o += c.resetSeq;
  if (c.colours >= 16 && !c.setafSeq.empty()) {
    o += Param(c.setafSeq, kPcToAnsi[fg & 7] + ((fg & 8) ? 8 : 0));
    o += Param(c.setabSeq, kPcToAnsi[bg]);
  } else if (c.colours >= 8 && !c.setafSeq.empty()) {
    if (fg & 8) o += c.boldSeq;
    o += Param(c.setafSeq, kPcToAnsi[fg & 7]);
    o += Param(c.setabSeq, kPcToAnsi[bg]);
  } else {
    // No colours: light backgrounds as reverse video, intensity as bold.
    if (fg & 8) o += c.boldSeq;
    if (bg != 0 && (fg & 7) == 0) o += c.reverseSeq;
  }
}

void MoveTo(std::string& o, int x, int y) {
  if (g_term.termX == x && g_term.termY == y) return;
  o += Param(g_term.caps.cupSeq, y - 1, x - 1);
  g_term.termX = x;
  g_term.termY = y;
}

void ReadSize() {
  winsize ws{};
  if (ioctl(g_term.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    g_term.rows = ws.ws_row;
    g_term.cols = ws.ws_col;
  }
  g_term.tooSmall = g_term.rows < kScreenRows || g_term.cols < kScreenColumns;
}

// Forgets what the terminal shows, so the next present draws everything.
void Invalidate() {
  g_term.shownValid = false;
  g_term.termX = g_term.termY = -1;
  g_term.termAttr = -1;
  g_term.cursorVisible = -1;
  g_term.cursorShapeSent = -1;
  for (bool& d : g_term.rowDirty) d = false;
  g_term.tooSmallShown = false;
}

void HandleResize() {
  if (!g_winch) return;
  g_winch = 0;
  ReadSize();
  Invalidate();
  Emit(g_term.caps.resetSeq + g_term.caps.clearSeq);
}

void ShowTooSmall() {
  if (g_term.tooSmallShown) return;
  std::string o = g_term.caps.resetSeq + g_term.caps.clearSeq + g_term.caps.hideSeq;
  char msg[160];
  std::snprintf(msg, sizeof msg, "Terminal too small: %dx%d, needs 80x25.", g_term.cols,
                g_term.rows);
  o += Param(g_term.caps.cupSeq, 0, 0);
  o += std::string(msg).substr(0, size_t(g_term.cols));
  Emit(o);
  g_term.tooSmallShown = true;
}

bool IsBlank(uint8_t ch) { return ch == 0x20 || ch == 0x00; }

bool ShowsColours() { return g_term.caps.colours >= 8 && !g_term.caps.setafSeq.empty(); }

// Whether a cell shown as (oldCh, oldAttr) already looks like (ch, attr): the same, or
// with colours both blank on the same background (a blank looks the same in every
// foreground colour).
bool LooksSame(uint8_t ch, uint8_t attr, uint8_t oldCh, uint8_t oldAttr) {
  if (ch == oldCh && attr == oldAttr) return true;
  return ShowsColours() && IsBlank(ch) && IsBlank(oldCh) && (attr & 0x70) == (oldAttr & 0x70);
}

// Row y of the image looks like row fromY of what the terminal shows.
bool RowsEqual(const uint8_t* cells, int y, const uint8_t* shown, int fromY) {
  const uint8_t* a = cells + CellOffset(1, y);
  const uint8_t* b = shown + CellOffset(1, fromY);
  if (std::memcmp(a, b, size_t(kScreenColumns) * 2) == 0) return true;
  for (int i = 0; i < kScreenColumns * 2; i += 2)
    if (!LooksSame(a[i], a[i + 1], b[i], b[i + 1])) return false;
  return true;
}

// A view that moved by one row (the editor's line steps, a scrolling pane) is shown by
// scrolling that band of the terminal, so that only the row coming in is drawn. Looks for
// the longest band of rows that each show what the terminal has one row below (dir +1)
// or above (dir -1) and not what it has in place; three rows at least.
template <typename HideCursor>
void ScrollShiftedRows(std::string& o, const uint8_t* cells, HideCursor hideCursor) {
  const Caps& c = g_term.caps;
  if (!g_term.shownValid || c.csrSeq.empty() || c.scrollUpSeq.empty() ||
      c.scrollDownSeq.empty())
    return;
  int bestDir = 0, bestFirst = 0, bestLength = 0;
  for (int dir : {1, -1}) {
    int first = 0, length = 0;
    for (int y = 1; y <= kScreenRows; ++y) {
      int from = y + dir;
      bool shifted = from >= 1 && from <= kScreenRows && !g_term.rowDirty[y] &&
                     !g_term.rowDirty[from] && RowsEqual(cells, y, g_term.shown, from) &&
                     !RowsEqual(cells, y, g_term.shown, y);
      if (shifted) {
        if (length == 0) first = y;
        ++length;
        if (length > bestLength) {
          bestDir = dir;
          bestFirst = first;
          bestLength = length;
        }
      } else {
        length = 0;
      }
    }
  }
  if (bestLength < 3) return;
  hideCursor();
  // The region covers the band and the row it comes from; scrolling it by one row moves
  // the band into place and leaves one row of unknown content at the other end.
  int top = bestDir > 0 ? bestFirst : bestFirst - 1;
  int bottom = top + bestLength;
  o += Param(c.csrSeq, top - 1, bottom - 1);
  o += Param(c.cupSeq, bestDir > 0 ? bottom - 1 : top - 1, 0);
  o += bestDir > 0 ? c.scrollUpSeq : c.scrollDownSeq;
  o += Param(c.csrSeq, 0, g_term.rows - 1);
  g_term.termX = g_term.termY = -1;  // setting the region moves the cursor
  uint8_t* shown = g_term.shown;
  size_t rowBytes = size_t(kScreenColumns) * 2;
  if (bestDir > 0) {
    std::memmove(shown + CellOffset(1, top), shown + CellOffset(1, top + 1),
                 rowBytes * size_t(bestLength));
    g_term.rowDirty[bottom] = true;
  } else {
    std::memmove(shown + CellOffset(1, top + 1), shown + CellOffset(1, top),
                 rowBytes * size_t(bestLength));
    g_term.rowDirty[top] = true;
  }
}

void Present() {
  if (!g_term.running || g_term.suspended) return;
  HandleResize();
  ScreenState& s = Screen();
  if (g_term.tooSmall) {
    ShowTooSmall();
    return;
  }
  std::string o;
  auto hideWhileDrawing = [&]() {
    if (g_term.cursorVisible != 0) {
      // Hide the cursor while drawing so it does not flicker over the screen.
      o += g_term.caps.hideSeq;
      g_term.cursorVisible = 0;
    }
  };
  if (!g_term.shownValid) hideWhileDrawing();
  ScrollShiftedRows(o, s.cells, hideWhileDrawing);
  for (int y = 1; y <= kScreenRows; ++y) {
    const bool known = g_term.shownValid && !g_term.rowDirty[y];
    for (int x = 1; x <= kScreenColumns; ++x) {
      int off = CellOffset(x, y);
      uint8_t ch = s.cells[off], attr = s.cells[off + 1];
      if (known && LooksSame(ch, attr, g_term.shown[off], g_term.shown[off + 1])) continue;
      hideWhileDrawing();
      MoveTo(o, x, y);
      if (g_term.termAttr != attr) {
        AppendAttr(o, attr, g_term.termAttr);
        g_term.termAttr = attr;
      }
      AppendUtf8(o, Cp437ToUnicode(ch));
      g_term.shown[off] = ch;
      g_term.shown[off + 1] = attr;
      // At the right edge the terminal cursor position is uncertain (pending wrap).
      if (x < kScreenColumns) {
        g_term.termX = x + 1;
      } else {
        g_term.termX = g_term.termY = -1;
      }
    }
    g_term.rowDirty[y] = false;
  }
  g_term.shownValid = true;
  if (s.bellsPending > 0) o += g_term.caps.bellSeq;
  // The cursor: hidden, underline (start line 6 and up, thin shapes) or block. The shape
  // is sent only when it changes; hiding while drawing leaves it as it was.
  int mode;
  if ((s.cursorStart & 0x20) || s.cursorStart > s.cursorEnd) {
    mode = 0;
  } else if (s.cursorEnd - s.cursorStart <= 2) {
    mode = 1;
  } else {
    mode = 2;
  }
  if (mode == 0) {
    if (g_term.cursorVisible != 0) o += g_term.caps.hideSeq;
    g_term.cursorVisible = 0;
  } else {
    MoveTo(o, s.cursorX, s.cursorY);
    const bool changed = g_term.cursorShapeSent != mode;
    if (changed && g_term.caps.cursorStyle) o += mode == 1 ? "\x1b[4 q" : "\x1b[2 q";
    if (g_term.cursorVisible != 1 || (changed && !g_term.caps.cursorStyle)) {
      o += g_term.caps.normalSeq;
      if (mode == 2 && !g_term.caps.cursorStyle) o += g_term.caps.visibleSeq;
    }
    g_term.cursorVisible = 1;
    g_term.cursorShapeSent = mode;
  }
  Emit(o);
}

void FeedMouse(const MouseReport& m) {
  FeedMousePosition(m.x, m.y);
  if (m.pressed) {
    FeedMouseButton(m.button, true);
  } else if (!m.motion) {
    if (m.button >= 0) {
      FeedMouseButton(m.button, false);
    } else {
      FeedMouseButton(0, false);
      FeedMouseButton(1, false);
    }
  }
}

void TakeDecoded(DecodedInput& in) {
  // While "Terminal too small" is shown the program's screen is not seen: keys and
  // mouse reports are dropped rather than acted on blindly.
  if (!g_term.tooSmall) {
    for (const KeyStroke& k : in.keys) g_term.keys.push_back(k);
    for (const MouseReport& m : in.mouse) FeedMouse(m);
  }
  in.keys.clear();
  in.mouse.clear();
}

void DrainWake() {
  char buf[64];
  while (read(g_term.wakePipe[0], buf, sizeof buf) > 0) {
  }
}

// The terminal as the keyboard's key source.
bool Poll(int64_t waitUs, KeyStroke& key) {
  int64_t deadline = waitUs < 0 ? -1 : NowUs() + waitUs;
  for (;;) {
    if (TakeTerminalContinued()) EnterAgain();
    if (g_winch) Present();
    if (g_term.tooSmall) g_term.keys.clear();  // typed before the terminal shrank
    if (!g_term.keys.empty()) {
      key = g_term.keys.front();
      g_term.keys.pop_front();
      return true;
    }
    if (!g_term.running || g_term.suspended) {
      // Another program has the terminal: nothing to read, but a wait still waits.
      if (waitUs != 0) SleepUs(waitUs < 0 || waitUs > 50000 ? 50000 : waitUs);
      return false;
    }
    int64_t now = NowUs();
    int64_t until = deadline;
    bool pending = DecoderPending(g_term.decoder);
    if (pending) {
      int64_t escAt = g_term.lastByteUs + g_term.escDelayUs;
      if (until < 0 || escAt < until) until = escAt;
    }
    int64_t wait = until < 0 ? -1 : (until > now ? until - now : 0);
    pollfd fds[2] = {{g_term.inFd, POLLIN, 0}, {g_term.wakePipe[0], POLLIN, 0}};
    timespec ts{};
    timespec* tsp = nullptr;
    if (wait >= 0) {
      ts.tv_sec = wait / 1000000;
      ts.tv_nsec = (wait % 1000000) * 1000;
      tsp = &ts;
    }
    int r = ppoll(fds, 2, tsp, nullptr);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      ssize_t n = read(g_term.inFd, buf, sizeof buf);
      if (n > 0) {
        DecodedInput in;
        DecodeBytes(g_term.decoder, buf, size_t(n), in);
        bool mouseOnly = in.keys.empty() && !in.mouse.empty();
        TakeDecoded(in);
        g_term.lastByteUs = NowUs();
        if (mouseOnly) {
          // Mouse input: let the keyboard run its tick hook, which turns it into keys.
          NoteSourceInput();
          return false;
        }
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal went away: end as a hang-up does (restore, then stop).
        raise(SIGHUP);
        return false;
      }
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      DrainWake();
      if (TakeTerminalContinued()) {
        EnterAgain();
        Present();
      }
      if (!g_term.keys.empty()) continue;
      return false;
    }
    now = NowUs();
    if (pending && now >= g_term.lastByteUs + g_term.escDelayUs) {
      DecodedInput in;
      DecodeTimeout(g_term.decoder, in);
      TakeDecoded(in);
      continue;
    }
    if (deadline >= 0 && now >= deadline) return !g_term.keys.empty() ? Poll(0, key) : false;
  }
}

void Wake() {
  int fd = g_wakeWriteFd;
  if (fd >= 0) {
    char c = 1;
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
  g_winch = 1;
  Wake();
}

void InstallSignals() {
  struct sigaction sw{};
  sw.sa_handler = OnWinch;
  sigemptyset(&sw.sa_mask);
  sw.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sw, &g_oldWinch);
}

void RemoveSignals() { sigaction(SIGWINCH, &g_oldWinch, nullptr); }

std::string MouseOn() { return "\x1b[?1003h\x1b[?1006h"; }
std::string MouseOff() { return "\x1b[?1006l\x1b[?1003l"; }

// The program's screen again after a stop: alternate screen, mouse, a full repaint.
void EnterAgain() {
  TerminalState& t = g_term;
  if (!t.running || t.suspended) return;
  InitKeyDecoder(t.decoder);
  Emit(t.caps.enterCaSeq + t.caps.resetSeq + t.caps.clearSeq + (t.mouse ? MouseOn() : ""));
  Invalidate();
  g_winch = 1;  // the size may have changed meanwhile
}

// Raw mode: every key reaches the program, including Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q.
termios MakeRaw(const termios& t) {
  termios r = t;
  r.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  r.c_oflag &= ~tcflag_t(OPOST);
  r.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  r.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  r.c_cflag |= CS8;
  r.c_cc[VMIN] = 1;
  r.c_cc[VTIME] = 0;
  return r;
}

std::string DeviceName(int fd, const char* fallback) {
  const char* n = ttyname(fd);
  return n ? n : fallback;
}

}  // namespace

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
  int err = 0;
  if (setupterm(termName, t.outFd, &err) != 0) {
    error = std::string("TERM=") + termName + ": unknown terminal type (no terminfo entry)";
    return false;
  }
  Caps& c = t.caps;
  c.enterCaSeq = Cap("smcup");
  c.exitCaSeq = Cap("rmcup");
  c.hideSeq = Cap("civis");
  c.normalSeq = Cap("cnorm");
  c.visibleSeq = Cap("cvvis");
  c.clearSeq = Cap("clear");
  c.resetSeq = Cap("sgr0");
  c.boldSeq = Cap("bold");
  c.reverseSeq = Cap("rev");
  c.bellSeq = Cap("bel");
  c.cupSeq = Cap("cup", true);
  c.csrSeq = Cap("csr", true);
  c.scrollUpSeq = Cap("ind");
  c.scrollDownSeq = Cap("ri");
  c.setafSeq = Cap("setaf", true);
  c.setabSeq = Cap("setab", true);
  c.colours = tigetnum(const_cast<char*>("colors"));
  if (c.colours < 0) c.colours = 0;
  std::string tn = termName;
  c.cursorStyle = !Cap("Ss").empty() || tn.rfind("xterm", 0) == 0 || tn.rfind("tmux", 0) == 0;
  if (c.cupSeq.empty()) {
    error = std::string("TERM=") + termName + ": the terminal cannot place the cursor";
    return false;
  }
  if (tcgetattr(t.inFd, &t.saved) != 0) {
    error = DeviceName(t.inFd, "terminal") + ": " + std::strerror(errno);
    return false;
  }
  if (pipe2(t.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("terminal wake pipe: ") + std::strerror(errno);
    return false;
  }
  g_wakeWriteFd = t.wakePipe[1];
  t.escDelayUs = int64_t(options.escDelayMs) * 1000;
  InitKeyDecoder(t.decoder);
  t.keys.clear();
  t.mouse = options.mouse;
  // A way out in the middle of a present may leave a scroll region set: an ANSI
  // terminal's region is reset to the whole screen first.
  const bool ansiRegion = c.csrSeq.rfind("\x1b[", 0) == 0;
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
  NoteTerminalProgramMode();
  t.running = true;
  t.suspended = false;
  t.bytesWritten = 0;
  ReadSize();
  Invalidate();
  Emit(c.enterCaSeq + c.resetSeq + c.clearSeq + (t.mouse ? MouseOn() : ""));
  SetScreenMonochrome(c.colours < 8 || c.setafSeq.empty());
  SetPresentHandler(Present);
  SetKeySource(Poll, Wake);
  if (!g_atexitRegistered) {
    g_atexitRegistered = true;
    std::atexit(StopTerminal);
  }
  return true;
}

void StopTerminal() {
  TerminalState& t = g_term;
  if (!t.running) return;
  SetPresentHandler(nullptr);
  SetKeySource(nullptr, nullptr);
  SetTerminalRestoreActive(false);
  if (!t.suspended) {
    Emit(t.restore);
    tcsetattr(t.inFd, TCSAFLUSH, &t.saved);
  }
  DisarmTerminalRestore();
  RemoveSignals();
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
  SetTerminalRestoreActive(false);
  t.suspended = true;
}

bool ResumeTerminal(std::string& error) {
  TerminalState& t = g_term;
  if (!t.running || !t.suspended) return true;
  if (tcsetattr(t.inFd, TCSAFLUSH, &t.raw) != 0) {
    error = DeviceName(t.inFd, "terminal") + ": " + std::strerror(errno);
    return false;
  }
  t.suspended = false;
  SetTerminalRestoreActive(true);
  InitKeyDecoder(t.decoder);
  g_winch = 1;  // the size may have changed meanwhile
  Emit(t.caps.enterCaSeq + t.caps.resetSeq + t.caps.clearSeq + (t.mouse ? MouseOn() : ""));
  Invalidate();
  Present();
  return true;
}

void SetTerminalMouse(bool on) {
  TerminalState& t = g_term;
  if (t.mouse == on) return;
  t.mouse = on;
  if (t.running && !t.suspended) Emit(on ? MouseOn() : MouseOff());
}

long long TerminalBytesWritten() { return g_term.bytesWritten; }

void FatalError(const std::string& message, int exitCode) {
  StopTerminal();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  // The terminal is restored already; the process ends at once with the given code.
  std::_Exit(exitCode == 0 ? 1 : exitCode);
}

}  // namespace platform
