// The CPU: fetch, the one switch over the opcodes, the SFR side effects, reset and
// the pins. The peripherals are in timers.cpp, serialport.cpp and interrupts.cpp.
#include <cstring>

#include "chip/chip.h"
#include "chip/internal.h"
#include "chip/opcodes.h"

namespace chip {

using detail::S;

namespace {

struct ParityTable {
  uint8_t odd[256];
  constexpr ParityTable() : odd() {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      for (int b = 0; b < 8; ++b) n += (i >> b) & 1;
      odd[i] = uint8_t(n & 1);
    }
  }
};
constexpr ParityTable kParity;

int PortIndex(uint8_t address) {
  switch (address) {
    case kP0: return 0;
    case kP1: return 1;
    case kP2: return 2;
    case kP3: return 3;
    default: return -1;
  }
}

// The alternate output functions of port 3: TXD and, in serial mode 0, RXD.
uint8_t Port3Function(const Chip& c) {
  uint8_t f = 0xFF;
  if (!c.serial.txLevel) f &= uint8_t(~kTXD);
  if (!(c.serial.m0Level & 1)) f &= uint8_t(~kRXD);
  return f;
}

// A read-modify-write instruction reads a port's latch, every other read its pins.
inline uint8_t ReadLatch(Chip& c, uint8_t a) {
  if (a < 0x80) return c.iram[a];
  if (PortIndex(a) >= 0) return S(c, a);
  return ReadDirect(c, a);
}

inline uint8_t Direct(Chip& c, uint8_t a) { return a < 0x80 ? c.iram[a] : ReadDirect(c, a); }
inline void SetDirect(Chip& c, uint8_t a, uint8_t v) {
  if (a < 0x80)
    c.iram[a] = v;
  else
    WriteDirect(c, a, v);
}

// Bit addresses: 00h-7Fh are the bits of RAM 20h-2Fh, 80h-FFh those of the SFRs whose
// address ends in 0 or 8.
inline uint8_t BitByte(uint8_t bit) { return bit < 0x80 ? uint8_t(0x20 + (bit >> 3)) : uint8_t(bit & 0xF8); }
inline bool ReadBit(Chip& c, uint8_t bit) { return (Direct(c, BitByte(bit)) >> (bit & 7)) & 1; }
// CLR, SETB, CPL, MOV bit,C and JBC read the latch and write the byte back.
inline void WriteBit(Chip& c, uint8_t bit, bool v) {
  uint8_t a = BitByte(bit);
  uint8_t m = uint8_t(1u << (bit & 7));
  uint8_t old = ReadLatch(c, a);
  SetDirect(c, a, v ? uint8_t(old | m) : uint8_t(old & ~m));
}
inline bool ReadBitLatch(Chip& c, uint8_t bit) { return (ReadLatch(c, BitByte(bit)) >> (bit & 7)) & 1; }

inline void Push(Chip& c, uint8_t v) {
  uint8_t& sp = S(c, kSP);
  ++sp;
  c.iram[sp] = v;
}
inline uint8_t Pop(Chip& c) {
  uint8_t& sp = S(c, kSP);
  uint8_t v = c.iram[sp];
  --sp;
  return v;
}

inline uint16_t Dptr(Chip& c) { return uint16_t(S(c, kDPH) << 8 | S(c, kDPL)); }

inline void SetCarry(Chip& c, bool cy) {
  uint8_t& psw = S(c, kPSW);
  psw = cy ? uint8_t(psw | kCY) : uint8_t(psw & ~kCY);
}
inline bool Carry(Chip& c) { return S(c, kPSW) & kCY; }

void Add(Chip& c, uint8_t v, bool withCarry) {
  uint8_t& a = S(c, kACC);
  unsigned cin = withCarry && Carry(c) ? 1 : 0;
  unsigned sum = unsigned(a) + v + cin;
  bool ac = ((a & 0x0F) + (v & 0x0F) + cin) > 0x0F;
  bool c6 = ((a & 0x7F) + (v & 0x7F) + cin) > 0x7F;
  bool cy = sum > 0xFF;
  uint8_t& psw = S(c, kPSW);
  psw = uint8_t((psw & ~(kCY | kAC | kOV)) | (cy ? kCY : 0) | (ac ? kAC : 0) | (cy != c6 ? kOV : 0));
  a = uint8_t(sum);
}

void Subb(Chip& c, uint8_t v) {
  uint8_t& a = S(c, kACC);
  int bin = Carry(c) ? 1 : 0;
  int diff = int(a) - v - bin;
  bool ac = (int(a & 0x0F) - (v & 0x0F) - bin) < 0;
  bool b6 = (int(a & 0x7F) - (v & 0x7F) - bin) < 0;
  bool cy = diff < 0;
  uint8_t& psw = S(c, kPSW);
  psw = uint8_t((psw & ~(kCY | kAC | kOV)) | (cy ? kCY : 0) | (ac ? kAC : 0) | (cy != b6 ? kOV : 0));
  a = uint8_t(diff);
}

void DecimalAdjust(Chip& c) {
  uint8_t& psw = S(c, kPSW);
  unsigned a = S(c, kACC);
  bool cy = psw & kCY;
  if ((a & 0x0F) > 9 || (psw & kAC)) {
    a += 6;
    if (a > 0xFF) cy = true;
    a &= 0xFF;
  }
  if ((a & 0xF0) > 0x90 || cy) {
    a += 0x60;
    if (a > 0xFF) cy = true;
    a &= 0xFF;
  }
  S(c, kACC) = uint8_t(a);
  SetCarry(c, cy);
}

inline uint16_t Rel(uint16_t pc, uint8_t rel) { return uint16_t(pc + int8_t(rel)); }

// MOVX: external data memory; the shared range is code memory as well.
inline uint8_t ReadXram(const Chip& c, uint16_t address) {
  return address < c.xramSize ? c.xram[address] : uint8_t(0xFF);
}
inline void WriteXram(Chip& c, uint16_t address, uint8_t v) {
  if (address < c.xramSize) c.xram[address] = v;
  if (address >= c.sharedFrom && address < c.sharedTo) c.code[address] = v;
}

void Execute(Chip& c, uint8_t op) {
  const uint8_t* code = c.code;
  uint16_t pc = c.pc;
  const uint8_t b1 = code[uint16_t(pc + 1)];
  const uint8_t b2 = code[uint16_t(pc + 2)];
  pc = uint16_t(pc + kOpcodes[op].bytes);
  uint8_t& a = S(c, kACC);
  const int bank = S(c, kPSW) & 0x18;
  uint8_t* r = c.iram + bank;

  switch (op) {
    case 0x00: case 0xA5: break;  // NOP; A5h has no instruction and does nothing
    case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:
      pc = uint16_t((pc & 0xF800) | ((op & 0xE0) << 3) | b1);
      break;
    case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1:
      Push(c, uint8_t(pc));
      Push(c, uint8_t(pc >> 8));
      pc = uint16_t((pc & 0xF800) | ((op & 0xE0) << 3) | b1);
      break;
    case 0x02: pc = uint16_t(b1 << 8 | b2); break;
    case 0x12:
      Push(c, uint8_t(pc));
      Push(c, uint8_t(pc >> 8));
      pc = uint16_t(b1 << 8 | b2);
      break;
    case 0x22: case 0x32: {
      uint8_t hi = Pop(c);
      uint8_t lo = Pop(c);
      pc = uint16_t(hi << 8 | lo);
      if (op == 0x32) {
        detail::InterruptReturn(c);
        c.holdOff = true;
      }
      break;
    }
    case 0x03: a = uint8_t(a >> 1 | a << 7); break;
    case 0x13: { bool cy = a & 1; a = uint8_t(a >> 1 | (Carry(c) ? 0x80 : 0)); SetCarry(c, cy); break; }
    case 0x23: a = uint8_t(a << 1 | a >> 7); break;
    case 0x33: { bool cy = a & 0x80; a = uint8_t(a << 1 | (Carry(c) ? 1 : 0)); SetCarry(c, cy); break; }
    case 0x04: ++a; break;
    case 0x05: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) + 1)); break;
    case 0x06: case 0x07: ++c.iram[r[op & 1]]; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
      ++r[op & 7];
      break;
    case 0x14: --a; break;
    case 0x15: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) - 1)); break;
    case 0x16: case 0x17: --c.iram[r[op & 1]]; break;
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
      --r[op & 7];
      break;
    case 0x10:
      if (ReadBitLatch(c, b1)) {
        WriteBit(c, b1, false);
        pc = Rel(pc, b2);
      }
      break;
    case 0x20: if (ReadBit(c, b1)) pc = Rel(pc, b2); break;
    case 0x30: if (!ReadBit(c, b1)) pc = Rel(pc, b2); break;
    case 0x40: if (Carry(c)) pc = Rel(pc, b1); break;
    case 0x50: if (!Carry(c)) pc = Rel(pc, b1); break;
    case 0x60: if (a == 0) pc = Rel(pc, b1); break;
    case 0x70: if (a != 0) pc = Rel(pc, b1); break;
    case 0x80: pc = Rel(pc, b1); break;
    case 0x73: pc = uint16_t(a + Dptr(c)); break;

    // ADD, ADDC, SUBB, ORL, ANL, XRL with A: the source by the low nibble
    case 0x24: Add(c, b1, false); break;
    case 0x25: Add(c, Direct(c, b1), false); break;
    case 0x26: case 0x27: Add(c, c.iram[r[op & 1]], false); break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
      Add(c, r[op & 7], false);
      break;
    case 0x34: Add(c, b1, true); break;
    case 0x35: Add(c, Direct(c, b1), true); break;
    case 0x36: case 0x37: Add(c, c.iram[r[op & 1]], true); break;
    case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F:
      Add(c, r[op & 7], true);
      break;
    case 0x94: Subb(c, b1); break;
    case 0x95: Subb(c, Direct(c, b1)); break;
    case 0x96: case 0x97: Subb(c, c.iram[r[op & 1]]); break;
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F:
      Subb(c, r[op & 7]);
      break;
    case 0x42: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) | a)); break;
    case 0x43: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) | b2)); break;
    case 0x44: a |= b1; break;
    case 0x45: a |= Direct(c, b1); break;
    case 0x46: case 0x47: a |= c.iram[r[op & 1]]; break;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
      a |= r[op & 7];
      break;
    case 0x52: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) & a)); break;
    case 0x53: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) & b2)); break;
    case 0x54: a &= b1; break;
    case 0x55: a &= Direct(c, b1); break;
    case 0x56: case 0x57: a &= c.iram[r[op & 1]]; break;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
      a &= r[op & 7];
      break;
    case 0x62: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) ^ a)); break;
    case 0x63: SetDirect(c, b1, uint8_t(ReadLatch(c, b1) ^ b2)); break;
    case 0x64: a ^= b1; break;
    case 0x65: a ^= Direct(c, b1); break;
    case 0x66: case 0x67: a ^= c.iram[r[op & 1]]; break;
    case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      a ^= r[op & 7];
      break;

    // carry and bits
    case 0x72: SetCarry(c, Carry(c) || ReadBit(c, b1)); break;
    case 0x82: SetCarry(c, Carry(c) && ReadBit(c, b1)); break;
    case 0xA0: SetCarry(c, Carry(c) || !ReadBit(c, b1)); break;
    case 0xB0: SetCarry(c, Carry(c) && !ReadBit(c, b1)); break;
    case 0x92: WriteBit(c, b1, Carry(c)); break;
    case 0xA2: SetCarry(c, ReadBit(c, b1)); break;
    case 0xB2: WriteBit(c, b1, !ReadBitLatch(c, b1)); break;
    case 0xB3: SetCarry(c, !Carry(c)); break;
    case 0xC2: WriteBit(c, b1, false); break;
    case 0xC3: SetCarry(c, false); break;
    case 0xD2: WriteBit(c, b1, true); break;
    case 0xD3: SetCarry(c, true); break;

    // moves
    case 0x74: a = b1; break;
    case 0x75: SetDirect(c, b1, b2); break;
    case 0x76: case 0x77: c.iram[r[op & 1]] = b1; break;
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
      r[op & 7] = b1;
      break;
    case 0x85: SetDirect(c, b2, Direct(c, b1)); break;  // source first, then destination
    case 0x86: case 0x87: SetDirect(c, b1, c.iram[r[op & 1]]); break;
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
      SetDirect(c, b1, r[op & 7]);
      break;
    case 0x90: S(c, kDPH) = b1; S(c, kDPL) = b2; break;
    case 0xA6: case 0xA7: c.iram[r[op & 1]] = Direct(c, b1); break;
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
      r[op & 7] = Direct(c, b1);
      break;
    case 0xE5: a = Direct(c, b1); break;
    case 0xE6: case 0xE7: a = c.iram[r[op & 1]]; break;
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:
      a = r[op & 7];
      break;
    case 0xF5: SetDirect(c, b1, a); break;
    case 0xF6: case 0xF7: c.iram[r[op & 1]] = a; break;
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF:
      r[op & 7] = a;
      break;
    case 0xE4: a = 0; break;
    case 0xF4: a = uint8_t(~a); break;
    case 0xC4: a = uint8_t(a << 4 | a >> 4); break;
    case 0xC5: { uint8_t v = Direct(c, b1); SetDirect(c, b1, a); a = v; break; }
    case 0xC6: case 0xC7: { uint8_t& m = c.iram[r[op & 1]]; uint8_t v = m; m = a; a = v; break; }
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: {
      uint8_t v = r[op & 7];
      r[op & 7] = a;
      a = v;
      break;
    }
    case 0xD6: case 0xD7: {
      uint8_t& m = c.iram[r[op & 1]];
      uint8_t v = m;
      m = uint8_t((m & 0xF0) | (a & 0x0F));
      a = uint8_t((a & 0xF0) | (v & 0x0F));
      break;
    }
    case 0xC0: {  // SP goes up first, then the byte is read: PUSH SP pushes the new SP
      uint8_t& sp = S(c, kSP);
      ++sp;
      c.iram[sp] = Direct(c, b1);
      break;
    }
    case 0xD0: SetDirect(c, b1, Pop(c)); break;

    // code and external memory
    case 0x83: a = code[uint16_t(pc + a)]; break;
    case 0x93: a = code[uint16_t(Dptr(c) + a)]; break;
    case 0xE0: a = ReadXram(c, Dptr(c)); break;
    case 0xE2: case 0xE3: a = ReadXram(c, uint16_t(S(c, kP2) << 8 | r[op & 1])); break;
    case 0xF0: WriteXram(c, Dptr(c), a); break;
    case 0xF2: case 0xF3: WriteXram(c, uint16_t(S(c, kP2) << 8 | r[op & 1]), a); break;
    case 0xA3: {
      uint16_t d = uint16_t(Dptr(c) + 1);
      S(c, kDPH) = uint8_t(d >> 8);
      S(c, kDPL) = uint8_t(d);
      break;
    }

    // arithmetic
    case 0xA4: {
      unsigned p = unsigned(a) * S(c, kB);
      a = uint8_t(p);
      S(c, kB) = uint8_t(p >> 8);
      uint8_t& psw = S(c, kPSW);
      psw = uint8_t((psw & ~(kCY | kOV)) | (p > 0xFF ? kOV : 0));
      break;
    }
    case 0x84: {
      uint8_t& psw = S(c, kPSW);
      uint8_t b = S(c, kB);
      if (b == 0) {  // A and B are undefined; the flags say so
        psw = uint8_t((psw & ~kCY) | kOV);
      } else {
        uint8_t q = uint8_t(a / b), m = uint8_t(a % b);
        a = q;
        S(c, kB) = m;
        psw = uint8_t(psw & ~(kCY | kOV));
      }
      break;
    }
    case 0xD4: DecimalAdjust(c); break;

    // compare and loop
    case 0xB4: case 0xB5: {
      uint8_t v = op == 0xB4 ? b1 : Direct(c, b1);
      SetCarry(c, a < v);
      if (a != v) pc = Rel(pc, b2);
      break;
    }
    case 0xB6: case 0xB7: {
      uint8_t m = c.iram[r[op & 1]];
      SetCarry(c, m < b1);
      if (m != b1) pc = Rel(pc, b2);
      break;
    }
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: {
      uint8_t m = r[op & 7];
      SetCarry(c, m < b1);
      if (m != b1) pc = Rel(pc, b2);
      break;
    }
    case 0xD5: {
      uint8_t v = uint8_t(ReadLatch(c, b1) - 1);
      SetDirect(c, b1, v);
      if (v != 0) pc = Rel(pc, b2);
      break;
    }
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
      if (--r[op & 7] != 0) pc = Rel(pc, b1);
      break;
  }
  c.pc = pc;
}

