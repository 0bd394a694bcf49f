// An 8052 (8051 family, 256 bytes of internal RAM, timer 2), exact to the machine
// cycle. A plain record and operations on it: no OS, no clock, no I/O. Whoever runs it
// (boardsim, the tests) decides what a machine cycle is in real time, drives the input
// pins and reads the output pins.
//
// The record holds the whole chip: the CPU (registers live in internal RAM and in the
// SFR array, as on the chip), the peripherals' hidden state (prescalers, shift
// registers, interrupt-in-service levels) and the memory as the board wires it (code
// memory, external RAM, and an address range where the RAM is seen as code too).
//
// Time: `cycles` counts machine cycles (12 oscillator periods) since power-on. Step
// executes one instruction (or the hardware call of an interrupt) and Tick advances
// the timers, the serial port and the interrupt logic by the cycles it took, in that
// order. Run does both up to a cycle count or until the output pins changed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace chip {

// SFR addresses.
enum Sfr : uint8_t {
  kP0 = 0x80, kSP = 0x81, kDPL = 0x82, kDPH = 0x83, kPCON = 0x87,
  kTCON = 0x88, kTMOD = 0x89, kTL0 = 0x8A, kTL1 = 0x8B, kTH0 = 0x8C, kTH1 = 0x8D,
  kP1 = 0x90, kSCON = 0x98, kSBUF = 0x99, kP2 = 0xA0, kIE = 0xA8, kP3 = 0xB0, kIP = 0xB8,
  kT2CON = 0xC8, kRCAP2L = 0xCA, kRCAP2H = 0xCB, kTL2 = 0xCC, kTH2 = 0xCD,
  kPSW = 0xD0, kACC = 0xE0, kB = 0xF0,
};

// Bits of the SFRs the peripherals use.
enum : uint8_t {
  // PSW
  kCY = 0x80, kAC = 0x40, kF0 = 0x20, kRS1 = 0x10, kRS0 = 0x08, kOV = 0x04, kPF = 0x01,
  // TCON
  kTF1 = 0x80, kTR1 = 0x40, kTF0 = 0x20, kTR0 = 0x10, kIE1 = 0x08, kIT1 = 0x04,
  kIE0 = 0x02, kIT0 = 0x01,
  // SCON
  kSM0 = 0x80, kSM1 = 0x40, kSM2 = 0x20, kREN = 0x10, kTB8 = 0x08, kRB8 = 0x04,
  kTI = 0x02, kRI = 0x01,
  // T2CON
  kTF2 = 0x80, kEXF2 = 0x40, kRCLK = 0x20, kTCLK = 0x10, kEXEN2 = 0x08, kTR2 = 0x04,
  kCT2 = 0x02, kCPRL2 = 0x01,
  // IE (IP has the same bits but EA)
  kEA = 0x80, kET2 = 0x20, kES = 0x10, kET1 = 0x08, kEX1 = 0x04, kET0 = 0x02, kEX0 = 0x01,
  // PCON
  kSMOD = 0x80, kGF1 = 0x08, kGF0 = 0x04, kPD = 0x02, kIDL = 0x01,
};

// Port 3's pins and what they also are.
enum : uint8_t {
  kRXD = 0x01, kTXD = 0x02, kINT0 = 0x04, kINT1 = 0x08, kT0 = 0x10, kT1 = 0x20,
  kWR = 0x40, kRD = 0x80,
};
// Port 1's pins for timer 2: its count input and its capture/reload trigger.
enum : uint8_t { kT2 = 0x01, kT2EX = 0x02 };

// The interrupt sources in the order of their polling (and their vectors).
enum Source : uint8_t { kSrcInt0, kSrcTimer0, kSrcInt1, kSrcTimer1, kSrcSerial, kSrcTimer2,
                        kSources };
constexpr uint16_t kVector[kSources] = {0x0003, 0x000B, 0x0013, 0x001B, 0x0023, 0x002B};

// A change of the output pins, at the machine cycle it happened.
struct PinEvent {
  uint64_t cycle = 0;
  uint8_t port = 0;   // 0..3
  uint8_t pins = 0;   // what the chip drives on that port now (1: released / high)
  uint8_t latch = 0;  // the port's latch then (what the program wrote)
};
constexpr size_t kPinEvents = 256;  // the ring of pin events (a power of two)

// The serial port's hidden state.
struct SerialState {
  // transmitter, modes 1-3
  bool txBusy = false;
  bool txStartPending = false;  // SBUF written: goes out at the next divide-by-16 rollover
  uint16_t txData = 0;      // the byte being sent, TB8 as bit 8
  uint16_t txNext = 0;      // the byte written for the next start
  int txBit = 0;            // bit going out: 0 start, 1.. data, then stop
  uint8_t txDivider = 0;    // the free-running divide-by-16 of the transmit clock
  bool txLevel = true;      // what the serial port drives on TXD
  // receiver, modes 1-3
  bool rxBusy = false;
  bool rxLast = true;       // RXD at the previous sample (for the 1-to-0 detection)
  int rxSample = 0;         // baud ticks since the start was detected
  uint16_t rxShift = 0;
  uint8_t rxVotes = 0;      // samples 7, 8, 9 of the current bit that read 1
  bool t1Half = false;      // the divide-by-2 on timer 1's overflow (skipped with SMOD)
  // mode 0: the shift register, one bit a machine cycle
  bool m0Busy = false;
  bool m0Rx = false;
  uint64_t m0Next = 0;      // cycle of the next bit
  int m0Bit = 0;
  uint8_t m0Data = 0;
  uint8_t m0Level = 0xFF;   // what the port drives on RXD in mode 0 (bit 0)
  uint8_t sbufIn = 0;       // the receive buffer (read through SBUF)
};

