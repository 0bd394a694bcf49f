// boardsim: a simulated board on a pseudo-terminal or on the network.
//   boardsim MODE [--rom FILE] [--cby FILE] [--quick] [--latency MS] [--log FILE]
//                 [--link PATH] [--image FILE] [--gap MS] [--run]
//                 [--listen [ADDRESS:]PORT] [--xtal MHZ] [--view]
// prints the device path of the terminal's far end (with --listen: the address to
// name as the COM port, rfc2217://ADDRESS:PORT) as its first line and plays the board
// program MODE (echo, monitor, basic, loader, stream) until it gets SIGINT, SIGTERM
// or SIGHUP. Over the network the board sees the PC's line format and modem lines
// (boardsim/netboard.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "boardsim/boards.h"
#include "boardsim/netboard.h"

namespace tools {

// A network client that has sent nothing this long gives way to another that waits.
constexpr int64_t kIdleHandoverUs = 5000000;

// The log file's size at most: past it, it is renamed FILE.1 and begun again.
constexpr int64_t kLogMaxBytes = 64 << 20;

struct BoardsimOptions {
  BoardMode mode = BoardMode::kEcho;
  std::string romPath;    // --rom: basic: the interpreter's image, run on the 8052 core
  std::string cbyPath;    // --cby: basic without an image: the imitation's code memory
  bool quick = false;     // --quick: the imitation answers at once, not at the chip's pace
  int64_t latencyUs = 0;  // --latency: bytes to the PC held as a USB adapter holds them
  std::string logPath;    // --log: every byte in and out, P0-P3 as they change, stamped
  std::string linkPath;   // --link: symbolic link to the device
  std::string imagePath;  // --image: each received image is written there
  bool run = false;       // --run: start each received image on the 8052 core
  std::string listen;     // --listen: serve the board over RFC 2217 here instead of a pty
  int64_t gapUs = 500000; // --gap: silence that ends a stream transfer
  int64_t xtalHz = kChipXtalHz; // --xtal: crystal of the simulated 8052 (--run)
  bool view = false;      // --view: draw ports, serial bytes and speed in the terminal
  int64_t logMaxBytes = kLogMaxBytes;  // --log-max: the log's size before it is begun again
};

// Reads the command line (without the program name). False with a message on error.
bool ParseBoardsimArgs(const std::vector<std::string>& args, BoardsimOptions& o,
                       std::string& error);
std::string BoardsimUsage();
// --help: the usage, then what each mode and option does.
std::string BoardsimHelp();

// A log line: time in ms since start with three decimals, a kind, and the bytes in hex:
//   "    12.345 in 50 52 49"
std::string BoardsimLogLine(int64_t sinceStartUs, const std::string& kind,
                            const std::string& bytes);
// Parses log lines back (for tests): the bytes of every line of `kind`, concatenated.
std::string BoardsimLogBytes(const std::string& logText, const std::string& kind);

// Runs the simulator until a stop signal; returns the exit code.
int BoardsimMain(const BoardsimOptions& o);

}  // namespace tools
