// Enough of the BASIC-52 interpreter for the PC programs that talk to it, answering
// with the chip's texts and roughly its timing: echo of every received character, the
// ">" prompt after each line, stored numbered lines with LIST (re-spaced as the chip
// lists them) / NEW / RUN, Ctrl-C to stop a running program, PRINT with CBY(n) and
// PORT1, PORT1 = n, PWM a,b,c, and the blank from which the real chip measures the
// baud rate. It is an imitation: the real interpreter runs on the 8052 core
// (boardsim/basicchip.h) when the user gives its image.
//
// The chip's answers (measured):
//   "PRINT CBY(0)" CR  ->  CR LF, ~40 ms of nothing, " 97 " CR LF CR LF ">"
//   "PORT1 = 15" CR    ->  CR LF, 35 ms, CR LF ">"
//   "10 PRINT 1" CR    ->  60 ms (0.45 s for the first after reset, NEW or RUN), CR LF ">"
//   "NEW" CR           ->  CR LF CR LF ">"
//   "FOO" CR           ->  CR LF, 35 ms, CR LF CR LF "ERROR: BAD SYNTAX" CR LF "READY" CR LF ">"
//   Ctrl-C in RUN      ->  CR LF "STOP - IN LINE  100" CR LF "READY" CR LF ">"
//   PWM a,b,c          ->  busy c * (a + b) machine cycles
// Bytes that come while it works are lost: the chip has no flow control.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// The imitation's working times, in microseconds.
constexpr int64_t kBasicQueryUs = 40000;      // PRINT
constexpr int64_t kBasicStatementUs = 35000;  // PORT1 =, an unknown word
constexpr int64_t kBasicLineUs = 60000;       // a program line stored
constexpr int64_t kBasicClearUs = 450000;     // the first line after reset, NEW or RUN
constexpr int64_t kBasicCycleNs = 1085;       // one machine cycle at 11.0592 MHz (PWM)

struct BasicBoard {
  std::vector<uint8_t> rom;          // code memory read by CBY(n)
  bool quick = false;                // answers at once (no working times, nothing lost)
  bool awaitingBaud = true;          // nothing received since reset
  bool cleared = true;               // memory cleared: the next stored line is slow
  std::string line;                  // the line being typed
  std::map<int, std::string> program;
  int port1 = 0xFF;
  int pwm[3] = {0, 0, 0};
  bool running = false;
  int runLine = 0;                   // number of the next line to run
  int currentLine = 0;               // number of the line running now
  int64_t busyUntilUs = 0;           // working: bytes received before this are lost
  bool startRun = false;             // RUN: the program starts when the work is done
  // Answers still to come: the time each is due and its bytes, in order.
  std::deque<std::pair<int64_t, std::string>> later;
};

// The generated 8 KB code memory used without --cby: a fixed pseudo-random pattern
// that holds every byte value, 0 and 255 included.
std::vector<uint8_t> GeneratedRom();

void BasicInit(BasicBoard& b, const std::vector<uint8_t>& rom);
// One byte from the PC at nowUs; what the interpreter sends back at once is appended
// to out, what it sends after working goes to b.later.
void BasicFeed(BasicBoard& b, uint8_t byte, int64_t nowUs, std::string& out);
// What is due by nowUs: answers in b.later, the start of a program, one statement of a
// running program. Appends to out.
void BasicTick(BasicBoard& b, int64_t nowUs, std::string& out);
// When BasicTick has something to do next; -1 when nothing.
int64_t BasicNextUs(const BasicBoard& b, int64_t nowUs);
bool BasicRunning(const BasicBoard& b);

// Runs one statement in direct mode and returns its output (without echo and prompt);
// exposed for tests and the fuzzer.
std::string BasicExecute(BasicBoard& b, const std::string& statement);
// A number as PRINT writes it: sign place, digits, one blank.
std::string BasicFormatNumber(double v);
// A stored line as LIST writes it: the number, blanks up to the statement's column,
// each ":" between statements as " :  ".
std::string BasicListLine(int number, const std::string& text);

}  // namespace tools