void ResetSfrs(Chip& c) {
  std::memset(c.sfr, 0, sizeof c.sfr);
  S(c, kP0) = S(c, kP1) = S(c, kP2) = S(c, kP3) = 0xFF;
  S(c, kSP) = 0x07;
  c.pc = 0;
  c.idle = c.powerDown = false;
  c.inService = 0;
  c.holdOff = false;
  c.vectorTo = -1;
  std::memset(c.armedAt, 0, sizeof c.armedAt);
  c.timerWritten = 0;
  c.t0Edges = c.t1Edges = c.t2Edges = 0;
  detail::SerialReset(c);
  c.latchShown3 = 0;  // so that port 3's reset levels are told, whatever they were
  for (int p = 0; p < 4; ++p) detail::UpdateOutputs(c, p, c.cycles);
  c.sampledP3 = PinLevels(c, 3);
  c.sampledP1 = PinLevels(c, 1);
}

}  // namespace

namespace detail {

void PushEvent(Chip& c, uint64_t cycle, int port, uint8_t pins) {
  if (c.eventHead - c.eventTail >= kPinEvents) {
    ++c.eventTail;
    ++c.eventsLost;
  }
  PinEvent& e = c.events[c.eventHead % kPinEvents];
  e.cycle = cycle;
  e.port = uint8_t(port);
  e.pins = pins;
  e.latch = c.sfr[port * 0x10];
  ++c.eventHead;
}

void UpdateOutputs(Chip& c, int port, uint64_t cycle) {
  uint8_t v = c.sfr[(0x80 + port * 0x10) - 0x80];
  if (port == 3) v &= Port3Function(c);
  if (v == c.out[port]) {
    // the latch may have changed where the serial port drives the pin
    if (port == 3 && c.latchShown3 != c.sfr[0x30]) {
      c.latchShown3 = c.sfr[0x30];
      PushEvent(c, cycle, port, v);
    }
    return;
  }
  c.out[port] = v;
  if (port == 3) c.latchShown3 = c.sfr[0x30];
  PushEvent(c, cycle, port, v);
}

}  // namespace detail