struct Chip {
  // memory as the board wires it
  uint8_t iram[256] = {};   // internal RAM; the lower 128 bytes also by direct address
  uint8_t sfr[128] = {};    // SFR space 80h..FFh (the latches; unimplemented ones read 0)
  uint8_t code[65536] = {}; // code memory as the CPU fetches it
  uint8_t xram[65536] = {}; // external data memory (MOVX)
  // MOVX writes at sharedFrom <= address < sharedTo go to code memory too: RAM the
  // board decodes as both (a von Neumann area). Empty by default.
  uint32_t sharedFrom = 0, sharedTo = 0;
  // External RAM fitted from address 0: MOVX above it reads FFh (nothing drives the
  // bus, the port's pull-ups do) and writes go nowhere. The whole 64 KB by default.
  uint32_t xramSize = 65536;

  uint16_t pc = 0;
  uint64_t cycles = 0;      // machine cycles since power-on (the chip's time)
  uint64_t instructions = 0;

  // pins: what the board drives on the ports (1 = left to the pull-up / driven high).
  uint8_t drive[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t out[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // what the chip drives (latch & function)
  uint8_t latchShown3 = 0xFF;  // P3's latch as the last pin event of port 3 gave it
  bool rst = false;         // RST held high by the board
  bool idle = false;        // PCON.IDL: the CPU waits for an interrupt
  bool powerDown = false;   // PCON.PD: everything stopped until a reset

  // interrupts
  uint8_t inService = 0;    // bit 0: a low-priority routine runs, bit 1: a high one
  bool holdOff = false;     // the instruction just done was RETI or wrote IE/IP
  int vectorTo = -1;        // the source whose routine the next Step calls, -1: none
  uint64_t armedAt[kSources] = {};  // a raised request counts from this cycle's poll on
  uint8_t sampledP3 = 0xFF, sampledP1 = 0xFF;  // pins at the last sample (edges)
  // A write to P1 or P3 reaches the pins at the end of the instruction's last cycle, so
  // the instruction's own cycles (its pin sample, a gated timer) still see the levels it
  // began with; the next instruction's sample sees the new ones.
  uint8_t wrotePins = 0;    // bit 1: P1, bit 3: P3 written by the running instruction
  uint8_t pinsBefore1 = 0xFF, pinsBefore3 = 0xFF;  // their levels before that write
  uint8_t t0Edges = 0, t1Edges = 0, t2Edges = 0;  // falling count edges this window

  // timers
  uint8_t timerWritten = 0; // bit per timer whose register the running instruction wrote
  uint64_t stepEnd = 0;     // the cycle after the last of the instruction running
  uint8_t controlBefore[5] = {};  // TMOD, TCON, T2CON, RCAP2L, RCAP2H as the instruction began

  SerialState serial;

  // pin events, oldest first; Run stops when it fills up to half
  PinEvent events[kPinEvents];
  uint32_t eventHead = 0, eventTail = 0;
  uint64_t eventsLost = 0;  // events pushed out of a full ring (nobody took them)
};

// Power-on: RAM cleared, SFRs at their reset values, PC 0, cycle 0.
void PowerOn(Chip& c);
// A reset (RST high for two machine cycles, then low): SFRs, PC and the ports as after
// power-on; internal and external RAM keep their contents; time goes on.
void Reset(Chip& c);

// One instruction, or the call of an interrupt routine, then the peripherals. Returns
// the machine cycles it took (1, 2 or 4; 2 for the hardware call; 1 in idle, power-down
// or reset, where the CPU executes nothing).
int Step(Chip& c);

// Steps until `untilCycle` is reached or passed, or until the pin event ring is half
// full. Returns the number of pin events waiting.
size_t Run(Chip& c, uint64_t untilCycle);

// The board drives a port's pins (1 = released). Takes effect at once; the inputs are
// sampled at the next machine cycle. RST is a separate pin.
void SetDrive(Chip& c, int port, uint8_t pins);
void SetPin(Chip& c, int port, uint8_t mask, bool high);
void SetReset(Chip& c, bool high);

// The level of each pin: what the chip drives AND what the board drives.
inline uint8_t PinLevels(const Chip& c, int port) { return uint8_t(c.out[port] & c.drive[port]); }

// Takes the oldest pin event; false when none waits.
bool TakePinEvent(Chip& c, PinEvent& e);

// Direct-address reads and writes as an instruction sees them (SFR side effects
// included: a read of a port gives its pins, SBUF reads the receive buffer and writes
// start a transmission). For the tests and the board's monitor view.
uint8_t ReadDirect(Chip& c, uint8_t address);
void WriteDirect(Chip& c, uint8_t address, uint8_t value);

// Register bank access: Rn of the bank PSW selects.
inline uint8_t& Reg(Chip& c, int n) { return c.iram[(c.sfr[kPSW - 0x80] & 0x18) + n]; }
inline uint8_t& SfrRef(Chip& c, uint8_t address) { return c.sfr[address - 0x80]; }

}  // namespace chip
