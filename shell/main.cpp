// velko: the integrated development environment for the 8051 board.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/stdoptions.h"
#include "platform/terminal/terminal.h"
#include "shell/shell.h"

namespace {

const char kUsage[] =
    "Usage: velko [OPTION]... [1|2|3|4] [s] [P0..P7] [FILE]\n"
    "The 8051 development environment: macro editor and compiler, download, byte terminal.\n"
    "\n"
    "  1, 2, 3, 4       the COM port to use (default COM2)\n"
    "  s, S             brighter desktop text\n"
    "  P0..P7           the start page of the code (p0..p7 as well)\n"
    "  FILE             with two or more parameters the last one is the start file\n"
    "  --port DEVICE    the device of the COM port used (instead of COM1..COM4 in the\n"
    "                   environment or /dev/ttyS0..3), e.g. /dev/ttyUSB0\n"
    "  --list-ports     list the serial devices present and the COM ports' devices\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Environment: COM1..COM4 name the ports' devices; VELKO_LOADER and VELKO_LOADER_ARGS\n"
    "the program download method 5 runs.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::StandardOptions options;
  const int early = platform::AnswerStandardOptions("velko", kUsage, args, true, options);
  if (early >= 0) return early;
  // The stream download paces its bytes by timed sleeps.
  platform::UseFineTimers();
  std::string error;
  if (!platform::StartTerminal(error)) {
    std::fprintf(stderr, "velko: %s\n", error.c_str());
    return 1;
  }
  shell::ShellState& s = shell::Shell();
  shell::StartUp(s, args, options.port);
  shell::MainLoop(s);
  shell::ShutDown(s);
  platform::StopTerminal();
  return 0;
}
