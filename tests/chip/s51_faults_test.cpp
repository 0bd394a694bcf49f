// Where s51 0.6.4 and the published 8051 behaviour part: one named row each, run on
// the core (which must do what the manufacturer's documents say) and on s51 (which
// must still show the fault we know, so that a row never outlives the fault it
// names). The random cases of differential_test.cpp stay clear of these; the ones
// RunS51Steps models (the interrupt rows) are checked here on the core's own Step.
//
// Authorities: the instruction set table and the operations of each instruction
// (Intel MCS-51 user's manual, Atmel's 8051 instruction set), and the hardware
// description's chapters on the timers and interrupts ("the interrupt flags are
// sampled at S5P2 of every machine cycle; the samples are polled during the following
// machine cycle"; "the hardware-generated LCALL ... takes two cycles"; "an interrupt
// will not be serviced if ... the instruction in progress is RETI or any write to the
// IE or IP registers"; "if requests of different priority levels are received
// simultaneously, the request of higher priority level is serviced"; in timer 0's
// mode 3 "timer 1 can be turned on and off by switching it out of and into its own
// mode 3"; "P: set/cleared by hardware each instruction cycle to indicate an odd/even
// number of 1 bits in the accumulator"; in level mode IE0/IE1 follow the pin).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "tests/support/chipdiff.h"

