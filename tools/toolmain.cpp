// The program around one board tool (chosen by VK_TOOL_ENTRY / VK_TOOL_NAME when
// built): answers --help, --version and --list-ports, takes the byte wait from
// VELKO_LINK_WAIT, opens COM2 (the environment variable COM2 or --port may name
// another device), watches the keyboard, runs the tool and restores the terminal.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/serial/boardline.h"
#include "platform/terminal/keywatch.h"
#include "platform/stdoptions.h"
#include "tools/tools.h"

namespace {

const char kCommonOptions[] =
    "  --port DEVICE    the board's device (instead of COM2 in the environment or\n"
    "                   /dev/ttyS1), e.g. /dev/ttyUSB0\n"
    "  --list-ports     list the serial devices present and the COM ports' devices\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "VELKO_LINK_WAIT=MS in the environment: how long to wait for each byte from the\n"
    "board (default 40 ms); more for a slow link, e.g. a board on another machine.\n";

std::string Usage(const char* name) {
  struct Tool {
    const char* name;
    const char* synopsis;
    const char* what;
  };
  static const Tool kTools[] = {
      {"romdump", "", "Copies the BASIC-52 board's 8 KB interpreter ROM into BASIC52.BIN.\n"},
      {"portdemo", "", "Sets port 1 and the PWM output of a BASIC-52 board.\n"},
      {"sendfile", " FILE [PAUSE_MS]",
       "Resets the board through RTS and DTR and sends FILE byte by byte, pausing\n"
       "PAUSE_MS milliseconds after each byte (default 0).\n"},
      {"sfrdemo", "", "Reads SP, PCON and P1 through the board's monitor, then counts port 1\n"
                      "upwards until a key is pressed.\n"},
      {"echotest", "", "Sends every byte value and shows what comes back, pass after pass,\n"
                       "until a key is pressed.\n"},
  };
  for (const Tool& t : kTools)
    if (std::strcmp(t.name, name) == 0)
      return std::string("Usage: ") + name + " [OPTION]..." + t.synopsis + "\n" + t.what +
             "\n" + kCommonOptions;
  return std::string("Usage: ") + name + " [OPTION]...\n\n" + kCommonOptions;
}

}  // namespace

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::StandardOptions options;
  const int early =
      platform::AnswerStandardOptions(VK_TOOL_NAME, Usage(VK_TOOL_NAME), args, true, options);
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
