// Enough of the BASIC-52 interpreter for the PC programs that talk to it: echo of every
// received character, answers ended by CR LF, the ">" prompt after each line, stored
// numbered lines with LIST / NEW / RUN, Ctrl-C to stop a running program, PRINT with
// CBY(n) and PORT1, PORT1 = n, PWM a,b,c, and the blank from which the real chip
// measures the baud rate.
//
// Output of PRINT: the line end of the command (CR LF), then a line that starts with a
// blank column, each number as sign place (blank or "-"), digits and a blank, then CR LF
// and the prompt:  "PRINT CBY(0)" CR  ->  CR LF "  65 " CR LF ">".
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

struct BasicBoard {
  std::vector<uint8_t> rom;          // code memory read by CBY(n)
  bool awaitingBaud = true;          // nothing received since reset
  std::string line;                  // the line being typed
  std::map<int, std::string> program;
  int port1 = 0xFF;
  int pwm[3] = {0, 0, 0};
  bool running = false;
  int runLine = 0;                   // number of the next line to run
  int currentLine = 0;               // number of the line running now
};

// The generated 8 KB code memory used without --rom: a fixed pseudo-random pattern
// that holds every byte value, 0 and 255 included.
std::vector<uint8_t> GeneratedRom();

void BasicInit(BasicBoard& b, const std::vector<uint8_t>& rom);
// One byte from the PC; what the interpreter sends back is appended to out.
void BasicFeed(BasicBoard& b, uint8_t byte, std::string& out);
// Runs one statement of a running program (call while BasicRunning).
void BasicStep(BasicBoard& b, std::string& out);
bool BasicRunning(const BasicBoard& b);

// Runs one statement in direct mode and returns its output (without echo and prompt);
// exposed for tests and the fuzzer.
std::string BasicExecute(BasicBoard& b, const std::string& statement);
// A number as PRINT writes it: sign place, digits, one blank.
std::string BasicFormatNumber(double v);

}  // namespace tools
