/*
 * Splits a command line into the shared options and the words left for the program, then answers
 * those that end the run. Parsing covers the whole line before anything is printed, so an unknown
 * option wins even over an earlier --help. A --port device is only stored in `o` for the caller.
 */
#include "platform/stdoptions.h"

#include <cstdio>

#include "platform/serial/portlist.h"

#ifndef VK_VERSION
// Must stay a string literal: VersionText joins it to its neighbours at compile time.
#define VK_VERSION "unknown"
#endif

namespace platform {

bool TakeStandardOptions(std::vector<std::string>& args, bool takesPort, StandardOptions& o,
                         std::string& error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The + 1 drops the "--" itself: {"x", "--", "--help"} leaves {"x", "--help"}.
      rest.insert(rest.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    if (a.rfind("--", 0) != 0) {
      rest.push_back(a);
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (takesPort && a == "--list-ports") {
      o.listPorts = true;
    } else if (takesPort && (a == "--port" || a.rfind("--port=", 0) == 0)) {
      if (a == "--port") {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          error = "--port needs a device, e.g. --port /dev/ttyUSB0";
          return false;
        }
        // Advancing `i` keeps the device out of `rest`; a repeated --port overwrites the earlier
        // one.
        o.port = args[++i];
      } else {
        o.port = a.substr(7);
        if (o.port.empty()) {
          error = "--port needs a device, e.g. --port=/dev/ttyUSB0";
          return false;
        }
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // Reached only on success, so an error leaves `args` unchanged, though `o` may be partly filled.
  args.swap(rest);
  return true;
}

std::string VersionText(const std::string& program) {
  return program + " (velko kit) " VK_VERSION "\n";
}

int AnswerStandardOptions(const std::string& program, const std::string& usage,
                          std::vector<std::string>& args, bool takesPort, StandardOptions& o) {
  std::string error;
  if (!TakeStandardOptions(args, takesPort, o, error)) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), usage.c_str());
    return 2;
  }
  std::string out;
  if (o.help) {
    out = usage;
  } else if (o.version) {
    out = VersionText(program);
  } else if (o.listPorts) {
    out = SerialPortListing(ListSerialDevices("/dev", "/sys"));
  } else {
    return -1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace platform
