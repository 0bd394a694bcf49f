// A downloaded image running on the kit's 8052 core (chip/chip.h), kept at the chip's
// own speed in real time, with its serial port at the level of the pins.
//
// The core runs in this process, ahead of real time by up to kRunAheadUs, and what it
// does is released when the chip gets there: a byte on TXD once its stop bit has ended
// (as a PC's UART would read it, in the PC's format), a change of P0-P3 at the cycle it
// happened. Between those moments nothing runs: the caller sleeps until ChipRunDueUs.
//
// A byte from the PC reaches RXD at the moment it came (bit by bit at the PC's baud
// rate and format). The core has usually run past that moment already, so it goes back
// to where it was when real time last passed it (a saved copy of the whole chip, its
// lines and the count of what was released) and runs again up to the byte; the run is
// exact, so what it gives again up to there is the same and is not released twice.
//
// Times are real microseconds (platform::NowUs) given by the caller, so a test
// can drive the run with a clock of its own. No call blocks or throws.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/netboard.h"
#include "boardsim/pinline.h"
#include "chip/chip.h"
#include "firmware/firmware.h"

namespace tools {

// How far the core runs ahead of real time: the longest sleep while nothing is due.
constexpr int64_t kRunAheadUs = 50000;
// After a byte from the PC the core runs only this far ahead at once, so the answer of
// a program that replies at once is made (and can be released) without the cost of a
// whole run ahead; the next service runs on from there.
constexpr int64_t kInputRunAheadUs = 5000;
// Lag beyond this is written off (the host was too slow or stopped): the chip does not
// race to make it up.
constexpr int64_t kMaxLagUs = 250000;
// The most real time one service spends running the core, so keys and bytes are still
// taken on a host too slow for the chip.
constexpr int64_t kMaxServiceUs = 50000;
// Bytes from the PC waiting for the line (beyond the line's own queue): past this the
// newest are dropped and said.
constexpr size_t kMaxPendingBytes = 65536;

// A byte as the PC's UART read it off TXD, and when its stop bit ended.
struct ChipByte {
  int64_t dueUs = 0;
  uint8_t byte = 0;
  bool framingError = false;
  bool parityError = false;
  uint64_t seq = 0;
};
// P0-P3 after a change, and when the chip made it.
struct ChipPorts {
  int64_t dueUs = 0;
  uint8_t ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint64_t seq = 0;
};

// The reference board's firmware started a downloaded program (its map switched the
// RAM in at code 0000h), with its download record as it was then.
struct ChipStart {
  int64_t dueUs = 0;
  uint64_t seq = 0;
  uint8_t kind = 0;           // firmware::kKindReceived, kKindLoaded (0: none)
  uint16_t loadAddress = 0;   // where its first byte went
  uint32_t received = 0;      // bytes the firmware took (FFFFh at most)
  uint16_t startAddress = 0;  // where it was started
  int pokes = 0;
  std::vector<uint8_t> image; // the bytes stored, as the RAM holds them then
};
// "image 53 bytes at 0000h, start 7400h, 3 pokes" (and what did not fit).
std::string ChipStartSummary(const ChipStart& s);

// What goes back when a byte from the PC makes the core run a stretch again.
struct ChipRunSaved {
  std::unique_ptr<chip::Chip> chip;
  RxdLine rxd;
  TxdReceiver txd;
  std::deque<std::pair<uint8_t, int64_t>> pending;
  uint64_t byteSeq = 0, portsSeq = 0;
  uint8_t lastPorts[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint64_t startSeq = 0;
  bool ramAtZero = false;
  bool valid = false;
};

struct ChipRun {
  bool running = false;
  int64_t xtalHz = kChipXtalHz;
  LineFormat pcFormat = kBoardLineFormat;  // how the PC reads TXD and drives RXD
  std::unique_ptr<chip::Chip> chip;
  uint32_t xramBytes = 65536;    // the board's external RAM from 0000h (set before a start)
  size_t imageBytes = 0;
  int runs = 0;                  // programs started since boardsim began
  int64_t originUs = 0;          // real time of the chip's cycle 0
  RxdLine rxd;
  TxdReceiver txd;
  // bytes from the PC the line has no room for yet, with the tick they came at
  std::deque<std::pair<uint8_t, int64_t>> pending;
  uint8_t lastPorts[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // P0-P3 at the last pin event made
  ChipRunSaved saved;
  // made by the core, not yet due; with the count of those made and released, so that
  // a stretch run again does not release them twice
  std::deque<ChipByte> bytes;
  std::deque<ChipPorts> portChanges;
  uint64_t byteSeq = 0, bytesReleased = 0;
  uint64_t portsSeq = 0, portsReleased = 0;
  uint8_t shown[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // P0-P3 as of the last released change
  // pacing
  int64_t lostUs = 0;            // lag written off in all
  bool tooSlow = false;
  int64_t windowStartUs = 0;     // speed: chip time against real time over a second
  int64_t windowStartChipUs = 0; // the chip's time then (the run ahead not counted)
  int64_t windowStartLostUs = 0; // lostUs then
  double speed = 0;
  bool haveSpeed = false;
  uint64_t reruns = 0;           // stretches run again for a byte from the PC
  uint64_t rxdDropped = 0;       // bytes from the PC dropped (the line was full)
  std::vector<std::string> notes;
  // the reference board (ChipRunBoot): its firmware in the EPROM, the map pin's state,
  // and the programs the firmware started
  bool board = false;
  bool runPrograms = true;       // false: a program the firmware starts is reset at once
  bool ramAtZero = false;        // MAP low: the RAM is code 0000h-7FFFh
  std::vector<uint8_t> rom;
  std::deque<ChipStart> starts;
  uint64_t startSeq = 0, startsReleased = 0;
};

void ChipRunInit(ChipRun& r, int64_t xtalHz);
// The PC's line format (baud, data bits, parity, stop bits): how TXD is read and RXD
// driven from now on.
void ChipRunSetFormat(ChipRun& r, const LineFormat& f);
// Power-on with `image` in code memory from address 0 (at most 64 KB; what does not
// fit is refused with a message), running from nowUs.
bool ChipRunStart(ChipRun& r, const std::vector<uint8_t>& image, int64_t nowUs,
                  std::string& error);
// Power-on of the reference board (docs/board.md): `rom` (the firmware) as code
// 0000h-7FFFh, 64 KB of RAM as data and as code 8000h-FFFFh, RST low and DTR as given.
// With runPrograms false a program the firmware starts is noted and reset at once.
bool ChipRunBoot(ChipRun& r, const std::vector<uint8_t>& rom, bool dtr, bool runPrograms,
                 int64_t nowUs, std::string& error);
// The PC's modem lines at nowUs: RTS holds RST high, DTR pulls P3.3 low.
void ChipRunLines(ChipRun& r, bool rts, bool dtr, int64_t nowUs);
// When the bytes handed to the chip have all reached its RXD (-1: some still wait).
int64_t ChipRunLineIdleUs(const ChipRun& r);
// The next program start due by nowUs; false when none is.
bool ChipRunTakeStart(ChipRun& r, int64_t nowUs, ChipStart& s);
// The downloaded program runs (the map switched the RAM in).
bool ChipRunProgramRuns(const ChipRun& r);
void ChipRunStop(ChipRun& r);
bool ChipRunRunning(const ChipRun& r);

// Bytes from the PC that came at nowUs.
void ChipRunInput(ChipRun& r, const uint8_t* data, size_t size, int64_t nowUs);
// Runs the core as far as is due (and ahead), moves what is due by nowUs to the
// released side. Never blocks; spends at most kMaxServiceUs on the core.
void ChipRunService(ChipRun& r, int64_t nowUs);
// When ChipRunService must run next, -1 when nothing runs.
int64_t ChipRunDueUs(const ChipRun& r);
// The bytes due by nowUs (their stop bits have ended), in order.
std::string ChipRunTakeBytes(ChipRun& r, int64_t nowUs);
// The next port change due by nowUs; false when none is.
bool ChipRunTakePorts(ChipRun& r, int64_t nowUs, ChipPorts& p);
// Events for the log: "host too slow ...", "back to the chip's speed", ...
std::vector<std::string> ChipRunTakeNotes(ChipRun& r);

// Real time of a cycle count, and the cycle count at a real time.
int64_t ChipRunCycleUs(const ChipRun& r, uint64_t cycles);
uint64_t ChipRunUsCycle(const ChipRun& r, int64_t us);

}  // namespace tools
