// Random cases, the core run as s51 counts steps, and the comparison (see chipdiff.h).
#include "tests/support/chipdiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chip/chip.h"
#include "tests/support/isa8051.h"

namespace chiptest {
namespace {

using namespace chip;

// splitmix64: the same seed gives the same case on every machine.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
  uint8_t Byte() { return uint8_t(Next()); }
  bool Chance(int percent) { return Below(100) < uint32_t(percent); }
};

// The SFRs the sequences read and write directly: those s51 and the core both model
// alike. Left out: SCON and SBUF (s51's serial port is not held to the bit rate), PCON
// (idle and power-down are not compared), TMOD (set once per case: see GenerateCase),
// P3 (its pins are INT0, INT1, T0 and T1: s51 sees a level the program writes there
// a machine cycle later than the core),
// PSW (written only by ORL, ANL and XRL that keep P: s51 keeps a P written with PSW
// until A changes, where the chip's P always shows A's parity; see Operands).
constexpr uint8_t kDirectSfrs[] = {kP0,  kSP,  kDPL, kDPH, kTCON,   kTL0,
                                   kTL1, kTH0, kTH1, kP1,  kP2,     kIE,
                                   kIP,  kT2CON, kRCAP2L, kRCAP2H, kTL2, kTH2, kACC, kB};
// Bit-addressable SFRs used by the bit instructions.
constexpr uint8_t kBitSfrs[] = {kP0, kTCON, kP1, kP2, kIE, kIP, kT2CON, kPSW, kACC, kB};
// What is compared: the SFRs above and PCON.
constexpr uint8_t kComparedSfrs[] = {kP0,  kSP,  kDPL, kDPH, kPCON, kTCON, kTMOD, kTL0,
                                     kTL1, kTH0, kTH1, kP1,  kP2,   kIE,   kP3,   kIP,
                                     kT2CON, kRCAP2L, kRCAP2H, kTL2, kTH2, kPSW, kACC, kB};

const char* SfrName(uint8_t a) {
  switch (a) {
    case kP0: return "P0"; case kSP: return "SP"; case kDPL: return "DPL"; case kDPH: return "DPH";
    case kPCON: return "PCON"; case kTCON: return "TCON"; case kTMOD: return "TMOD";
    case kTL0: return "TL0"; case kTL1: return "TL1"; case kTH0: return "TH0"; case kTH1: return "TH1";
    case kP1: return "P1"; case kP2: return "P2"; case kIE: return "IE"; case kP3: return "P3";
    case kIP: return "IP"; case kT2CON: return "T2CON"; case kRCAP2L: return "RCAP2L";
    case kRCAP2H: return "RCAP2H"; case kTL2: return "TL2"; case kTH2: return "TH2";
    case kPSW: return "PSW"; case kACC: return "ACC"; case kB: return "B";
    default: return "SFR";
  }
}

// The timers' registers and flags change within an instruction: s51 counts the
// instruction's first machine cycle before it reads them, the core reads them as the
// instruction begins. No published timing settles which is the chip's, so they are
// only written, never read (see kUndecided in the test).
bool TimerSfr(uint8_t a) {
  return a == kTL0 || a == kTH0 || a == kTL1 || a == kTH1 || a == kTL2 || a == kTH2 ||
         a == kRCAP2L || a == kRCAP2H || a == kTCON || a == kT2CON;
}

uint8_t Direct(Rng& r, bool reads = true) {
  for (;;) {
    if (r.Chance(65)) return uint8_t(r.Below(0x80));
    uint8_t a = kDirectSfrs[r.Below(sizeof kDirectSfrs)];
    // TCON by bits only: s51 keeps an IE0 or IE1 written in level mode. The timer
    // registers are not written either: s51 counts in the cycle of the write.
    if (TimerSfr(a)) continue;
    if (!reads || !TimerSfr(a)) return a;
  }
}

// Instructions whose direct operand is only written.
bool OnlyWrites(uint8_t op) {
  return op == 0x75 || op == 0xF5 || (op >= 0x86 && op <= 0x8F) || op == 0xD0;
}

// A bit address; `writes` leaves out PSW's bank bits RS0 and RS1 (D3h, D4h), which
// s51 does not apply to the register bank when written as bits, and P (D0h), which s51
// keeps as written.
uint8_t Bit(Rng& r, bool writes) {
  for (;;) {
    uint8_t b = r.Chance(60) ? uint8_t(r.Below(0x80))
                             : uint8_t(kBitSfrs[r.Below(sizeof kBitSfrs)] | r.Below(8));
    if (writes && (b == 0xD0 || b == 0xD3 || b == 0xD4)) continue;
    // the timers' control and request bits (see TimerSfr): TCON and T2CON by bits
    // are only read, and their request flags not even that
    if (writes && ((b & 0xF8) == kTCON || (b & 0xF8) == kT2CON)) continue;
    if (b == 0x89 || b == 0x8B || b == 0x8D || b == 0x8F || b == 0xCE || b == 0xCF) continue;
    return b;
  }
}

bool WritesBit(uint8_t op) {
  return op == 0x10 || op == 0x92 || op == 0xB2 || op == 0xC2 || op == 0xD2;
}

// One unit of the sequence: an instruction, or a group that must stay whole.
enum class Unit { kSingle, kReturn, kJumpTable };
struct Item {
  Unit unit = Unit::kSingle;
  uint8_t op = 0;
  uint16_t at = 0;      // address of its first byte
  uint16_t size = 0;
  uint16_t target = 0;  // for jumps, calls and the groups
  uint8_t b1 = 0, b2 = 0;  // operands other than the target
};

bool IsRel(uint8_t op) {
  switch (op) {
    case 0x10: case 0x20: case 0x30: case 0x40: case 0x50: case 0x60: case 0x70: case 0x80:
    case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xD5:
      return true;
    default:
      return (op >= 0xB8 && op <= 0xBF) || (op >= 0xD8 && op <= 0xDF);
  }
}
bool IsAbs11(uint8_t op) { return (op & 0x0F) == 0x01; }
bool IsAbs16(uint8_t op) { return op == 0x02 || op == 0x12; }

// Operands of an instruction without a target.
void Operands(Rng& r, Item& it, uint16_t base) {
  const uint8_t op = it.op;
  const std::string m = kPublished[op].mnemonic;
  if (op == 0x85) {  // MOV direct,direct: source first in the code
    it.b1 = Direct(r);
    it.b2 = Direct(r, false);
  } else if (op == 0x90) {  // MOV DPTR,#data16
    uint16_t v;
    if (r.Chance(40))
      v = uint16_t(base + r.Below(300));  // MOVC @A+DPTR then reads the program
    else
      v = uint16_t(r.Next());
    v = std::min<uint16_t>(v, 0xFEFF);  // s51's MOVC does not wrap past FFFFh
    it.b1 = uint8_t(v >> 8);
    it.b2 = uint8_t(v);
  } else if (m.find("bit") != std::string::npos) {
    it.b1 = Bit(r, WritesBit(op));
  } else if ((op == 0x43 || op == 0x53 || op == 0x63) && r.Chance(30)) {
    // ORL, ANL, XRL PSW,#data: the register bank switched by a byte write, P kept
    it.b1 = kPSW;
    it.b2 = op == 0x53 ? uint8_t(r.Byte() | kPF) : uint8_t(r.Byte() & ~kPF);
  } else if (m.find("direct") != std::string::npos) {
    it.b1 = Direct(r, !OnlyWrites(op));
    it.b2 = r.Byte();  // #data where there is one
  } else {
    it.b1 = r.Byte();
    it.b2 = r.Byte();
  }
}

void Put(std::vector<uint8_t>& code, std::initializer_list<uint8_t> bytes) {
  code.insert(code.end(), bytes);
}

// The interrupt routines: each starts with a NOP (s51 runs the first instruction of a
// routine within the step of the call, at no cost: see RunS51Steps), then does
// something that shows in RAM (counts, copies of SP and R7, bit flips), keeps A,
// DPTR, PSW and SP as it found them, and ends in RETI.
std::vector<uint8_t> Routines(Rng& r) {
  std::vector<uint8_t> code(0x33, 0x00);
  for (int src = 0; src < kSources; ++src) {
    std::vector<uint8_t> h = {0x00};
    if (src == kSrcTimer2 && r.Chance(70)) Put(h, {0xC2, 0xCF});  // CLR TF2
    if (src == kSrcSerial) Put(h, {0xC2, 0x98});                  // CLR RI
    while (h.size() <= 4 && r.Chance(70)) {  // at most 7 bytes and RETI: 8 a vector
      uint8_t ram = uint8_t(0x30 + r.Below(0x50));
      switch (r.Below(8)) {
        case 0: Put(h, {0x05, ram}); break;                            // INC direct
        case 1: Put(h, {0x15, ram}); break;                            // DEC direct
        case 2: Put(h, {0x85, kSP, ram}); break;                       // MOV direct,SP
        case 3: Put(h, {0x8F, ram}); break;                            // MOV direct,R7
        case 4: Put(h, {0xB2, uint8_t(r.Below(0x80))}); break;         // CPL bit
        case 5: Put(h, {0x0F}); break;                                 // INC R7
        case 6: Put(h, {0x63, ram, r.Byte()}); break;                  // XRL direct,#data
        default: Put(h, {0x00}); break;                                // NOP
      }
    }
    h.push_back(0x32);  // RETI
    std::copy(h.begin(), h.end(), code.begin() + kVector[src]);
  }
  return code;
}

std::string Hex2(uint32_t v) {
  char b[8];
  snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}
std::string Hex4(uint32_t v) {
  char b[8];
  snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}


// The initial external RAM of a case.
void InitialXram(const DiffCase& k, uint8_t* xram) {
  memset(xram, 0, 65536);
  for (const auto& w : k.xram)
    for (size_t i = 0; i < w.second.size(); ++i) xram[uint16_t(w.first + i)] = w.second[i];
}

}  // namespace

