#include "tools/toolargs.h"

#include <cstring>

namespace tools {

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

struct Tool {
  const char* name;
  const char* synopsis;
  const char* what;
};

const Tool kTools[] = {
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

const Tool* FindTool(const std::string& name) {
  for (const Tool& t : kTools)
    if (name == t.name) return &t;
  return nullptr;
}

bool IsPause(const std::string& text) {
  if (text.empty() || text.size() > 6) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 600000;
}

}  // namespace

std::string ToolUsage(const std::string& tool) {
  const Tool* t = FindTool(tool);
  if (t == nullptr) return "Usage: " + tool + " [OPTION]...\n\n" + kCommonOptions;
  return "Usage: " + tool + " [OPTION]..." + t->synopsis + "\n" + t->what + "\n" + kCommonOptions;
}

std::string ToolArgumentsProblem(const std::string& tool, const std::vector<std::string>& args) {
  if (tool != "sendfile") {
    if (!args.empty()) return "unexpected parameter " + args[0] + " (this tool takes none)";
    return "";
  }
  if (args.empty()) return "FILE missing: the file to send";
  if (args[0].empty()) return "FILE is empty: the file to send";
  if (args.size() > 2) return "unexpected parameter " + args[2];
  if (args.size() == 2 && !IsPause(args[1]))
    return "PAUSE_MS " + args[1] + ": not a whole number of milliseconds from 0 to 600000";
  return "";
}

}  // namespace tools
