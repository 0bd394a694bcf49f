#include "platform/terminal/termrestore.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <exception>

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGPIPE};
constexpr int kFatalCount = int(sizeof kFatalSignals / sizeof kFatalSignals[0]);

// Everything the handlers use is prepared here before they are installed.
struct RestoreState {
  int inFd = -1, outFd = -1;
  termios found{};    // as the terminal was found
  termios program{};  // the program's own mode, put back on SIGCONT
  bool haveProgram = false;
  std::string leave;
  void (*onContinue)() = nullptr;
  struct sigaction oldFatal[kFatalCount]{};
  struct sigaction oldStop{}, oldCont{};
  std::terminate_handler oldTerminate = nullptr;
  bool installed = false;
};

RestoreState g_restore;
// A stack of its own for the handlers, so a stack overflow (SIGSEGV with no stack left)
// still restores the terminal. Used only when no other alternate stack is set.
alignas(16) char g_handlerStack[64 * 1024];
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_continued = 0;

void WriteLeave() {
  const char* p = g_restore.leave.data();
  size_t n = g_restore.leave.size();
  while (n > 0) {
    ssize_t w = write(g_restore.outFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the terminal is gone: nothing more to show
    p += w;
    n -= size_t(w);
  }
}

// Async-signal-safe: write(2) and tcsetattr only.
void RestoreOnce() {
  if (!g_active) return;
  g_active = 0;
  WriteLeave();
  tcsetattr(g_restore.inFd, TCSADRAIN, &g_restore.found);
}

void OnFatal(int sig) {
  int saved = errno;
  RestoreOnce();
  signal(sig, SIG_DFL);
  // Delivered with the default action once this handler returns (the signal is blocked
  // while it runs); a fault re-executes the faulting instruction and ends the same way.
  raise(sig);
  errno = saved;
}

void OnStop(int) {
  int saved = errno;
  if (g_active) {
    WriteLeave();
    tcsetattr(g_restore.inFd, TCSADRAIN, &g_restore.found);
  }
  raise(SIGSTOP);
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  if (g_active && g_restore.haveProgram) {
    tcsetattr(g_restore.inFd, TCSADRAIN, &g_restore.program);
    g_continued = 1;
    if (g_restore.onContinue) g_restore.onContinue();
  }
  errno = saved;
}

void OnTerminate() {
  RestoreOnce();
  if (g_restore.oldTerminate) g_restore.oldTerminate();
  abort();
}

}  // namespace

bool ArmTerminalRestore(int inFd, int outFd, const std::string& leave, void (*onContinue)(),
                        std::string& error) {
  if (g_restore.installed) DisarmTerminalRestore();
  RestoreState& r = g_restore;
  if (tcgetattr(inFd, &r.found) != 0) {
    error = std::string("terminal settings: ") + strerror(errno);
    return false;
  }
  r.inFd = inFd;
  r.outFd = outFd;
  r.leave = leave;
  r.onContinue = onContinue;
  r.haveProgram = false;
  g_continued = 0;
  g_active = 1;
  struct sigaction sa{};
  sa.sa_handler = OnFatal;
  sigemptyset(&sa.sa_mask);
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t own{};
    own.ss_sp = g_handlerStack;
    own.ss_size = sizeof g_handlerStack;
    sigaltstack(&own, nullptr);
  }
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    sa.sa_flags |= SA_ONSTACK;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &sa, &r.oldFatal[i]);
  struct sigaction ss{};
  ss.sa_handler = OnStop;
  sigemptyset(&ss.sa_mask);
  sigaction(SIGTSTP, &ss, &r.oldStop);
  struct sigaction sc{};
  sc.sa_handler = OnContinue;
  sigemptyset(&sc.sa_mask);
  sc.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &sc, &r.oldCont);
  r.oldTerminate = std::set_terminate(OnTerminate);
  r.installed = true;
  return true;
}

void NoteTerminalProgramMode() {
  if (tcgetattr(g_restore.inFd, &g_restore.program) == 0) g_restore.haveProgram = true;
}

void SetTerminalRestoreActive(bool active) { g_active = active ? 1 : 0; }

void DisarmTerminalRestore() {
  RestoreState& r = g_restore;
  g_active = 0;
  if (!r.installed) return;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &r.oldFatal[i], nullptr);
  sigaction(SIGTSTP, &r.oldStop, nullptr);
  sigaction(SIGCONT, &r.oldCont, nullptr);
  std::set_terminate(r.oldTerminate);
  r.installed = false;
}

bool TakeTerminalContinued() {
  if (!g_continued) return false;
  g_continued = 0;
  return true;
}

}  // namespace platform