namespace {

using namespace chip;
using chiptest::DiffCase;

struct FaultRow {
  const char* name;
  std::vector<uint8_t> program;                       // at 0100h
  std::vector<std::pair<uint16_t, uint8_t>> code;     // more code bytes (routines)
  std::vector<std::pair<uint8_t, uint8_t>> sfrs;      // written in order
  int coreSteps;                                      // Step calls on the core
  std::function<void(Chip&)> published;               // checks the core after them
  uint32_t s51Steps;
  std::function<void(const chiptest::S51Result&)> s51;  // checks s51's known answer
};

DiffCase CaseOf(const FaultRow& row) {
  DiffCase k;
  k.base = 0x0100;
  k.vectors.assign(0x33, 0x00);
  for (const auto& b : row.code) k.vectors[b.first] = b.second;
  k.program = row.program;
  k.program.insert(k.program.end(), {0x80, 0xFE});
  k.sfrs = row.sfrs;
  k.steps = row.s51Steps;
  return k;
}

uint8_t Sfr(const chiptest::S51Result& r, uint8_t a) { return r.sfr[a - 0x80]; }

// Routines: a NOP and RETI at the timer 0 and timer 1 vectors.
const std::vector<std::pair<uint16_t, uint8_t>> kTimerRoutines = {
    {0x0B, 0x00}, {0x0C, 0x32}, {0x1B, 0x00}, {0x1C, 0x32}};

const std::vector<FaultRow> kFaults = {
    {"PSW's bank bits written as bits switch the register bank",
     // MOV R0,#11h  SETB RS0  MOV R0,#22h  CLR RS0
     {0x78, 0x11, 0xD2, 0xD3, 0x78, 0x22, 0xC2, 0xD3}, {}, {{kPSW, 0x00}}, 4,
     [](Chip& c) {
       EXPECT_EQ(c.iram[0x00], 0x11);
       EXPECT_EQ(c.iram[0x08], 0x22);
     },
     4, [](const chiptest::S51Result& r) { EXPECT_EQ(r.iram[0x00], 0x22); }},

    {"the hardware call takes two cycles, the routine's first NOP one more",
     // NOP with TF0 pending: the call, the NOP at 000Bh
     {0x00}, kTimerRoutines, {{kTCON, kTF0}, {kIE, kEA | kET0}}, 3,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x000C);
       EXPECT_EQ(c.cycles, 4u);  // 1 + 2 + 1
     },
     1, [](const chiptest::S51Result& r) {
       EXPECT_EQ(r.pc, 0x000C);
       EXPECT_EQ(r.ticks, 3u * 12);  // s51 counts the NOP nothing
     }},

    {"a request raised in an instruction's last cycle waits one more instruction",
     // timer 0 overflows in the only cycle of the first NOP
     {0x00, 0x00, 0x00}, kTimerRoutines,
     {{kTMOD, 0x01}, {kTL0, 0xFF}, {kTH0, 0xFF}, {kTCON, kTR0}, {kIE, kEA | kET0}}, 2,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x0102);  // both NOPs ran; the call comes now
       EXPECT_EQ(c.vectorTo, kSrcTimer0);
     },
     1, [](const chiptest::S51Result& r) { EXPECT_EQ(r.pc, 0x000C); }},

    {"of two requests at one poll the higher level is called first",
     // TF0 low, TF1 high, both pending
     {0x00}, kTimerRoutines,
     {{kIP, 0x08}, {kTCON, kTF0 | kTF1}, {kIE, kEA | kET0 | kET1}}, 2,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x001B);
       EXPECT_TRUE(SfrRef(c, kTCON) & kTF0);  // timer 0 waits
     },
     1, [](const chiptest::S51Result& r) {
       EXPECT_EQ(r.pc, 0x001C);          // timer 1 on top of timer 0's routine
       EXPECT_EQ(r.iram[0x0A], 0x0C);    // return into timer 0's routine past its NOP
     }},

    {"a bit written to IE holds interrupts off for one more instruction",
     // SETB EA  NOP, TF0 pending
     {0xD2, 0xAF, 0x00}, kTimerRoutines, {{kTCON, kTF0}, {kIE, kET0}}, 1,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x0102);
       EXPECT_EQ(c.vectorTo, -1);
     },
     1, [](const chiptest::S51Result& r) { EXPECT_EQ(r.pc, 0x000C); }},

    {"a write to IP holds interrupts off for one more instruction",
     // MOV IE,#82h  MOV IP,#00h  NOP, TF0 pending
     {0x75, 0xA8, 0x82, 0x75, 0xB8, 0x00, 0x00}, kTimerRoutines, {{kTCON, kTF0}}, 2,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x0106);
       EXPECT_EQ(c.vectorTo, -1);
     },
     2, [](const chiptest::S51Result& r) { EXPECT_EQ(r.pc, 0x000C); }},

    {"timer 1 runs without TR1 while timer 0 is in mode 3",
     {0x00, 0x00, 0x00, 0x00}, {}, {{kTMOD, 0x13}, {kTL1, 0x00}, {kTH1, 0x00}}, 4,
     [](Chip& c) { EXPECT_EQ(SfrRef(c, kTL1), 4); },
     4, [](const chiptest::S51Result& r) { EXPECT_EQ(Sfr(r, kTL1), 0); }},

    {"P shows the parity of A after a write to PSW",
     // MOV A,#01h  MOV PSW,#00h  NOP
     {0x74, 0x01, 0x75, 0xD0, 0x00, 0x00}, {}, {}, 3,
     [](Chip& c) { EXPECT_EQ(SfrRef(c, kPSW) & kPF, kPF); },
     3, [](const chiptest::S51Result& r) { EXPECT_EQ(Sfr(r, kPSW) & kPF, 0); }},

    {"IE0 in level mode follows the INT0 pin, not a write",
     // MOV TCON,#02h (IE0, IT0 = 0) with INT0 high, NOP
     {0x75, 0x88, 0x02, 0x00}, {}, {}, 2,
     [](Chip& c) { EXPECT_EQ(SfrRef(c, kTCON) & kIE0, 0); },
     2, [](const chiptest::S51Result& r) { EXPECT_EQ(Sfr(r, kTCON) & kIE0, kIE0); }},

    {"an edge the program makes on INT0 is sampled after the writing instruction",
     // ANL P3,A (A=FBh, IT0) and NOPs: the write lands after the ANL's only cycle,
     // the NOP's sample sees the edge, the poll in the next NOP the request
     {0x52, 0xB0, 0x00, 0x00, 0x00},
     {{0x03, 0x00}, {0x04, 0x32}},
     {{kACC, 0xFB}, {kTCON, kIT0}, {kIE, kEA | kEX0}}, 2,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x0103);  // ANL and one NOP ran, no call yet
       EXPECT_EQ(c.vectorTo, -1);
       EXPECT_TRUE(SfrRef(c, kTCON) & kIE0);
     },
     1, [](const chiptest::S51Result& r) {
       EXPECT_EQ(r.pc, 0x0004);  // s51 calls the routine right after the ANL
     }},

    {"a two-cycle write to P3 reaches INT0 after its last cycle",
     // ANL P3,#FBh (level mode) and NOPs: sampled in the first NOP, polled in the next
     {0x53, 0xB0, 0xFB, 0x00, 0x00, 0x00},
     {{0x03, 0x00}, {0x04, 0x32}},
     {{kTCON, 0x00}, {kIE, kEA | kEX0}}, 3,
     [](Chip& c) {
       EXPECT_EQ(c.pc, 0x0105);  // ANL, two NOPs; the call comes now
       EXPECT_EQ(c.cycles, 4u);
       EXPECT_EQ(c.vectorTo, kSrcInt0);
     },
     1, [](const chiptest::S51Result& r) {
       EXPECT_EQ(r.pc, 0x0004);  // s51 calls the routine right after the ANL
     }},

    {"MOVC A,@A+DPTR past FFFFh reads from 0000h on (a 16-bit address)",
     // A=02h, DPTR=FFFFh: the byte at 0001h
     {0x93}, {{0x01, 0x5A}}, {{kDPL, 0xFF}, {kDPH, 0xFF}, {kACC, 0x02}}, 1,
     [](Chip& c) { EXPECT_EQ(SfrRef(c, kACC), 0x5A); },
     1, [](const chiptest::S51Result& r) { EXPECT_EQ(Sfr(r, kACC), 0x00); }},

    {"mode 0: TL0's bits 5-7 are no part of the count",
     // 13-bit timer at 1FFFh counting one cycle: 0000h in its 13 bits
     {0x00}, {}, {{kTMOD, 0x00}, {kTL0, 0xFF}, {kTH0, 0xFF}, {kTCON, kTR0}}, 1,
     [](Chip& c) {
       EXPECT_EQ(SfrRef(c, kTL0) & 0x1F, 0);
       EXPECT_EQ(SfrRef(c, kTH0), 0);
       EXPECT_TRUE(SfrRef(c, kTCON) & kTF0);
     },
     1, [](const chiptest::S51Result& r) {
       EXPECT_EQ(Sfr(r, kTL0), 0x00);  // s51 clears bits 5-7; the chip leaves them undefined
       EXPECT_EQ(Sfr(r, kTH0), 0);
     }},
};

