// The program around one board tool (chosen by VK_TOOL_ENTRY / VK_TOOL_NAME when
// built): opens COM2 (the environment variable COM2 may name another device), watches
// the keyboard, runs the tool and restores the terminal.
#include <cstdio>

#include "platform/process.h"
#include "platform/serial_keys.h"
#include "tools/tools.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  tools::SerialLink link;
  tools::SerialLinkInit(link);
  std::string error;
  if (!platform::SerialOpenCom(link.port, 2, error)) {
    fprintf(stderr, "%s: %s\n", VK_TOOL_NAME, error.c_str());
    return tools::kExitPortError;
  }
  platform::KeyWatchBegin();
  tools::ToolConsole con = tools::RealToolConsole();
  int rc = tools::VK_TOOL_ENTRY(link, con, args);
  con.flush();
  platform::KeyWatchEnd();
  for (std::string n = platform::SerialTakeNotice(link.port); !n.empty();
       n = platform::SerialTakeNotice(link.port))
    fprintf(stderr, "%s: %s\n", VK_TOOL_NAME, n.c_str());
  platform::SerialClose(link.port);
  return rc;
}
