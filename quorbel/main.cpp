// quorbel: editor and terminal for a board with the 8052AH-BASIC interpreter.
//   quorbel [1|2|3|4] [M]    COM port (default COM2), M = monochrome
// The COM ports are the devices of the environment variables COM1..COM4, or
// /dev/ttyS0../dev/ttyS3.
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/terminal.h"
#include "quorbel/quorbelstate.h"
#include "quorbel/startup.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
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
