// The differential test of the 8052 core against s51: random instruction sequences,
// the same sequence run on both, the states compared.
//
// A case is a program, the interrupt routines at the vectors and a whole initial state
// (internal RAM 00h-FFh, the SFRs, windows of external RAM). How it stays comparable:
//   - Every jump, call and branch goes forward, to the start of a later instruction of
//     the sequence or to its end, `SJMP $`. So every run ends in that loop, where the
//     timers and interrupts go on. The rest of code memory is 00h on both (a stray jump
//     of a faulty core runs NOPs, still the same on both and seen in the PC).
//   - RET and RETI only come after two pushes of the address of a later instruction,
//     JMP @A+DPTR only after A and DPTR were loaded with a later instruction's address.
//     The interrupt routines keep A, DPTR and the stack as they found them, so such a
//     group lands where it was built to even when an interrupt comes in the middle.
//   - Direct addresses are RAM or SFRs both model the same way; no serial port (s51's
//     transmitter is not held to the bit rate), no PCON (idle and power-down), and no
//     bit write to PSW's bank bits (a known s51 fault with its own test).
// s51 counts a step as an instruction and, when it takes an interrupt after it, the
// hardware call and the routine's first instruction as well, and gives the call one
// machine cycle where the chip takes two. RunS51Steps runs the core the same way (see
// there), so every other behaviour is compared exactly; the call's two cycles are
// checked on the core by the known-fault table of the test.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip/chip.h"
#include "tests/support/s51peer.h"

namespace chiptest {

struct DiffCase {
  uint64_t seed = 0;
  uint16_t base = 0;              // where the sequence starts
  std::vector<uint8_t> vectors;   // code from 0000h: the interrupt routines
  std::vector<uint8_t> program;   // code from `base`, ending in SJMP $
  uint8_t iram[256] = {};
  std::vector<std::pair<uint8_t, uint8_t>> sfrs;  // SFR writes, in this order
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> xram;  // windows of external RAM
  uint32_t steps = 0;             // steps as s51 counts them
};

// The case of `seed` (the same seed always gives the same case).
DiffCase GenerateCase(uint64_t seed);

// A power-on chip loaded with the case: code, internal and external RAM, the SFRs
// written in order as an instruction would, PC at `base`.
void LoadCase(chip::Chip& c, const DiffCase& k);

// What a run counts besides the state.
struct RunStats {
  uint32_t calls = 0;          // hardware calls of interrupt routines
  uint32_t instructions = 0;
};

// Runs `steps` s51 steps on the core: one instruction each, and when the core decides
// for an interrupt after it, the call (one machine cycle, as s51 gives it) and the
// routine's first instruction, with no interrupt taken in between (s51 polls once a
// step). Everything else is the core's own Step.
// `opcodes` (256 counters, or nullptr) counts the opcodes executed.
RunStats RunS51Steps(chip::Chip& c, uint32_t steps, uint64_t* opcodes = nullptr);

// The external RAM ranges to compare after a run: the case's windows and every page
// the core's run changed.
std::vector<std::pair<uint16_t, uint16_t>> XramRanges(const DiffCase& k, const chip::Chip& c);

// s51 console commands that set the case up, given what the previous case left
// (`previous`, or nullptr for a fresh s51): its code and external RAM are cleared first.
std::string S51Setup(const DiffCase& k, const DiffCase* previous,
                     const std::vector<std::pair<uint16_t, uint16_t>>* previousXram);

// The differences between the core after RunS51Steps and s51's result, one line each
// ("ACC core 12h s51 13h"). Empty when they agree.
std::vector<std::string> Compare(const chip::Chip& c, const S51Result& s,
                                 const std::vector<std::pair<uint16_t, uint16_t>>& ranges);

// The case as a reproducer: the program and routine bytes with their addresses, the
// initial state and the step count.
std::string Describe(const DiffCase& k);

// One s51 process and what the last case run on it left there.
struct DiffSession {
  S51Peer peer;
  uint64_t runs = 0;  // cases run on this s51 process
  bool haveLast = false;
  DiffCase last;
  std::vector<std::pair<uint16_t, uint16_t>> lastRanges;
};

struct DiffTotals {
  uint64_t compared = 0;
  uint64_t differing = 0;
  uint64_t calls = 0;          // interrupt calls in all cases
  uint64_t casesWithCalls = 0;
  uint64_t opcodes[256] = {};  // times each opcode was executed
};

// Runs `count` cases from seed `firstSeed` on the core and on the session's s51, in
// batches. Each case that differs goes to `report` with its reproducer and the
// differences. False with `error` when s51 failed.
bool RunCases(DiffSession& session, uint64_t firstSeed, uint64_t count, DiffTotals& totals,
              std::vector<std::string>& report, std::string& error);

}  // namespace chiptest