DiffCase GenerateCase(uint64_t seed) {
  Rng r{seed * 0x2545F4914F6CDD1Dull + 1};
  DiffCase k;
  k.seed = seed;
  switch (r.Below(4)) {
    case 0: k.base = 0x0100; break;
    case 1: k.base = uint16_t(0x0800 * (1 + r.Below(30)) - r.Below(64)); break;  // across 2K
    default: k.base = uint16_t(0x0040 + r.Below(0xFE00 - 0x0040)); break;
  }
  k.vectors = Routines(r);

  // The units and where they go.
  std::vector<Item> items(1 + r.Below(40));
  uint16_t at = k.base;
  uint32_t instructions = 0;
  for (Item& it : items) {
    it.op = r.Byte();
    it.at = at;
    if (it.op == 0x22 || it.op == 0x32) {
      it.unit = Unit::kReturn;  // MOV A,#lo  PUSH ACC  MOV A,#hi  PUSH ACC  RET/RETI
      it.size = 9;
      instructions += 5;
    } else if (it.op == 0x73) {
      it.unit = Unit::kJumpTable;  // MOV DPTR,#t-a  MOV A,#a  JMP @A+DPTR
      it.size = 6;
      instructions += 3;
    } else {
      it.size = kPublished[it.op].bytes;
      instructions += 1;
    }
    at = uint16_t(at + it.size);
  }
  const uint16_t halt = at;

  // Targets: the start of a later unit or the halt, within the instruction's reach.
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    std::vector<uint16_t> later;
    for (size_t j = i + 1; j < items.size(); ++j) later.push_back(items[j].at);
    later.push_back(halt);
    const uint16_t next = uint16_t(it.at + it.size);
    std::vector<uint16_t> fit;
    for (uint16_t t : later) {
      if (it.unit == Unit::kSingle && IsRel(it.op) && t - next > 127) continue;
      if (it.unit == Unit::kSingle && IsAbs11(it.op) && (t & 0xF800) != (next & 0xF800)) continue;
      fit.push_back(t);
    }
    it.target = fit[r.Below(uint32_t(fit.size()))];
    if (it.unit == Unit::kSingle) Operands(r, it, k.base);
  }

  for (const Item& it : items) {
    std::vector<uint8_t>& p = k.program;
    const uint16_t next = uint16_t(it.at + it.size);
    if (it.unit == Unit::kReturn) {
      Put(p, {0x74, uint8_t(it.target), 0xC0, kACC, 0x74, uint8_t(it.target >> 8), 0xC0, kACC,
              it.op});
      continue;
    }
    if (it.unit == Unit::kJumpTable) {
      uint8_t a = r.Byte();
      uint16_t dptr = uint16_t(it.target - a);
      Put(p, {0x90, uint8_t(dptr >> 8), uint8_t(dptr), 0x74, a, 0x73});
      continue;
    }
    const uint8_t op = it.op;
    const uint8_t rel = uint8_t(it.target - next);
    if (IsAbs11(op)) {
      Put(p, {uint8_t((op & 0x1F) | ((it.target >> 3) & 0xE0)), uint8_t(it.target)});
    } else if (IsAbs16(op)) {
      Put(p, {op, uint8_t(it.target >> 8), uint8_t(it.target)});
    } else if (IsRel(op)) {
      if (kPublished[op].bytes == 2)
        Put(p, {op, rel});
      else
        Put(p, {op, it.b1, rel});
    } else if (kPublished[op].bytes == 1) {
      Put(p, {op});
    } else if (kPublished[op].bytes == 2) {
      Put(p, {op, it.b1});
    } else {
      Put(p, {op, it.b1, it.b2});
    }
  }
  Put(k.program, {0x80, 0xFE});  // halt: SJMP $

  for (uint8_t& b : k.iram) b = r.Byte();

  // The SFRs, timers and interrupts set up so that overflows come within the run.
  auto sfr = [&k](uint8_t a, uint8_t v) { k.sfrs.push_back({a, v}); };
  auto nearTop = [&r]() { return r.Chance(60) ? uint8_t(0xF0 | r.Below(16)) : r.Byte(); };
  sfr(kSP, r.Chance(50) ? 0x07 : r.Byte());
  const uint16_t dptr = std::min<uint16_t>(
      r.Chance(50) ? uint16_t(k.base + r.Below(256)) : uint16_t(r.Next()), 0xFEFF);
  sfr(kDPL, uint8_t(dptr));
  sfr(kDPH, uint8_t(dptr >> 8));
  sfr(kB, r.Byte());
  const uint8_t acc = r.Byte();
  sfr(kACC, acc);
  sfr(kPSW, uint8_t((r.Byte() & ~kPF) | (__builtin_parity(acc) ? kPF : 0)));
  // Timer modes 1 to 3, timer 1 in mode 3 (stopped) whenever timer 0 is, for s51 lets
  // TR1 run timer 1 then; no gate and no counting of pins (s51 and the core see the
  // level a port write gives the pin at different cycles of the instruction). Mode 0
  // is left out: its TLx bits 5-7 are not defined on the chip, and s51 clears them.
  const uint8_t m0 = uint8_t(1 + r.Below(3));
  const uint8_t m1 = m0 == 3 ? 3 : uint8_t(1 + r.Below(2));
  sfr(kTMOD, uint8_t(m0 | m1 << 4));
  // Reloads give at least 16 cycles between overflows (timer 2: 256), so that no
  // overflow meets the clearing of its flag in one machine cycle: which of the two
  // wins there is a matter of the chip's phases no published timing gives.
  const uint8_t th0 = r.Chance(60) ? 0xFF : nearTop(), th1 = r.Chance(60) ? 0xFF : nearTop();
  sfr(kTL0, nearTop());
  sfr(kTH0, m0 == 2 ? uint8_t(std::min<int>(th0, 0xF0)) : th0);
  sfr(kTL1, nearTop());
  sfr(kTH1, m1 == 2 ? uint8_t(std::min<int>(th1, 0xF0)) : th1);
  sfr(kRCAP2L, r.Byte());
  sfr(kRCAP2H, r.Chance(60) ? 0xFE : uint8_t(r.Below(0xFF)));
  sfr(kTL2, nearTop());
  sfr(kTH2, r.Chance(60) ? 0xFF : nearTop());
  if (r.Chance(30)) sfr(kP0, r.Byte());
  sfr(kP1, uint8_t(r.Byte() | kT2 | kT2EX));  // no edge on T2 or T2EX at set-up
  sfr(kP2, r.Byte());
  // P3 stays at FFh from the reset: a pin it pulls low at set-up would be an edge on
  // INT0, INT1, T0 or T1 for the core, and nothing for s51's console write.
  sfr(kIP, uint8_t(r.Byte() & 0x2F));
  // Timer 2 counts machine cycles (no T2 pin, no T2EX), in auto-reload or capture mode.
  // Its flags are set at the start only while it stands (else its routine's CLR TF2
  // may meet its first overflow in one cycle).
  sfr(kT2CON, r.Chance(30) ? uint8_t(kTR2 | (r.Chance(20) ? kCPRL2 : 0))
                           : uint8_t(r.Chance(10) ? (r.Byte() & (kTF2 | kEXF2 | kCPRL2)) : 0));
  // Request flags set at the start: TF0, TF1, and IE0, IE1 where edge-triggered (in
  // level mode the flag is the pin; s51 keeps one written).
  uint8_t tcon = uint8_t(r.Byte() & (kTR0 | kTR1 | kIT0 | kIT1));
  if (r.Chance(10)) tcon |= uint8_t(r.Byte() & (kTF0 | kTF1));
  if (r.Chance(10)) tcon |= uint8_t(r.Byte() & (((tcon & kIT0) ? kIE0 : 0) | ((tcon & kIT1) ? kIE1 : 0)));
  sfr(kTCON, tcon);
  sfr(kIE, r.Chance(70) ? uint8_t(kEA | (r.Byte() & 0x2F)) : uint8_t(r.Byte() & 0xAF));

  // External RAM where MOVX looks first: around DPTR and the page P2 gives @R0/@R1.
  std::vector<uint8_t> w(32);
  for (uint8_t& b : w) b = r.Byte();
  k.xram.push_back({uint16_t(dptr & 0xFFE0), w});
  uint8_t p2 = 0xFF;
  for (const auto& s : k.sfrs)
    if (s.first == kP2) p2 = s.second;
  for (uint8_t& b : w) b = r.Byte();
  uint16_t page = uint16_t(p2 << 8 | (k.iram[(k.sfrs[5].second & 0x18)] & 0xE0));
  if (page != (dptr & 0xFFE0)) k.xram.push_back({page, w});

  k.steps = r.Chance(20) ? 1 + r.Below(instructions) : instructions + r.Below(40);
  return k;
}

