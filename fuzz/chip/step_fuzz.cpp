// The 8052 core on arbitrary bytes: the first 128 are the SFRs (written as an
// instruction would), the next 256 internal RAM, one the pins the board drives on P1
// and P3, the rest code memory from 0000h (the same bytes also fill external RAM).
// The core must never leave its arrays (the sanitizers watch), and every Step must
// take 1, 2 or 4 machine cycles and count them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chip/chip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto c = std::make_unique<chip::Chip>();
  chip::PowerOn(*c);
  memset(c->code, 0, sizeof c->code);
  memset(c->xram, 0, sizeof c->xram);
  c->sharedFrom = c->sharedTo = 0;
  size_t at = 0;
  for (int a = 0x80; a <= 0xFF && at < size; ++a, ++at) chip::WriteDirect(*c, uint8_t(a), data[at]);
  for (int i = 0; i < 256 && at < size; ++i, ++at) c->iram[i] = data[at];
  if (at < size) {
    chip::SetDrive(*c, 1, data[at]);
    chip::SetDrive(*c, 3, uint8_t(data[at] << 4 | data[at] >> 4));
    ++at;
  }
  const size_t codeBytes = size - at;
  memcpy(c->code, data + at, codeBytes < 65536 ? codeBytes : 65536);
  memcpy(c->xram, c->code, sizeof c->xram);
  // Half the inputs also see the upper half of external RAM as code (von Neumann).
  if (size & 1) {
    c->sharedFrom = 0x8000;
    c->sharedTo = 0x10000;
  }
  c->pc = 0;
  for (int i = 0; i < 4000; ++i) {
    const uint64_t before = c->cycles;
    const int n = chip::Step(*c);
    if (n != 1 && n != 2 && n != 4) abort();
    if (c->cycles != before + uint64_t(n)) abort();
    if (c->powerDown) break;
  }
  chip::PinEvent e;
  while (chip::TakePinEvent(*c, e))
    if (e.port > 3) abort();
  return 0;
}
