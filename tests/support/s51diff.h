// Differential runs of the core against s51 (Debian's sdcc-ucsim), the reference
// simulator: random instruction sequences, each in a block of its own in one 64 KiB
// program image, run on both and compared.
//
// A block starts with a preamble that stops the timers, sets all of internal RAM,
// external RAM 0000h-01FFh, the registers and the SFRs from the sequence's seed (s51
// starts with random RAM, so the program itself sets everything that is compared),
// then starts the timers and runs into the random body. The body ends at `SJMP $`;
// both simulators run from the block's start to that address (s51 to a temporary
// breakpoint there) and the state is compared: PC, all 256 bytes of internal RAM,
// the SFRs both model, external RAM 0000h-01FFh and the machine cycles taken.
//
// Bodies terminate and stay comparable: relative, absolute and long jumps go forward
// only, to an instruction of the same body within a few instructions; ACALL and LCALL
// go to small subroutines at known addresses (one in each 256-byte page of the block,
// so that all eight AJMP/ACALL opcodes occur); RET and RETI return only to an address
// the body pushed just before (MOV A,#lo / PUSH ACC / MOV A,#hi / PUSH ACC / RET);
// JMP @A+DPTR is preceded by the MOV A,# and MOV DPTR,# that aim it forward. The body
// never writes SP, DPH, P2 (MOVX @Ri then stays in 0000h-01FFh), SCON, SBUF, PCON,
// nor IE in the plain kind. Code memory outside the blocks holds a fixed pattern, so
// MOVC reads defined bytes everywhere.
//
// Two kinds of sequence:
//  - plain: interrupts off; the timers run in random modes and the body may read and
//    write their registers and control bits. Compared exactly.
//  - interrupts: timers 0, 1 and 2 run with their interrupts on (random priorities)
//    and routines at the vectors that count each call in RAM 78h-7Dh, saving PSW and
//    ACC around an ADD. The body then keeps off the timer SFRs, the stack and the
//    counters, so the point where an interrupt lands cannot change its results, and
//    ends with CLR EA. The two simulators take an interrupt at slightly different
//    points (see the differences table in the test); the sequence is made to settle
//    (no request rises in the last cycles before CLR EA, NOPs are added until none
//    does), and then the number of calls of each routine, the timers and all of RAM
//    except the last few stack bytes the routines wrote (their return addresses) must
//    agree exactly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace chiptest {

enum class SeqKind { kPlain, kInterrupts };

struct Sequence {
  uint64_t seed = 0;
  SeqKind kind = SeqKind::kPlain;
  uint16_t start = 0;  // the block's first address (preamble)
  uint16_t end = 0;    // the final SJMP $
  uint32_t maxCycles = 0;
  int pad = 0;         // NOPs before CLR EA (interrupt kind), to settle
  uint16_t clrEa = 0;  // its address
};

// The state compared after a run.
struct Observed {
  uint16_t pc = 0;
  uint64_t cycles = 0;  // machine cycles from the block's start
  uint8_t iram[256] = {};
  uint8_t sfr[128] = {};
  uint8_t xram[0x200] = {};
  bool ok = false;      // the run reached `end` (s51: its output parsed)
};

constexpr int kBlocks = 31;  // blocks per image, at 0800h, 1000h, ... F800h

// The image and its sequences: seeds seed0, seed0+1, ...; `interruptShare` of them
// (0..100 per cent) of the interrupt kind.
struct Image {
  std::vector<uint8_t> code;  // 65536 bytes
  std::vector<Sequence> seqs;
};
Image MakeImage(uint64_t seed0, int count, int interruptShare);

// Runs one sequence on the core.
Observed RunCore(const Image& image, const Sequence& s);

// Runs all sequences of the image in one s51 process. Empty with `error` set when s51
// is missing, fails or takes longer than `timeoutMs`.
std::vector<Observed> RunS51(const Image& image, int timeoutMs, std::string& error);

bool HaveS51();

// The differences of one sequence, as text, after leaving out what the table of known
// differences explains. Empty: they agree.
std::vector<std::string> Compare(const Sequence& s, const Observed& core, const Observed& ref);

// The SFRs compared (both simulators model them, the serial port left out).
extern const uint8_t kComparedSfrs[];
extern const int kComparedSfrCount;

}  // namespace chiptest