void LoadCase(Chip& c, const DiffCase& k) {
  PowerOn(c);
  memset(c.code, 0, sizeof c.code);
  std::copy(k.vectors.begin(), k.vectors.end(), c.code);
  for (size_t i = 0; i < k.program.size(); ++i) c.code[uint16_t(k.base + i)] = k.program[i];
  InitialXram(k, c.xram);
  memcpy(c.iram, k.iram, 256);
  for (const auto& s : k.sfrs) WriteDirect(c, s.first, s.second);
  // The console's writes are no instructions: no hold-off of interrupts, no timer
  // register written "by the instruction running".
  c.holdOff = false;
  c.timerWritten = 0;
  for (uint64_t& a : c.armedAt) a = 0;  // flags set up are old by the first instruction
  c.pc = k.base;
}

// Undoes the core's choice of an interrupt to call next (its in-service level, the
// flag the call clears), so that the poll can be made again.
void TakeBackPoll(Chip& c) {
  const int src = c.vectorTo;
  c.vectorTo = -1;
  c.inService &= uint8_t(~(1 << ((SfrRef(c, kIP) >> src) & 1)));
  uint8_t& tcon = SfrRef(c, kTCON);
  switch (src) {
    case kSrcInt0: if (tcon & kIT0) tcon |= kIE0; break;
    case kSrcTimer0: tcon |= kTF0; break;
    case kSrcInt1: if (tcon & kIT1) tcon |= kIE1; break;
    case kSrcTimer1: tcon |= kTF1; break;
    default: break;
  }
}

