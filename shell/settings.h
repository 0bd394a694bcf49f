// Settings of velko and the command line that changes them. They live in memory only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8, kCom3 = 0x3E8, kCom4 = 0x2E8;
constexpr int kMaxCodeLength = 2048;

struct Settings {
  uint16_t comPort = kCom2;          // ComPort: UART base address
  int16_t startPage = 0;             // StartPage: high byte of the board address of offset 0
  int16_t startAddress = 51;         // StartAddress: image offset of the first compiled byte
  std::string tableName = "VELKO.TAB";
  std::string helpName = "VELKO.HLP";
  int16_t downloadMethod = 1;        // 1..5
  std::string loaderPath;            // method 5: program to run (VELKO_LOADER)
  std::string loaderParams;          // its parameters, split at blanks (VELKO_LOADER_ARGS)
  int16_t comValue = 0;              // shown and stored by the options only
  std::string sourceExt = "VLK";
  bool softText = true;              // cleared by "s"/"S": brighter desktop text
};

void InitSettings(Settings& s);

// COM number 1..4 of a base address, 0 for an address that is none of the four.
int ComNumberOf(uint16_t base);

// One result of reading the command line: which ports were asked for, in order, so the
// caller can probe each and write its message.
struct CommandLineResult {
  std::vector<int> portsSelected;    // COM numbers of "1".."4" parameters, in order
  // The one parameter, when it is the only one and no setting: a start file is taken
  // only from two parameters on, so this one opens nothing and the user is told.
  std::string loneName;
};

// Applies every parameter to the settings: "1".."4" select the port, "s"/"S" clear
// softText, P or p with a digit 0..7 (exactly two characters) sets the start page.
// Anything else is ignored here (the start file is taken separately).
CommandLineResult ParseCommandLine(Settings& s, const std::vector<std::string>& args);

// Splits the loader parameter text at blanks (runs of blanks give no empty arguments).
std::vector<std::string> SplitLoaderParams(const std::string& text);

}  // namespace shell
