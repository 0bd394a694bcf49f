// Command-line options by the GNU conventions, read with getopt_long: short options
// may be grouped and take their value attached or as the next word (-qo FILE, -oFILE),
// long ones as --name VALUE or --name=VALUE, options and operands may mix, "--" ends
// the options and "-" is an operand.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct OptionDef {
  char shortName;     // '\0': long name only
  const char* longName;  // nullptr: short name only
  bool takesValue;
};

struct OptionFound {
  size_t index;       // index into the option table
  std::string name;   // as written: "-o" or "--output"
  std::string value;  // "" for an option without value
};

// Parses args (without the program name). False on an unknown option or a missing
// value, with `error` reading "unknown option -x" or "option -o needs a value".
bool ParseOptions(const std::vector<std::string>& args, const std::vector<OptionDef>& optionTable,
                  std::vector<OptionFound>& found, std::vector<std::string>& operands,
                  std::string& error);

}  // namespace platform