// s51's poll, made after each instruction and each hardware call in place of the
// core's: every request counts, also one raised in the last machine cycle (the chip
// polls it a cycle later); the first in polling order that may interrupt what runs
// is called, whatever its level (the chip calls a high-level request before a low
// one, s51 calls the low one and the high one on top of it at once); and it polls
// after a write to IP and a bit write to IE too, where the chip first runs one more
// instruction (after RETI and a byte write to IE s51 waits for one, as the chip
// does). `waits`: the instruction was RETI or wrote IE as a byte.
void S51Poll(Chip& c, bool waits) {
  if (!(SfrRef(c, kIE) & kEA) || (c.holdOff && waits)) return;
  if (c.vectorTo >= 0) TakeBackPoll(c);
  const uint8_t ie = SfrRef(c, kIE), ip = SfrRef(c, kIP);
  uint8_t& tcon = SfrRef(c, kTCON);
  const uint8_t flags[kSources] = {
      uint8_t(tcon & kIE0), uint8_t(tcon & kTF0), uint8_t(tcon & kIE1), uint8_t(tcon & kTF1),
      uint8_t(SfrRef(c, kSCON) & (kRI | kTI)), uint8_t(SfrRef(c, kT2CON) & (kTF2 | kEXF2))};
  for (int s = 0; s < kSources; ++s) {
    if (!(ie & (1 << s)) || !flags[s] || c.armedAt[s] > c.cycles) continue;
    const int level = (ip >> s) & 1;
    if ((c.inService & 2) || (level == 0 && (c.inService & 1))) continue;
    c.vectorTo = s;
    c.inService |= uint8_t(1 << level);
    switch (s) {
      case kSrcInt0: if (tcon & kIT0) tcon &= uint8_t(~kIE0); break;
      case kSrcTimer0: tcon &= uint8_t(~kTF0); break;
      case kSrcInt1: if (tcon & kIT1) tcon &= uint8_t(~kIE1); break;
      case kSrcTimer1: tcon &= uint8_t(~kTF1); break;
      default: break;
    }
    return;
  }
}