TEST(S51Faults, CoreDoesThePublishedThing) {
  for (const FaultRow& row : kFaults) {
    SCOPED_TRACE(row.name);
    auto c = std::make_unique<Chip>();
    chiptest::LoadCase(*c, CaseOf(row));
    for (int i = 0; i < row.coreSteps; ++i) Step(*c);
    row.published(*c);
  }
}

TEST(S51Faults, S51StillShowsEachKnownFault) {
  if (!chiptest::S51Available()) GTEST_SKIP() << "s51 (Debian package sdcc-ucsim) is not installed";
  chiptest::S51Peer peer;
  std::string error;
  ASSERT_TRUE(chiptest::S51PeerStart(peer, error)) << error;
  const DiffCase* previous = nullptr;
  std::vector<DiffCase> cases;
  std::vector<chiptest::S51Job> jobs;
  for (const FaultRow& row : kFaults) cases.push_back(CaseOf(row));
  for (const DiffCase& k : cases) {
    chiptest::S51Job job;
    job.setup = chiptest::S51Setup(k, previous, nullptr);
    job.steps = k.steps;
    jobs.push_back(job);
    previous = &k;
  }
  std::vector<chiptest::S51Result> results;
  ASSERT_TRUE(chiptest::S51PeerRun(peer, jobs, results, error)) << error;
  chiptest::S51PeerStop(peer);
  for (size_t i = 0; i < kFaults.size(); ++i) {
    SCOPED_TRACE(kFaults[i].name);
    kFaults[i].s51(results[i]);
  }
}

// Where no published timing says which is the chip's, the two are told apart here and
// the random cases keep clear: s51 counts an instruction's first machine cycle on the
// timers before the instruction reads or writes a timer register or flag, the core
// reads and writes as the instruction begins (reads) and in its last cycle (writes,
// after that cycle's count is left out).
TEST(S51Faults, TimerRegistersReadWithinAnInstructionStayUndecided) {
  // MOV A,TL0 with timer 0 running in mode 2 from 10h
  FaultRow row = {"MOV A,TL0", {0xE5, 0x8A}, {}, {{kTMOD, 0x02}, {kTL0, 0x10}, {kTH0, 0x00},
                  {kTCON, kTR0}}, 1, nullptr, 1, nullptr};
  auto c = std::make_unique<Chip>();
  chiptest::LoadCase(*c, CaseOf(row));
  Step(*c);
  EXPECT_EQ(SfrRef(*c, kACC), 0x10);  // the value as the instruction began
  EXPECT_EQ(SfrRef(*c, kTL0), 0x11);
  if (!chiptest::S51Available()) return;
  chiptest::S51Peer peer;
  std::string error;
  ASSERT_TRUE(chiptest::S51PeerStart(peer, error)) << error;
  chiptest::S51Job job;
  job.setup = chiptest::S51Setup(CaseOf(row), nullptr, nullptr);
  job.steps = 1;
  std::vector<chiptest::S51Result> results;
  ASSERT_TRUE(chiptest::S51PeerRun(peer, {job}, results, error)) << error;
  chiptest::S51PeerStop(peer);
  EXPECT_EQ(Sfr(results[0], kACC), 0x11);  // after the cycle's count
  EXPECT_EQ(Sfr(results[0], kTL0), 0x11);
}

}  // namespace
