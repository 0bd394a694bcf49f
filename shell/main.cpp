// velko: the integrated development environment for the 8051 board.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/terminal.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The stream download paces its bytes by timed sleeps.
  platform::UseFineTimers();
  std::string error;
  if (!platform::StartTerminal(error)) {
    std::fprintf(stderr, "velko: %s\n", error.c_str());
    return 1;
  }
  shell::ShellState& s = shell::Shell();
  shell::StartUp(s, args);
  shell::MainLoop(s);
  shell::ShutDown(s);
  platform::StopTerminal();
  return 0;
}