uint8_t ReadDirect(Chip& c, uint8_t a) {
  if (a < 0x80) return c.iram[a];
  switch (a) {
    case kP0: return PinLevels(c, 0);
    case kP1: return PinLevels(c, 1);
    case kP2: return PinLevels(c, 2);
    case kP3: return PinLevels(c, 3);
    case kSBUF: return c.serial.sbufIn;
    default: return S(c, a);
  }
}

void WriteDirect(Chip& c, uint8_t a, uint8_t v) {
  if (a < 0x80) {
    c.iram[a] = v;
    return;
  }
  // Writes land in the last cycle of the instruction.
  const uint64_t at = c.stepEnd > c.cycles ? c.stepEnd - 1 : c.cycles;
  switch (a) {
    case kP0: case kP1: case kP2: case kP3: {
      if (a == kP1 && !(c.wrotePins & 2)) {
        c.pinsBefore1 = PinLevels(c, 1);
        c.wrotePins |= 2;
      } else if (a == kP3 && !(c.wrotePins & 8)) {
        c.pinsBefore3 = PinLevels(c, 3);
        c.wrotePins |= 8;
      }
      S(c, a) = v;
      detail::UpdateOutputs(c, PortIndex(a), at);
      return;
    }
    case kSBUF:
      detail::SerialWriteSbuf(c, v, at);
      return;
    case kSCON: {
      uint8_t old = S(c, a);
      S(c, a) = v;
      detail::FlagsWritten(c, a, old, at + 1);
      detail::SerialWriteScon(c, old, at);
      return;
    }
    case kTCON: case kT2CON: {
      uint8_t old = S(c, a);
      S(c, a) = v;
      detail::FlagsWritten(c, a, old, at + 1);
      return;
    }
    case kIE: case kIP:
      S(c, a) = v;
      c.holdOff = true;
      return;
    case kPCON:
      S(c, a) = v;
      if (v & kPD)
        c.powerDown = true;
      else if (v & kIDL)
        c.idle = true;
      return;
    case kTL0: case kTH0: case kTL1: case kTH1: case kTL2: case kTH2:
      S(c, a) = v;
      detail::TimerWritten(c, a);
      return;
    default:
      S(c, a) = v;
      return;
  }
}

