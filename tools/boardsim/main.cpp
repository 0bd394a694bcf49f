// boardsim program: reads the command line and runs the simulated board.
#include <cstdio>

#include "platform/process.h"
#include "tools/boardsim/boardsim.h"

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  tools::BoardsimOptions opt;
  std::string error;
  if (!tools::ParseBoardsimArgs(args, opt, error)) {
    fprintf(stderr, "boardsim: %s\n%s", error.c_str(), tools::BoardsimUsage().c_str());
    return 2;
  }
  return tools::BoardsimMain(opt);
}
