// What the chip's units share inside the core: not for its users.
#pragma once
#include <cstdint>

#include "chip/chip.h"

namespace chip::detail {

inline uint8_t& S(Chip& c, uint8_t address) { return c.sfr[address - 0x80]; }

// The cycle the instruction being executed began at, and the one after its last.
struct Now {
  uint64_t start = 0;
  uint64_t end = 0;
};

// core.cpp: the output pins of a port were recomputed at `cycle`; a change is an event.
void UpdateOutputs(Chip& c, int port, uint64_t cycle);
void PushEvent(Chip& c, uint64_t cycle, int port, uint8_t pins);

// timers.cpp: timers 0, 1 and 2 over the machine cycles [start, start + n).
void TimersTick(Chip& c, uint64_t start, int n);
// A timer register was written by the instruction now running: it does not count
// during that instruction (the write comes after the count in its last cycle).
void TimerWritten(Chip& c, uint8_t address);

// serialport.cpp
void SerialTick(Chip& c, uint64_t start, int n);         // the mode 0 and mode 2 clocks
void SerialTimer1Overflow(Chip& c, uint64_t cycle);      // baud ticks from timer 1
void SerialTimer2Overflow(Chip& c, uint64_t cycle);      // baud ticks from timer 2
void SerialWriteSbuf(Chip& c, uint8_t value, uint64_t cycle);
void SerialWriteScon(Chip& c, uint8_t old, uint64_t cycle);
void SerialReset(Chip& c);

// interrupts.cpp
// A request flag of `src` rose at `cycle` (a hardware set, or a write seen at `cycle`):
// it can be served after an instruction whose last cycle is later.
inline void Armed(Chip& c, Source src, uint64_t cycle) { c.armedAt[src] = cycle + 1; }
// Sets `mask` in `flags`, the request of `src` (which may have other flags in the same
// register, as RI and TI): the request rises only when none of them was set.
void Raise(Chip& c, Source src, uint8_t& flags, uint8_t mask, uint64_t cycle);
// The external interrupt and timer count pins, sampled for the cycles [start, start+n).
// The pins INT0/INT1, T0/T1 (P3) and T2/T2EX (P1) at levels p3 and p1, sampled in
// machine cycle `cycle`: edges and level requests raise their flags. PinsNeedALook:
// whether a sample at those levels can change anything.
bool PinsNeedALook(const Chip& c, uint8_t p3, uint8_t p1);
void SamplePins(Chip& c, uint8_t p3, uint8_t p1, uint64_t cycle);
// At the end of an instruction whose last cycle is `lastCycle`: the hardware call of
// the interrupt to serve, if any (2 cycles, taken by the caller). Returns its cycles.
int InterruptPoll(Chip& c, uint64_t lastCycle);
// RETI: the routine of the highest level running ends.
void InterruptReturn(Chip& c);
// Flags of TCON, SCON or T2CON written: any that rose counts from the next poll but one.
void FlagsWritten(Chip& c, uint8_t address, uint8_t old, uint64_t end);

}  // namespace chip::detail
