#include <string>

#include "platform/fdio.h"
#include "platform/terminal/painter.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/termrestore.h"
#include "platform/terminal/terminalstate.h"

namespace platform {
namespace terminaldetail {

void Emit(const std::string& s) {
  if (s.empty()) return;
  // A full terminal is waited for; on an error the terminal is gone: nothing more to show.
  WriteWait wait;
  wait.pollMs = 100;
  WriteAll(g_term.outFd, s.data(), s.size(), wait);
  g_term.bytesWritten += static_cast<long long>(s.size());
}

void Present() {
  if (!g_term.running || g_term.suspended) return;
  // Back from a stop: the program's screen is entered again before anything is drawn,
  // so no drawing lands on the normal screen the stop gave back to the shell.
  if (TakeTerminalContinued()) EnterAgain();
  if (g_winch) {
    g_winch = 0;
    ReadSize();
    Emit(ClearAndForget(g_term.caps, g_term.paint));
  }
  Emit(Paint(g_term.caps, g_term.paint, Screen()));
}

}  // namespace terminaldetail
}  // namespace platform