void PowerOn(Chip& c) {
  std::memset(c.iram, 0, sizeof c.iram);
  c.cycles = 0;
  c.instructions = 0;
  c.stepEnd = 0;
  c.eventHead = c.eventTail = 0;
  c.eventsLost = 0;
  std::memset(c.out, 0xFF, sizeof c.out);
  ResetSfrs(c);
  c.eventHead = c.eventTail = 0;  // the reset levels are where the board starts from
}

void Reset(Chip& c) { ResetSfrs(c); }

int Step(Chip& c) {
  const uint64_t start = c.cycles;
  if (c.rst || c.powerDown) {  // nothing runs; a reset's state is kept while RST is high
    if (c.rst) ResetSfrs(c);
    c.cycles = start + 1;
    c.stepEnd = c.cycles;
    return 1;
  }
  c.controlBefore[0] = S(c, kTMOD);
  c.controlBefore[1] = S(c, kTCON);
  c.controlBefore[2] = S(c, kT2CON);
  c.controlBefore[3] = S(c, kRCAP2L);
  c.controlBefore[4] = S(c, kRCAP2H);
  c.wrotePins = 0;
  int n;
  if (c.vectorTo >= 0) {  // the hardware call of an interrupt routine
    n = 2;
    c.stepEnd = start + 2;
    const int src = c.vectorTo;
    c.vectorTo = -1;
    Push(c, uint8_t(c.pc));
    Push(c, uint8_t(c.pc >> 8));
    c.pc = kVector[src];
    c.holdOff = false;
  } else if (c.idle) {
    n = 1;
    c.stepEnd = start + 1;
    c.holdOff = false;
  } else {
    const uint8_t op = c.code[c.pc];
    n = kOpcodes[op].cycles;
    c.stepEnd = start + uint64_t(n);
    c.holdOff = false;
    Execute(c, op);
    ++c.instructions;
  }
  uint8_t& psw = S(c, kPSW);
  psw = uint8_t((psw & ~kPF) | kParity.odd[S(c, kACC)]);

  // The peripherals, each only when it has something to do (the common case of a
  // program polling with its timers stopped costs a few compares).
  // The pins are sampled with the levels the instruction began with: what it writes to
  // them lands after its last cycle, and the next instruction's sample sees it.
  const uint8_t p3Start = (c.wrotePins & 8) ? c.pinsBefore3 : PinLevels(c, 3);
  const uint8_t p1Start = (c.wrotePins & 2) ? c.pinsBefore1 : PinLevels(c, 1);
  if (detail::PinsNeedALook(c, p3Start, p1Start)) detail::SamplePins(c, p3Start, p1Start, start);
  const uint8_t tmod = c.controlBefore[0];
  const bool split = (tmod & 3) == 3 && ((tmod >> 4) & 3) != 3;  // timer 1 runs on its own
  if ((c.controlBefore[1] & (kTR0 | kTR1)) || (c.controlBefore[2] & kTR2) || split ||
      c.timerWritten || (c.t0Edges | c.t1Edges | c.t2Edges))
    detail::TimersTick(c, start, n);
  if ((S(c, kSCON) & 0x40) == 0) detail::SerialTick(c, start, n);  // modes 0 and 2
  c.wrotePins = 0;
  c.cycles = start + uint64_t(n);
  if (!c.holdOff && (S(c, kIE) & kEA)) detail::InterruptPoll(c, c.cycles - 1);
  return n;
}

size_t Run(Chip& c, uint64_t untilCycle) {
  while (c.cycles < untilCycle && c.eventHead - c.eventTail < kPinEvents / 2) Step(c);
  return c.eventHead - c.eventTail;
}

void SetDrive(Chip& c, int port, uint8_t pins) {
  if (port < 0 || port > 3) return;
  c.drive[port] = pins;
}

void SetPin(Chip& c, int port, uint8_t mask, bool high) {
  if (port < 0 || port > 3) return;
  c.drive[port] = high ? uint8_t(c.drive[port] | mask) : uint8_t(c.drive[port] & ~mask);
}

void SetReset(Chip& c, bool high) {
  if (high && !c.rst) ResetSfrs(c);
  c.rst = high;
}

bool TakePinEvent(Chip& c, PinEvent& e) {
  if (c.eventTail == c.eventHead) return false;
  e = c.events[c.eventTail % kPinEvents];
  ++c.eventTail;
  return true;
}

}  // namespace chip
