// The program around one board tool (chosen by VK_TOOL_ENTRY / VK_TOOL_NAME when
// built): answers --help, --version and --list-ports, takes the byte wait from
// VELKO_LINK_WAIT, checks the tool's own parameters, opens COM2 (the environment variable COM2
// or --port may name another device), watches the keyboard, runs the tool and
// restores the terminal.
#include <cstdio>
#include <string>

#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/serial/boardline.h"
#include "platform/terminal/keywatch.h"
#include "platform/stdoptions.h"
#include "tools/toolargs.h"
#include "tools/tools.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::StandardOptions options;
  const std::string usage = tools::ToolUsage(VK_TOOL_NAME);
  const int early = platform::AnswerStandardOptions(VK_TOOL_NAME, usage, args, true, options);
  if (early >= 0) return early;
  if (!options.port.empty()) platform::SetComDevice(2, options.port);
  tools::SerialLink link;
  tools::SerialLinkInit(link);
  std::string error;
  const std::string wait = platform::GetEnv(tools::kLinkWaitVariable);
  if (!wait.empty() && !tools::ParseLinkWait(wait, link.receiveTimeoutUs, error)) {
    fprintf(stderr, "%s: %s\n", VK_TOOL_NAME, error.c_str());
    return 2;
  }
  // The tool's own parameters are checked before the port is opened: a missing file
  // name is a usage error, not a port problem.
  const std::string problem = tools::ToolArgumentsProblem(VK_TOOL_NAME, args);
  if (!problem.empty()) {
    fprintf(stderr, "%s: %s\n%s", VK_TOOL_NAME, problem.c_str(), usage.c_str());
    return 2;
  }
  if (!platform::BoardLineOpenCom(link.line, 2)) {
    fprintf(stderr, "%s: %s\n", VK_TOOL_NAME, link.line.openError.c_str());
    return tools::kExitPortError;
  }
  platform::KeyWatchBegin();
  tools::ToolConsole con = tools::RealToolConsole();
  int rc = tools::VK_TOOL_ENTRY(link, con, args);
  con.flush();
  platform::KeyWatchEnd();
  for (std::string n = platform::BoardLineTakeNotice(link.line); !n.empty();
       n = platform::BoardLineTakeNotice(link.line))
    fprintf(stderr, "%s: %s\n", VK_TOOL_NAME, n.c_str());
  platform::BoardLineClose(link.line);
  return rc;
}