// True when the instruction at `pc` is RETI or writes IE as a byte (s51 does not hold
// interrupts off after a bit of IE written, as in CLR EA, nor after IP).
bool RetiOrWritesIe(const Chip& c, uint16_t pc) {
  const uint8_t op = c.code[pc], b1 = c.code[uint16_t(pc + 1)], b2 = c.code[uint16_t(pc + 2)];
  switch (op) {
    case 0x32: return true;
    case 0x85: return b2 == kIE;
    case 0x05: case 0x15: case 0x42: case 0x43: case 0x52: case 0x53: case 0x62: case 0x63:
    case 0x75: case 0xC5: case 0xD0: case 0xD5: case 0xF5:
      return b1 == kIE;
    default: return op >= 0x86 && op <= 0x8F && b1 == kIE;
  }
}

RunStats RunS51Steps(Chip& c, uint32_t steps, uint64_t* opcodes) {
  RunStats st;
  for (uint32_t i = 0; i < steps; ++i) {
    const uint8_t op = c.code[c.pc];
    const bool waits = RetiOrWritesIe(c, c.pc);
    if (opcodes) ++opcodes[op];
    Step(c);
    ++st.instructions;
    S51Poll(c, waits);
    if (c.vectorTo < 0) continue;
    // s51's step goes on with the hardware call (two cycles) and the routine's first
    // instruction, a NOP in every case, which s51 counts no time; then a request of
    // the higher level can call its routine at once, in the same step.
    while (c.vectorTo >= 0) {
      Step(c);
      ++st.calls;
      S51Poll(c, false);
      if (opcodes) ++opcodes[c.code[c.pc]];
      ++c.pc;  // the NOP
      ++st.instructions;
    }
  }
  return st;
}

