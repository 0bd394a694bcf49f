// boardsim program: reads the command line and runs the simulated board.
#include <cstdio>

#include "platform/process.h"
#include "platform/stdoptions.h"
#include "boardsim/boardsim.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version are answered before anything is started; every other option
  // is boardsim's own.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help") {
      std::fputs(tools::BoardsimHelp().c_str(), stdout);
      return 0;
    }
    if (a == "--version") {
      std::fputs(platform::VersionText("boardsim").c_str(), stdout);
      return 0;
    }
  }
  tools::BoardsimOptions opt;
  std::string error;
  if (!tools::ParseBoardsimArgs(args, opt, error)) {
    fprintf(stderr, "boardsim: %s\n%s", error.c_str(), tools::BoardsimUsage().c_str());
    return 2;
  }
  return tools::BoardsimMain(opt);
}
