#include "tests/support/s51diff.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "chip/chip.h"
#include "chip/opcodes.h"

namespace chiptest {

using namespace chip;

const uint8_t kComparedSfrs[] = {kP0, kSP, kDPL, kDPH, kTCON, kTMOD, kTL0, kTL1, kTH0, kTH1,
                                 kP1, kP2, kIE, kP3, kIP, kT2CON, kRCAP2L, kRCAP2H, kTL2,
                                 kTH2, kPSW, kACC, kB};
const int kComparedSfrCount = int(sizeof kComparedSfrs);

namespace {

constexpr uint8_t kCounters = 0x78;  // the routines' call counts, one byte per source
constexpr uint16_t kBlockSize = 0x800;
constexpr uint16_t kHole = 0xF8;     // each page of a block: a subroutine at F8h-FFh

// An instruction whose operand is an address fixed at layout: a forward target (an
// instruction index) or a subroutine.
enum class Fix { kNone, kRel, kAbs11, kAbs16, kLo, kHi, kDptrAim, kSub11, kSub16 };
struct Insn {
  std::vector<uint8_t> bytes;
  Fix fix = Fix::kNone;
  size_t target = 0;  // instruction index; for kSub16 the subroutine's page
  uint8_t aimA = 0;   // kDptrAim: the A the JMP @A+DPTR adds
  bool noEntry = false;  // inside a fragment: no jump lands here
};

struct Gen {
  std::mt19937_64 rng;
  SeqKind kind;
  Gen(uint64_t seed, SeqKind k) : rng(seed * 0x9E3779B97F4A7C15ull + 12345), kind(k) {}
  unsigned Below(unsigned n) { return unsigned(rng() % n); }
  uint8_t Byte() { return uint8_t(rng()); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  bool Irq() const { return kind == SeqKind::kInterrupts; }

  // A direct address the body may write (and read).
  uint8_t Direct() {
    if (Irq()) {
      static const uint8_t sfrs[] = {kACC, kB, kPSW, kDPL, kP1};
      if (Chance(20)) return sfrs[Below(sizeof sfrs)];
      return uint8_t(Below(kCounters));
    }
    // Not the timers' count registers nor TMOD: a write to a running timer is a known
    // difference (kKnownDifferences in tests/chip/s51diff_test.cpp), kept out of the
    // random bodies and checked in a table of its own; the preamble sets them.
    // Nor PSW: its parity bit is the hardware's (a known difference: s51 keeps a P
    // written to PSW); each sequence runs in the bank its preamble chose by a byte write.
    static const uint8_t sfrs[] = {kACC, kB, kDPL, kRCAP2L, kRCAP2H, kP0, kIP};
    if (Chance(30)) return sfrs[Below(sizeof sfrs)];
    return uint8_t(Below(0x80));
  }
  // A direct address only read: SP, DPH and TMOD too. (A running timer's registers are
  // not read: in which cycle of an instruction the read falls is a known difference.)
  uint8_t Source() {
    if (Chance(8)) return Chance(50) ? uint8_t(kSP) : uint8_t(kDPH);
    if (!Irq() && Chance(5)) return kTMOD;
    return Direct();
  }
  // A bit address. RS0 and RS1 (D3h, D4h) are switched by byte writes only.
  uint8_t Bit(bool written) {
    for (;;) {
      uint8_t b;
      if (Chance(55)) {
        b = uint8_t(Below(0x80));
        if (Irq() && b >= 0x78) continue;  // not bits of the counter bytes (none there)
      } else if (Irq()) {
        static const uint8_t bytes[] = {kACC, kB, kPSW, kP1};
        b = uint8_t(bytes[Below(sizeof bytes)] + Below(8));
      } else {
        // Not TCON and T2CON: their two-cycle writes, and reads of a flag a timer may
        // raise within the reading instruction, are a known difference (in which cycle
        // the access falls); the body switches timers by one-cycle SETB/CLR/CPL (Emit).
        static const uint8_t bytes[] = {kACC, kB, kIP};
        static const uint8_t read[] = {kACC, kB, kPSW, kIP};
        b = written ? uint8_t(bytes[Below(sizeof bytes)] + Below(8))
                    : uint8_t(read[Below(sizeof read)] + Below(8));
      }
      if (written && (b == 0xD3 || b == 0xD4)) continue;
      return b;
    }
  }
};

// Internal RAM through @R0/@R1 (reads too: an interrupt's pushes above SP would make
// what such a read finds depend on where the interrupt landed).
bool IndirectRam(uint8_t op) {
  const uint8_t low = op & 0x0F;
  return (low == 0x06 || low == 0x07) && op != 0xA5;
}

bool WritesIndirectOrStack(uint8_t op) {
  switch (op) {
    case 0x06: case 0x07: case 0x16: case 0x17: case 0x76: case 0x77: case 0x86: case 0x87:
    case 0xA6: case 0xA7: case 0xC6: case 0xC7: case 0xD6: case 0xD7: case 0xF6: case 0xF7:
    case 0xC0: case 0xD0:
      return true;
    default:
      return false;
  }
}

// Appends one random instruction, or a short fragment that keeps a transfer comparable.
// Targets are instruction indices, clamped to the body's end later.
void Emit(Gen& g, std::vector<Insn>& out) {
  auto fwd = [&](size_t extra) { return out.size() + extra + 1 + g.Below(5); };
  if (!g.Irq() && g.Chance(4)) {  // a timer switched by a one-cycle bit write
    static const uint8_t run[] = {0x8C, 0x8E, 0xCA};  // TR0, TR1, TR2
    static const uint8_t ops[] = {0xC2, 0xD2, 0xB2};  // CLR, SETB, CPL
    out.push_back({{ops[g.Below(3)], run[g.Below(3)]}});
    return;
  }
  for (;;) {
    const uint8_t op = g.Byte();
    if (g.Irq() && (WritesIndirectOrStack(op) || IndirectRam(op))) continue;
    Insn in;
    in.bytes.push_back(op);
    const int n = kOpcodes[op].bytes;
    switch (op) {
      case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:
        in.bytes.push_back(0);
        in.fix = Fix::kAbs11;
        in.target = fwd(0);
        break;
      case 0x02:
        in.bytes.insert(in.bytes.end(), {0, 0});
        in.fix = Fix::kAbs16;
        in.target = fwd(0);
        break;
      case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1:
        in.bytes.push_back(0);
        in.fix = Fix::kSub11;
        break;
      case 0x12:
        in.bytes.insert(in.bytes.end(), {0, 0});
        in.fix = Fix::kSub16;
        in.target = g.Below(8);
        break;
      case 0x22: case 0x32: {  // MOV A,#lo / PUSH ACC / MOV A,#hi / PUSH ACC / RET
        const size_t t = fwd(4);
        out.push_back({{0x74, 0}, Fix::kLo, t});
        out.push_back({{0xC0, kACC}, Fix::kNone, 0, 0, true});
        out.push_back({{0x74, 0}, Fix::kHi, t, 0, true});
        out.push_back({{0xC0, kACC}, Fix::kNone, 0, 0, true});
        in.noEntry = true;
        break;
      }
      case 0x73: {  // MOV A,#k / MOV DPTR,#target-k / JMP @A+DPTR
        const uint8_t k = g.Byte();
        const size_t t = fwd(2);
        out.push_back({{0x74, k}});
        Insn d{{0x90, 0, 0}, Fix::kDptrAim, t};
        d.aimA = k;
        d.noEntry = true;
        out.push_back(d);
        in.noEntry = true;
        break;
      }
      case 0x10: case 0x20: case 0x30:
        in.bytes.push_back(g.Bit(op == 0x10));
        in.bytes.push_back(0);
        in.fix = Fix::kRel;
        in.target = fwd(0);
        break;
      case 0x40: case 0x50: case 0x60: case 0x70: case 0x80:
      case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        in.bytes.push_back(0);
        in.fix = Fix::kRel;
        in.target = fwd(0);
        break;
      case 0xB4: case 0xB6: case 0xB7: case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC:
      case 0xBD: case 0xBE: case 0xBF:
        in.bytes.push_back(g.Byte());
        in.bytes.push_back(0);
        in.fix = Fix::kRel;
        in.target = fwd(0);
        break;
      case 0xB5: case 0xD5:
        in.bytes.push_back(op == 0xB5 ? g.Source() : g.Direct());
        in.bytes.push_back(0);
        in.fix = Fix::kRel;
        in.target = fwd(0);
        break;
      case 0x72: case 0x82: case 0xA0: case 0xB0: case 0xA2:
        in.bytes.push_back(g.Bit(false));
        break;
      case 0x92: case 0xB2: case 0xC2: case 0xD2:
        in.bytes.push_back(g.Bit(true));
        break;
      case 0xD0:  // POP what a PUSH just put there
        out.push_back({{0xC0, g.Source()}});
        in.bytes.push_back(g.Direct());
        break;
      case 0x05: case 0x15: case 0x42: case 0x52: case 0x62: case 0xC5: case 0xF5: case 0x86:
      case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E:
      case 0x8F:
        in.bytes.push_back(g.Direct());
        break;
      case 0x43: case 0x53: case 0x63: case 0x75:
        in.bytes.push_back(g.Direct());
        in.bytes.push_back(g.Byte());
        break;
      case 0x85:
        in.bytes.push_back(g.Source());
        in.bytes.push_back(g.Direct());
        break;
      case 0x25: case 0x35: case 0x45: case 0x55: case 0x65: case 0x95: case 0xE5: case 0xC0:
      case 0xA6: case 0xA7: case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD:
      case 0xAE: case 0xAF:
        in.bytes.push_back(g.Source());
        break;
      case 0xE0: case 0xF0:  // MOVX @DPTR: aimed into the external RAM set and compared
        // (a JMP @A+DPTR before may have left DPTR at a code address)
        out.push_back({{0x90, uint8_t(g.Below(2)), g.Byte()}});
        in.noEntry = true;  // a jump lands on the MOV DPTR, never between
        break;
      case 0x90:  // MOV DPTR,#: into the external RAM that is compared
        in.bytes.push_back(0);
        in.bytes.push_back(uint8_t(g.Below(0xF0)));
        break;
      default:
        for (int k = 1; k < n; ++k) in.bytes.push_back(g.Byte());
        break;
    }
    out.push_back(in);
    return;
  }
}

// Writes code at `at` (an offset in the block), jumping over the subroutine at the end
// of each page: an instruction that would reach into it is preceded by SJMP over it.
struct Writer {
  uint8_t* block;
  uint16_t base;
  uint16_t at = 0;
  uint16_t Place(size_t len) {
    const uint16_t page = uint16_t(at & 0xFF00);
    if ((at & 0xFF) + len + 2 > kHole) {
      const uint16_t next = uint16_t(page + 0x100);
      block[at] = 0x80;
      block[at + 1] = uint8_t(next - (at + 2));
      at = next;
    }
    const uint16_t where = at;
    at = uint16_t(at + len);
    return where;
  }
  void Put(const std::vector<uint8_t>& b) {
    const uint16_t where = Place(b.size());
    std::memcpy(block + where, b.data(), b.size());
  }
};

uint16_t SubAddress(uint16_t base, int page) { return uint16_t(base + page * 0x100 + kHole); }

void BuildBlock(uint8_t* code, Sequence& s) {
  Gen g(s.seed, s.kind);
  const uint16_t base = s.start;
  uint8_t* block = code + base;
  // The subroutines: one in each page of the block.
  for (int p = 0; p < 8; ++p) {
    uint8_t* sub = block + p * 0x100 + kHole;
    static const uint8_t subs[4][8] = {{0x04, 0x22}, {0xB3, 0xC5, 0xF0, 0x22},
                                       {0x23, 0x33, 0x22}, {0x22}};
    std::memcpy(sub, subs[p & 3], 8);
  }
  Writer w{block, base};
  auto put = [&](std::initializer_list<uint8_t> b) { w.Put(std::vector<uint8_t>(b)); };
  // Preamble: everything stopped, bank 0.
  put({0x75, kIE, 0x00});
  put({0x75, kTCON, 0x00});
  put({0x75, kT2CON, 0x00});
  put({0x75, kPSW, 0x00});
  // external RAM 0000h-01FFh: a pattern from the seed
  const uint8_t x0 = g.Byte(), xk = uint8_t(g.Byte() | 1);
  for (int page = 0; page < 2; ++page) {
    put({0x75, kP2, uint8_t(page)});
    put({0x78, 0x00});                      // MOV R0,#0
    put({0x74, uint8_t(x0 + page)});        // MOV A,#x0
    const uint16_t loop = w.at;
    put({0xF2});                            // MOVX @R0,A
    put({0x24, xk});                        // ADD A,#xk
    put({0x68});                            // XRL A,R0
    const uint16_t djnz = w.Place(2);       // DJNZ R0,loop (same page: no hole between)
    block[djnz] = 0xD8;
    block[djnz + 1] = uint8_t(loop - (djnz + 2));
  }
  // internal RAM: the upper half through R0, then the lower half by direct address
  uint8_t iram[256];
  for (auto& b : iram) b = g.Byte();
  if (s.kind == SeqKind::kInterrupts)
    for (int k = 0; k < 6; ++k) iram[kCounters + k] = 0;
  put({0x78, 0x80});
  for (int a = 0x80; a < 0x100; ++a) {
    put({0x76, iram[a]});
    put({0x08});
  }
  for (int a = 0; a < 0x80; ++a) put({0x75, uint8_t(a), iram[a]});
  // SFRs, the timers' control last
  const bool irq = s.kind == SeqKind::kInterrupts;
  const uint8_t sp = irq ? uint8_t(0x90 + g.Below(0x40)) : uint8_t(0x30 + g.Below(0xB0));
  put({0x75, kSP, sp});
  put({0x90, uint8_t(g.Below(2)), g.Byte()});
  put({0x75, kB, g.Byte()});
  put({0x75, kP0, g.Byte()});
  put({0x75, kP1, g.Byte()});
  put({0x75, kP3, 0xFF});
  put({0x75, kP2, uint8_t(g.Below(2))});
  uint8_t tmod, tcon, t2con, ie, ip;
  if (irq) {
    // timer 0 in mode 2 or 1, timer 1 in mode 2 or 1 (never 3: it would stop), timer 2
    // auto-reload; periods of at least 48 machine cycles
    const int m0 = g.Chance(50) ? 2 : 1, m1 = g.Chance(50) ? 2 : 1;
    tmod = uint8_t(m0 | m1 << 4);
    auto reload8 = [&] { return uint8_t(256 - 48 - g.Below(160)); };
    const uint8_t th0 = m0 == 2 ? reload8() : 0xFF, th1 = m1 == 2 ? reload8() : 0xFF;
    put({0x75, kTMOD, tmod});
    put({0x75, kTH0, th0});
    put({0x75, kTL0, g.Byte()});
    put({0x75, kTH1, th1});
    put({0x75, kTL1, g.Byte()});
    const unsigned p2 = 64 + g.Below(400);
    put({0x75, kRCAP2H, uint8_t((0x10000 - p2) >> 8)});
    put({0x75, kRCAP2L, uint8_t(0x10000 - p2)});
    put({0x75, kTH2, 0xFF});
    put({0x75, kTL2, g.Byte()});
    tcon = uint8_t((g.Chance(80) ? kTR0 : 0) | (g.Chance(80) ? kTR1 : 0));
    t2con = g.Chance(70) ? kTR2 : 0;
    ie = uint8_t(kEA | (g.Chance(85) ? kET0 : 0) | (g.Chance(85) ? kET1 : 0) |
                 (g.Chance(70) ? kET2 : 0));
    ip = uint8_t(g.Byte() & (kET0 | kET1 | kET2));  // IP has IE's bit places
  } else {
    tmod = g.Byte();
    // Timer 0's mode 3 lends TR1 and TF1 to TH0, which s51 does not do (a known
    // difference, tested apart): its effects would reach every read of TCON.
    if ((tmod & 0x03) == 0x03) tmod = uint8_t(tmod & ~0x01);
    put({0x75, kTMOD, tmod});
    put({0x75, kTH0, g.Byte()});
    put({0x75, kTL0, g.Byte()});
    put({0x75, kTH1, g.Byte()});
    put({0x75, kTL1, g.Byte()});
    put({0x75, kRCAP2H, g.Byte()});
    put({0x75, kRCAP2L, g.Byte()});
    put({0x75, kTH2, g.Byte()});
    put({0x75, kTL2, g.Byte()});
    tcon = uint8_t(g.Byte() & (kTR0 | kTR1 | kTF0 | kTF1));
    t2con = uint8_t(g.Byte() & (kTR2 | kCPRL2 | kTF2));
    ie = 0;
    ip = uint8_t(g.Byte() & 0x3F);
  }
  put({0x75, kIP, ip});
  const uint8_t acc = g.Byte();
  put({0x74, acc});                                 // A
  // flags and bank by a byte write, P as the hardware has it for that A (s51 would
  // keep a P written otherwise until A changes: a known difference)
  put({0x75, kPSW, uint8_t((g.Byte() & ~kPF) | (__builtin_parity(acc) ? kPF : 0))});
  put({0x75, kIE, ie});
  // The timers start by one-cycle bit writes, at which both count alike; a two-cycle
  // write of TCON or T2CON is one of the known differences (kept out, tested apart).
  put({0x75, kT2CON, uint8_t(t2con & ~kTR2)});
  put({0x75, kTCON, uint8_t(tcon & ~(kTR0 | kTR1))});
  if (t2con & kTR2) put({0xD2, 0xCA});  // SETB TR2
  if (tcon & kTR0) put({0xD2, 0x8C});   // SETB TR0
  if (tcon & kTR1) put({0xD2, 0x8E});   // SETB TR1

  // The body.
  std::vector<Insn> body;
  const size_t length = irq ? 60 + g.Below(200) : 4 + g.Below(40);
  while (body.size() < length) Emit(g, body);
  const size_t endIndex = body.size();
  for (int k = 0; k < s.pad; ++k) body.push_back({{0x00}});
  if (irq) body.push_back({{0xC2, 0xAF}});  // CLR EA
  body.push_back({{0x80, 0xFE}});           // SJMP $
  std::vector<uint16_t> addr(body.size() + 1);
  for (size_t i = 0; i < body.size(); ++i) {
    addr[i] = w.Place(body[i].bytes.size());
    std::memcpy(block + addr[i], body[i].bytes.data(), body[i].bytes.size());
  }
  auto abs = [&](size_t t) {
    while (t < endIndex && body[t].noEntry) ++t;
    return uint16_t(base + addr[t < endIndex ? t : endIndex]);
  };
  for (size_t i = 0; i < body.size(); ++i) {
    const Insn& in = body[i];
    uint8_t* b = block + addr[i];
    const uint16_t next = uint16_t(base + addr[i] + in.bytes.size());
    switch (in.fix) {
      case Fix::kNone: break;
      case Fix::kRel: b[in.bytes.size() - 1] = uint8_t(abs(in.target) - next); break;
      case Fix::kAbs11:
        b[0] = uint8_t((b[0] & 0x1F) | ((abs(in.target) >> 3) & 0xE0));
        b[1] = uint8_t(abs(in.target));
        break;
      case Fix::kAbs16: b[1] = uint8_t(abs(in.target) >> 8); b[2] = uint8_t(abs(in.target)); break;
      case Fix::kLo: b[1] = uint8_t(abs(in.target)); break;
      case Fix::kHi: b[1] = uint8_t(abs(in.target) >> 8); break;
      case Fix::kDptrAim: {
        const uint16_t d = uint16_t(abs(in.target) - in.aimA);
        b[1] = uint8_t(d >> 8);
        b[2] = uint8_t(d);
        break;
      }
      case Fix::kSub11: {
        const int page = b[0] >> 5;
        b[1] = uint8_t(SubAddress(base, page));
        break;
      }
      case Fix::kSub16: {
        const uint16_t a = SubAddress(base, int(in.target));
        b[1] = uint8_t(a >> 8);
        b[2] = uint8_t(a);
        break;
      }
    }
  }
  s.end = uint16_t(base + addr[body.size() - 1]);
  s.clrEa = irq ? uint16_t(base + addr[body.size() - 2]) : 0;
  s.maxCycles = 200000;
}


// The routines at the vectors: count the call in RAM, with flags and A saved.
void PutHandlers(uint8_t* code) {
  for (int src = 0; src < kSources; ++src) {
    const uint16_t h = uint16_t(0x0100 + src * 0x20);
    uint8_t* v = code + kVector[src];
    v[0] = 0x02;
    v[1] = uint8_t(h >> 8);
    v[2] = uint8_t(h);
    const uint8_t counter = uint8_t(kCounters + src);
    std::vector<uint8_t> r = {0xC0, kPSW, 0xC0, kACC, 0xE5, counter, 0x24, 0x01, 0xF5, counter};
    if (src == kSrcTimer2) r.insert(r.end(), {0xC2, 0xCF, 0xC2, 0xCE});  // CLR TF2, CLR EXF2
    r.insert(r.end(), {0xD0, kACC, 0xD0, kPSW, 0x32});
    std::memcpy(code + h, r.data(), r.size());
  }
}

bool Settled(const Chip& c, uint64_t clrEaStart) {
  for (Source s : {kSrcTimer0, kSrcTimer1, kSrcTimer2}) {
    const uint64_t rose = c.armedAt[s] ? c.armedAt[s] - 1 : 0;
    if (c.armedAt[s] && rose + 24 >= clrEaStart && rose <= clrEaStart + 1) return false;
  }
  return true;
}

// Runs the block on the core; `settled` (interrupt kind): no request rose near CLR EA.
Observed Run(const std::vector<uint8_t>& code, const Sequence& s, bool* settled) {
  auto c = std::make_unique<Chip>();
  PowerOn(*c);
  std::memcpy(c->code, code.data(), 65536);
  c->pc = s.start;
  if (settled) *settled = true;
  while ((c->pc != s.end || c->vectorTo >= 0) && c->cycles < s.maxCycles) {
    if (settled && s.clrEa && c->pc == s.clrEa && c->vectorTo < 0) {
      const uint64_t t = c->cycles;
      if (!Settled(*c, t)) *settled = false;
      Step(*c);
      if (!Settled(*c, t)) *settled = false;
      continue;
    }
    Step(*c);
  }
  Observed o;
  o.ok = c->pc == s.end;
  o.pc = c->pc;
  o.cycles = c->cycles;
  std::memcpy(o.iram, c->iram, 256);
  std::memcpy(o.sfr, c->sfr, 128);
  std::memcpy(o.xram, c->xram, sizeof o.xram);
  return o;
}

std::string Hex(unsigned v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string IntelHex(const std::vector<uint8_t>& code) {
  std::string out;
  for (size_t a = 0; a < code.size(); a += 32) {
    const size_t n = std::min<size_t>(32, code.size() - a);
    unsigned sum = unsigned(n) + unsigned(a >> 8) + unsigned(a & 0xFF);
    out += ":" + Hex(unsigned(n), 2) + Hex(unsigned(a), 4) + "00";
    for (size_t i = 0; i < n; ++i) {
      out += Hex(code[a + i], 2);
      sum += code[a + i];
    }
    out += Hex((256 - sum % 256) % 256, 2) + "\n";
  }
  return out + ":00000001FF\n";
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// One row of a dump: "0x00   01 02 ... ascii" or, for a named SFR,
// "0xd0 PSW:   0b00000000 0x00 '.'   0". Calls put(address, value) per byte.
template <typename Put>
bool ParseRow(const std::string& line, Put put) {
  if (line.size() < 4 || line[0] != '0' || line[1] != 'x') return false;
  size_t i = 2;
  unsigned addr = 0;
  while (i < line.size() && HexDigit(line[i]) >= 0) addr = addr * 16 + unsigned(HexDigit(line[i++]));
  while (i < line.size() && line[i] == ' ') ++i;
  size_t word = line.find(' ', i);
  if (word != std::string::npos && word > i && line[word - 1] == ':') {  // named SFR
    size_t v = line.find(" 0x", word);
    if (v == std::string::npos || v + 5 > line.size()) return false;
    put(addr, unsigned(HexDigit(line[v + 3]) * 16 + HexDigit(line[v + 4])));
    return true;
  }
  for (unsigned n = 0; n < 64; ++n) {
    if (i + 2 > line.size()) break;
    const int h = HexDigit(line[i]), l = HexDigit(line[i + 1]);
    if (h < 0 || l < 0 || (i + 2 < line.size() && line[i + 2] != ' ')) break;
    put(addr + n, unsigned(h * 16 + l));
    i += 3;
    if (i < line.size() && line[i] == ' ') break;  // the padding before the text column
  }
  return true;
}

}  // namespace

bool HaveS51() { return std::system("command -v s51 >/dev/null 2>&1") == 0; }

Image MakeImage(uint64_t seed0, int count, int interruptShare) {
  Image im;
  im.code.resize(65536);
  for (size_t a = 0; a < im.code.size(); ++a) im.code[a] = uint8_t(a * 0x9D + (a >> 8) + 0x11);
  PutHandlers(im.code.data());
  for (int k = 0; k < count && k < kBlocks; ++k) {
    Sequence s;
    s.seed = seed0 + uint64_t(k);
    s.start = uint16_t((k + 1) * kBlockSize);
    std::mt19937_64 pick(s.seed);
    s.kind = int(pick() % 100) < interruptShare ? SeqKind::kInterrupts : SeqKind::kPlain;
    for (int attempt = 0; attempt < 20; ++attempt) {
      for (uint32_t a = s.start; a < uint32_t(s.start) + kBlockSize; ++a)
        im.code[a] = uint8_t(a * 0x9D + (a >> 8) + 0x11);
      BuildBlock(im.code.data(), s);
      if (s.kind == SeqKind::kPlain) break;
      bool settled = false;
      Run(im.code, s, &settled);
      if (settled) break;
      s.pad += 3;
    }
    im.seqs.push_back(s);
  }
  return im;
}

Observed RunCore(const Image& image, const Sequence& s) { return Run(image.code, s, nullptr); }

std::vector<Observed> RunS51(const Image& image, int timeoutMs, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/s51diff-XXXXXX";
  if (!mkdtemp(dir.data())) {
    error = "cannot make a folder for s51's input";
    return {};
  }
  {
    std::ofstream hex(dir + "/image.ihx");
    hex << IntelHex(image.code);
    std::ofstream cmd(dir + "/run.cmd");
    cmd << "file \"" << dir << "/image.ihx\"\n";
    for (const Sequence& s : image.seqs) {
      cmd << "pc 0x" << Hex(s.start, 4) << "\ntbreak 0x" << Hex(s.end, 4) << "\nrun\n"
          << "dump iram 0 0xff 64\ndump sfr 0x80 0xff 64\ndump xram 0 0x1ff 64\n";
    }
    cmd << "quit\n";
  }
  int fds[2];
  if (pipe(fds) != 0) {
    error = "pipe failed";
    return {};
  }
  const std::string cmdFile = dir + "/run.cmd";
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    execlp("s51", "s51", "-t", "8052", "-X", "11059200", "-b", "-C", cmdFile.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut) {  // the input is kept for a look
    error = "s51 took longer than " + std::to_string(timeoutMs) + " ms; its input is in " + dir;
    return {};
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "s51 failed (is sdcc-ucsim installed?)";
    return {};
  }

  // The output: each command echoed on a line of its own, then what it printed.
  std::vector<Observed> out(image.seqs.size());
  std::istringstream in(text);
  std::string line;
  int seq = -1;
  enum { kNone, kRun, kIram, kSfr, kXram } section = kNone;
  while (std::getline(in, line)) {
    if (line.rfind("pc 0x", 0) == 0) {
      ++seq;
      section = kNone;
      continue;
    }
    if (seq < 0 || seq >= int(out.size())) continue;
    Observed& o = out[size_t(seq)];
    if (line == "run") { section = kRun; continue; }
    if (line.rfind("dump iram", 0) == 0) { section = kIram; continue; }
    if (line.rfind("dump sfr", 0) == 0) { section = kSfr; continue; }
    if (line.rfind("dump xram", 0) == 0) { section = kXram; continue; }
    if (line.rfind("tbreak", 0) == 0 || line == "quit") { section = kNone; continue; }
    switch (section) {
      case kRun: {
        unsigned long long ticks = 0;
        unsigned pc = 0;
        if (std::sscanf(line.c_str(), "Stop at 0x%x:", &pc) == 1) o.pc = uint16_t(pc);
        if (std::sscanf(line.c_str(), "Simulated %llu ticks", &ticks) == 1) {
          o.cycles = ticks / 12;
          o.ok = true;
        }
        break;
      }
      case kIram:
        ParseRow(line, [&](unsigned a, unsigned v) { if (a < 256) o.iram[a] = uint8_t(v); });
        break;
      case kSfr:
        ParseRow(line, [&](unsigned a, unsigned v) {
          if (a >= 0x80 && a < 0x100) o.sfr[a - 0x80] = uint8_t(v);
        });
        break;
      case kXram:
        ParseRow(line, [&](unsigned a, unsigned v) { if (a < 0x200) o.xram[a] = uint8_t(v); });
        break;
      case kNone: break;
    }
  }
  return out;
}

std::vector<std::string> Compare(const Sequence& s, const Observed& core, const Observed& ref) {
  std::vector<std::string> d;
  if (!core.ok) d.push_back("the core did not reach the end");
  if (!ref.ok) d.push_back("s51 did not reach the end");
  if (core.pc != ref.pc) d.push_back("PC " + Hex(core.pc, 4) + " s51 " + Hex(ref.pc, 4));
  if (s.kind == SeqKind::kPlain && core.cycles != ref.cycles)
    d.push_back("cycles " + std::to_string(core.cycles) + " s51 " + std::to_string(ref.cycles));
  const uint8_t sp = core.sfr[kSP - 0x80];
  for (int a = 0; a < 256; ++a) {
    // The interrupt kind: the bytes the routines pushed above SP last (return
    // addresses, PSW, A) tell where an interrupt landed, which the two place differently.
    if (s.kind == SeqKind::kInterrupts && uint8_t(a - sp - 1) < 12) continue;
    if (core.iram[a] != ref.iram[a])
      d.push_back("iram[" + Hex(unsigned(a), 2) + "] " + Hex(core.iram[a], 2) + " s51 " +
                  Hex(ref.iram[a], 2));
  }
  // In mode 0 the upper three bits of TL0 and TL1 are no part of the timer: the
  // published description leaves them undefined ("ignore them"); s51 counts into them,
  // the core leaves them. The body never changes TMOD, so a timer in mode 0 at the end
  // was in mode 0 all along and only those three bits can differ.
  const uint8_t tmod = core.sfr[kTMOD - 0x80];
  // With timer 0 in mode 3 the chip runs timer 1 without TR1 (TR1 belongs to TH0 then;
  // only timer 1's own mode 3 stops it); s51 keeps it stopped: timer 1 is not compared.
  // Where an interrupt is served differs by a few cycles (see the table of known
  // differences), which moves the timers and the cycle count; the interrupt kind
  // compares what the routines did instead.
  const bool irq = s.kind == SeqKind::kInterrupts;
  auto mask = [&](uint8_t a) -> uint8_t {
    const bool timerReg = a == kTL0 || a == kTH0 || a == kTL1 || a == kTH1 || a == kTL2 ||
                          a == kTH2 || a == kTCON || a == kT2CON;
    if (irq && timerReg) return 0;
    if ((a == kTL1 || a == kTH1) && (tmod & 0x03) == 3) return 0;
    if (a == kTCON && (tmod & 0x03) == 3) return uint8_t(~kTF1);  // TF1 is TH0's then
    if (a == kTL0 && (tmod & 0x03) == 0) return 0x1F;
    if (a == kTL1 && (tmod & 0x30) == 0) return 0x1F;
    return 0xFF;
  };
  for (int k = 0; k < kComparedSfrCount; ++k) {
    const uint8_t a = kComparedSfrs[k];
    if ((core.sfr[a - 0x80] & mask(a)) != (ref.sfr[a - 0x80] & mask(a)))
      d.push_back("sfr " + Hex(a, 2) + " " + Hex(core.sfr[a - 0x80], 2) + " s51 " +
                  Hex(ref.sfr[a - 0x80], 2));
  }
  for (int a = 0; a < 0x200; ++a)
    if (core.xram[a] != ref.xram[a])
      d.push_back("xram[" + Hex(unsigned(a), 4) + "] " + Hex(core.xram[a], 2) + " s51 " +
                  Hex(ref.xram[a], 2));
  return d;
}

}  // namespace chiptest
