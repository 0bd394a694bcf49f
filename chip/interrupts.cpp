// Interrupts as the chip takes them. Request flags are sampled in every machine cycle
// and polled in the next; when the polling cycle is the last of an instruction, and
// the instruction is neither RETI nor a write to IE or IP, the routine of the highest
// request is called by a hardware LCALL of two cycles. Two priority levels: a
// low-level routine can be interrupted by a high-level request, a high-level routine
// by nothing. Polling order within a level: INT0, timer 0, INT1, timer 1, serial port,
// timer 2.
#include "chip/chip.h"
#include "chip/internal.h"

namespace chip::detail {

namespace {

// The flags of each source, in its register.
struct SourceFlags {
  uint8_t address;
  uint8_t mask;
};
constexpr SourceFlags kFlags[kSources] = {
    {kTCON, kIE0}, {kTCON, kTF0}, {kTCON, kIE1}, {kTCON, kTF1},
    {kSCON, kRI | kTI}, {kT2CON, kTF2 | kEXF2},
};

void ExternalPin(Chip& c, Source src, uint8_t itBit, uint8_t flag, bool was, bool now,
                 uint64_t start) {
  uint8_t& tcon = S(c, kTCON);
  if (tcon & itBit) {  // edge-triggered: a falling edge sets the flag
    if (was && !now) Raise(c, src, tcon, flag, start);
  } else if (!now) {   // level-triggered: the pin is the request
    Raise(c, src, tcon, flag, start);
  } else {
    tcon &= uint8_t(~flag);
  }
}

}  // namespace

void Raise(Chip& c, Source src, uint8_t& flags, uint8_t mask, uint64_t cycle) {
  if (!(flags & kFlags[src].mask)) Armed(c, src, cycle);
  flags |= mask;
}

bool PinsNeedALook(const Chip& c, uint8_t p3, uint8_t p1) {
  // In level mode IE0 and IE1 follow their pin: a look is due while the pin is low,
  // and while the flag is set with the pin high (a program may have written it).
  const uint8_t tcon = c.sfr[kTCON - 0x80];
  return p3 != c.sampledP3 || p1 != c.sampledP1 ||
         (!(tcon & kIT0) && (!(p3 & kINT0) || (tcon & kIE0))) ||
         (!(tcon & kIT1) && (!(p3 & kINT1) || (tcon & kIE1)));
}

void SamplePins(Chip& c, uint8_t p3, uint8_t p1, uint64_t start) {
  const uint8_t was3 = c.sampledP3;
  const uint8_t tcon = S(c, kTCON);
  // Level-triggered inputs need a look even without a change (the flag may have been
  // cleared by the program while the pin stays low, or set while it stays high).
  if (p3 != was3 || (!(tcon & kIT0) && (!(p3 & kINT0) || (tcon & kIE0))) ||
      (!(tcon & kIT1) && (!(p3 & kINT1) || (tcon & kIE1)))) {
    ExternalPin(c, kSrcInt0, kIT0, kIE0, was3 & kINT0, p3 & kINT0, start);
    ExternalPin(c, kSrcInt1, kIT1, kIE1, was3 & kINT1, p3 & kINT1, start);
    if ((was3 & kT0) && !(p3 & kT0)) c.t0Edges = 1;
    if ((was3 & kT1) && !(p3 & kT1)) c.t1Edges = 1;
    c.sampledP3 = p3;
  }
  const uint8_t was1 = c.sampledP1;
  if (p1 == was1) return;
  c.sampledP1 = p1;
  if ((was1 & kT2) && !(p1 & kT2)) c.t2Edges = 1;
  uint8_t& t2con = S(c, kT2CON);
  if ((was1 & kT2EX) && !(p1 & kT2EX) && (t2con & kEXEN2)) {
    Raise(c, kSrcTimer2, t2con, kEXF2, start);
    if (t2con & (kRCLK | kTCLK)) return;  // an extra external interrupt, nothing more
    if (t2con & kCPRL2) {
      S(c, kRCAP2L) = S(c, kTL2);
      S(c, kRCAP2H) = S(c, kTH2);
    } else {
      S(c, kTL2) = S(c, kRCAP2L);
      S(c, kTH2) = S(c, kRCAP2H);
    }
  }
}

void FlagsWritten(Chip& c, uint8_t address, uint8_t old, uint64_t seenAt) {
  const uint8_t now = S(c, address);
  for (int s = 0; s < kSources; ++s) {
    if (kFlags[s].address != address) continue;
    if (!(old & kFlags[s].mask) && (now & kFlags[s].mask)) Armed(c, Source(s), seenAt);
  }
}

int InterruptPoll(Chip& c, uint64_t lastCycle) {
  const uint8_t ie = S(c, kIE);
  if (!(ie & kEA) || c.vectorTo >= 0) return 0;
  const uint8_t ip = S(c, kIP);
  int best = -1, bestLevel = -1;
  for (int s = 0; s < kSources; ++s) {
    if (!(ie & (1 << s))) continue;
    if (!(S(c, kFlags[s].address) & kFlags[s].mask)) continue;
    if (c.armedAt[s] > lastCycle) continue;
    const int level = (ip >> s) & 1;
    if (level > bestLevel) {
      best = s;
      bestLevel = level;
    }
  }
  if (best < 0) return 0;
  if (c.inService & 2) return 0;                 // a high-level routine runs
  if (bestLevel == 0 && (c.inService & 1)) return 0;
  c.vectorTo = best;
  c.inService |= uint8_t(1 << bestLevel);
  uint8_t& tcon = S(c, kTCON);
  switch (best) {
    case kSrcInt0: if (tcon & kIT0) tcon &= uint8_t(~kIE0); break;
    case kSrcTimer0: tcon &= uint8_t(~kTF0); break;
    case kSrcInt1: if (tcon & kIT1) tcon &= uint8_t(~kIE1); break;
    case kSrcTimer1: tcon &= uint8_t(~kTF1); break;
    default: break;  // RI, TI, TF2 and EXF2 are the program's to clear
  }
  if (c.idle) {
    c.idle = false;
    S(c, kPCON) &= uint8_t(~kIDL);
  }
  return 2;
}

void InterruptReturn(Chip& c) {
  if (c.inService & 2)
    c.inService &= uint8_t(~2);
  else
    c.inService &= uint8_t(~1);
}

}  // namespace chip::detail