std::vector<std::pair<uint16_t, uint16_t>> XramRanges(const DiffCase& k, const Chip& c) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const auto& w : k.xram)
    out.push_back({w.first, uint16_t(w.first + w.second.size() - 1)});
  static thread_local uint8_t initial[65536];
  InitialXram(k, initial);
  for (uint32_t page = 0; page < 256; ++page) {
    if (memcmp(initial + page * 256, c.xram + page * 256, 256) != 0)
      out.push_back({uint16_t(page << 8), uint16_t(page << 8 | 0xFF)});
  }
  return out;
}

std::string S51Setup(const DiffCase& k, const DiffCase* previous,
                     const std::vector<std::pair<uint16_t, uint16_t>>* previousXram) {
  std::string s;
  if (previous) {
    s += "fill rom " + std::to_string(previous->base) + " " +
         std::to_string(previous->base + previous->program.size() - 1) + " 0\n";
  }
  if (previousXram) {
    for (const auto& r : *previousXram)
      s += "fill xram " + std::to_string(r.first) + " " + std::to_string(r.second) + " 0\n";
  }
  s += "reset\n";
  s += S51SetMemory("rom", 0, k.vectors.data(), k.vectors.size());
  s += S51SetMemory("rom", k.base, k.program.data(), k.program.size());
  s += S51SetMemory("iram", 0, k.iram, 256);
  for (const auto& w : k.xram) s += S51SetMemory("xram", w.first, w.second.data(), w.second.size());
  for (const auto& r : k.sfrs) s += S51SetMemory("sfr", r.first, &r.second, 1);
  s += "pc " + std::to_string(k.base) + "\n";
  return s;
}

