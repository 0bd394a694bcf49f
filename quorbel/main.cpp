// quorbel: editor and terminal for a board with the 8052AH-BASIC interpreter.
//   quorbel [1|2|3|4] [M]    COM port (default COM2), M = monochrome
// The COM ports are the devices of the environment variables COM1..COM4, or
// /dev/ttyS0../dev/ttyS3.
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/serial/port.h"
#include "platform/stdoptions.h"
#include "platform/terminal/terminal.h"
#include "quorbel/quorbelstate.h"
#include "quorbel/startup.h"

namespace {

const char kUsage[] =
    "Usage: quorbel [OPTION]... [1|2|3|4] [M]\n"
    "Editor and terminal for a board with the BASIC-52 interpreter.\n"
    "\n"
    "  1, 2, 3, 4       the COM port to use (default COM2)\n"
    "  M                monochrome\n"
    "  --port DEVICE    the device of the COM port used (instead of COM1..COM4 in the\n"
    "                   environment or /dev/ttyS0..3), e.g. /dev/ttyUSB0\n"
    "  --list-ports     list the serial devices present and the COM ports' devices\n"
    "  --help           show this help\n"
    "  --version        show the version\n";

}  // namespace

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::StandardOptions so;
  const int early = platform::AnswerStandardOptions("quorbel", kUsage, args, true, so);
  if (early >= 0) return early;
  // quorbel uses one port for the whole run, whichever the parameters choose.
  if (!so.port.empty())
    for (int n = 1; n <= 4; ++n) platform::SetComDevice(n, so.port);
  std::string error;
  if (!platform::StartTerminal(error)) platform::FatalError(error, 2);
  auto q = std::make_unique<quorbel::QuorbelState>();
  quorbel::InitQuorbelState(*q);
  quorbel::QuorbelOptions options;
  options.args = args;
  const int code = quorbel::RunQuorbel(*q, options);
  platform::StopTerminal();
  return code;
}
