// The options every program of the kit answers the same way, taken out of the command
// line before the program's own parameters are read and before any port or file is
// touched:
//   --help          usage on standard output, exit 0
//   --version       the kit's version on standard output, exit 0
//   --list-ports    the serial devices present and the COM ports' devices, exit 0
//   --port DEVICE   the device for the COM port the program uses (also --port=DEVICE)
// Any other word starting with "--" is an unknown option (usage on standard error,
// exit 2). A lone "--" ends the options; the words after it are the program's own.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct StandardOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;
  std::string port;  // --port's device; "" when not given
};

// Takes the options above out of `args` (the rest keeps its order). `takesPort`: the
// program opens a port, so --port and --list-ports are known. False on an unknown
// option or a --port without a device, with `error` saying which.
bool TakeStandardOptions(std::vector<std::string>& args, bool takesPort, StandardOptions& o,
                         std::string& error);

// "velko (velko kit) 1.1.0\n".
std::string VersionText(const std::string& program);

// Answers the options for `program`: prints usage, version or the port listing, or the
// error with the usage on standard error. Returns the exit code when the program is to
// end now (0, or 2 for a usage error), -1 when it goes on.
int AnswerStandardOptions(const std::string& program, const std::string& usage,
                          std::vector<std::string>& args, bool takesPort, StandardOptions& o);

}  // namespace platform