std::vector<std::string> Compare(const Chip& c, const S51Result& s,
                                 const std::vector<std::pair<uint16_t, uint16_t>>& ranges) {
  std::vector<std::string> d;
  if (c.pc != s.pc) d.push_back("PC core " + Hex4(c.pc) + "h s51 " + Hex4(s.pc) + "h");
  if (c.cycles * 12 != s.ticks)
    d.push_back("cycles core " + std::to_string(c.cycles) + " s51 " + std::to_string(s.ticks / 12) +
                (s.ticks % 12 ? " and " + std::to_string(s.ticks % 12) + " ticks" : ""));
  for (uint8_t a : kComparedSfrs) {
    uint8_t mine = c.sfr[a - 0x80], theirs = s.sfr[a - 0x80];
    if (mine != theirs)
      d.push_back(std::string(SfrName(a)) + " core " + Hex2(mine) + "h s51 " + Hex2(theirs) + "h");
  }
  for (int i = 0; i < 256; ++i) {
    if (c.iram[i] != s.iram[i])
      d.push_back("iram[" + Hex2(uint32_t(i)) + "h] core " + Hex2(c.iram[i]) + "h s51 " +
                  Hex2(s.iram[i]) + "h");
  }
  size_t at = 0;
  for (const auto& r : ranges) {
    for (uint32_t a = r.first; a <= r.second; ++a, ++at) {
      if (at >= s.xram.size()) break;
      if (c.xram[a] != s.xram[at])
        d.push_back("xram[" + Hex4(a) + "h] core " + Hex2(c.xram[a]) + "h s51 " + Hex2(s.xram[at]) +
                    "h");
    }
  }
  return d;
}

