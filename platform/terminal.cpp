#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

bool StartTerminal(std::string& error) { return StartTerminal(TerminalOptions{}, error); }

bool StartTerminal(const TerminalOptions&, std::string& error) {
  error = "terminal: back end not available";
  return false;
}

void StopTerminal() {}
bool TerminalRunning() { return false; }
void SuspendTerminal() {}
bool ResumeTerminal(std::string&) { return true; }
void SetTerminalMouse(bool) {}
long long TerminalBytesWritten() { return 0; }

void FatalError(const std::string& message, int exitCode) {
  StopTerminal();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(exitCode == 0 ? 1 : exitCode);
}

}  // namespace platform
