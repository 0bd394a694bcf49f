// The 8052 core alone against arbitrary bytes. The input is the chip's state and then
// its code: internal RAM, the SFRs the peripherals and interrupts look at (TMOD,
// TCON, TH/TL of all three timers, IE, IP, SCON, T2CON, PSW, SP, PCON, the port
// latches), the PC, what the board drives on the pins, and a schedule of pin
// changes; the rest is code memory from 0 (and the same bytes again at the PC, so
// that the program really starts with them). Runs a bounded number of steps.
// Checks, after every step: Step took 1, 2 or 4 machine cycles and `cycles` grew by
// exactly that; at most one instruction was counted; ports 0-2 drive their latches,
// port 3 nothing above its latch; a port read gives the chip's drive AND the
// board's. ASan and UBSan in the fuzz build catch any access outside the arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chip/chip.h"

namespace {

using namespace chip;

constexpr int kMaxSteps = 4000;

// The SFRs the header sets, in its order.
constexpr uint8_t kHeaderSfrs[] = {kTMOD, kTCON, kTL0, kTH0, kTL1, kTH1, kIE, kIP,
                                   kSCON, kT2CON, kRCAP2L, kRCAP2H, kTL2, kTH2, kPSW,
                                   kSP, kACC, kB, kDPL, kDPH, kP0, kP1, kP2, kP3};
constexpr size_t kHeader = 256 + sizeof kHeaderSfrs + 2 + 4 + 8 + 1;

void Check(bool ok) {
  if (!ok) abort();
}

void CheckPins(Chip& c) {
  for (int p = 0; p < 3; ++p) Check(c.out[p] == c.sfr[p * 0x10]);
  Check((c.out[3] & ~c.sfr[0x30]) == 0);
  for (int p = 0; p < 4; ++p) {
    Check(PinLevels(c, p) == uint8_t(c.out[p] & c.drive[p]));
    Check(ReadDirect(c, uint8_t(0x80 + p * 0x10)) == PinLevels(c, p));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static Chip* chipStore = new Chip;  // 128 KiB of memory: one, reused
  Chip& c = *chipStore;
  std::memset(c.code, 0, sizeof c.code);
  std::memset(c.xram, 0, sizeof c.xram);
  c.sharedFrom = c.sharedTo = 0;
  for (int p = 0; p < 4; ++p) c.drive[p] = 0xFF;
  c.rst = false;
  PowerOn(c);

  const uint8_t* d = data;
  std::memcpy(c.iram, d, 256);
  d += 256;
  for (uint8_t a : kHeaderSfrs) WriteDirect(c, a, *d++);
  c.pc = uint16_t(d[0] << 8 | d[1]);
  d += 2;
  for (int p = 0; p < 4; ++p) SetDrive(c, p, *d++);
  // Four pin changes: a step number (0-255 times 16) and a port 3 / port 1 level.
  const uint8_t* changes = d;
  d += 8;
  const uint8_t shared = *d++;  // a von Neumann area of 0..255 pages from 0
  c.sharedTo = uint32_t(shared) << 8;

  const size_t codeSize = size - kHeader;
  const size_t n = codeSize < sizeof c.code ? codeSize : sizeof c.code;
  std::memcpy(c.code, d, n);
  for (size_t i = 0; i < n && i < 256; ++i) c.code[uint16_t(c.pc + i)] = d[i];
  std::memcpy(c.xram, d, n);

  CheckPins(c);
  for (int step = 0; step < kMaxSteps; ++step) {
    for (int k = 0; k < 4; ++k)
      if (step == changes[2 * k] * 16) SetDrive(c, k & 1 ? 1 : 3, changes[2 * k + 1]);
    const uint64_t before = c.cycles;
    const uint64_t instructions = c.instructions;
    const int n = Step(c);
    Check(n == 1 || n == 2 || n == 4);
    Check(c.cycles == before + uint64_t(n));
    Check(c.instructions - instructions <= 1);
    Check(c.inService <= 3);
    CheckPins(c);
    PinEvent e;
    while (TakePinEvent(c, e)) Check(e.port < 4 && e.cycle <= c.cycles);
  }
  return 0;
}