std::string Describe(const DiffCase& k) {
  std::string s = "case " + std::to_string(k.seed) + ": " + std::to_string(k.steps) +
                  " s51 steps from " + Hex4(k.base) + "h\n  code " + Hex4(k.base) + "h:";
  for (uint8_t b : k.program) s += " " + Hex2(b);
  s += "\n  routines 0000h:";
  for (uint8_t b : k.vectors) s += " " + Hex2(b);
  s += "\n  SFRs written in order:";
  for (const auto& r : k.sfrs) s += " " + std::string(SfrName(r.first)) + "=" + Hex2(r.second);
  s += "\n  iram 00h:";
  for (int i = 0; i < 256; ++i) s += (i % 32 == 0 ? "\n   " : " ") + Hex2(k.iram[i]);
  for (const auto& w : k.xram) {
    s += "\n  xram " + Hex4(w.first) + "h:";
    for (uint8_t b : w.second) s += " " + Hex2(b);
  }
  return s + "\n";
}

bool RunCases(DiffSession& session, uint64_t firstSeed, uint64_t count, DiffTotals& totals,
              std::vector<std::string>& report, std::string& error) {
  constexpr uint64_t kBatch = 200;
  constexpr uint64_t kRunsPerS51 = 2000;
  struct Done {
    DiffCase k;
    std::unique_ptr<Chip> after;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    RunStats stats;
  };
  for (uint64_t first = 0; first < count; first += kBatch) {
    const uint64_t n = std::min(kBatch, count - first);
    // s51 0.6.4 ends by itself after some ten thousand runs on one console: a fresh one
    // every kRunsPerS51.
    if (session.runs >= kRunsPerS51) {
      S51PeerStop(session.peer);
      if (!S51PeerStart(session.peer, error)) return false;
      session.runs = 0;
      session.haveLast = false;
    }
    session.runs += n;
    std::vector<Done> done(n);
    std::vector<S51Job> jobs(n);
    for (uint64_t i = 0; i < n; ++i) {
      Done& d = done[i];
      d.k = GenerateCase(firstSeed + first + i);
      d.after = std::make_unique<Chip>();
      LoadCase(*d.after, d.k);
      d.stats = RunS51Steps(*d.after, d.k.steps, totals.opcodes);
      d.ranges = XramRanges(d.k, *d.after);
      const DiffCase* prev = i > 0 ? &done[i - 1].k : (session.haveLast ? &session.last : nullptr);
      const auto* prevRanges =
          i > 0 ? &done[i - 1].ranges : (session.haveLast ? &session.lastRanges : nullptr);
      jobs[i].setup = S51Setup(d.k, prev, prevRanges);
      jobs[i].steps = d.k.steps;
      jobs[i].xram = d.ranges;
    }
    std::vector<S51Result> results;
    if (!S51PeerRun(session.peer, jobs, results, error)) return false;
    for (uint64_t i = 0; i < n; ++i) {
      Done& d = done[i];
      ++totals.compared;
      totals.calls += d.stats.calls;
      if (d.stats.calls) ++totals.casesWithCalls;
      std::vector<std::string> diff = Compare(*d.after, results[i], d.ranges);
      if (!diff.empty()) {
        ++totals.differing;
        std::string text = Describe(d.k);
        for (const auto& line : diff) text += "  differs: " + line + "\n";
        report.push_back(text);
      }
    }
    session.last = done[n - 1].k;
    session.lastRanges = done[n - 1].ranges;
    session.haveLast = true;
  }
  return true;
}

}  // namespace chiptest
