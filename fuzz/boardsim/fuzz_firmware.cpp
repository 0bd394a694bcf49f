// The reference board's firmware on the core, fed whatever a PC (or a peer on the
// network) can send: bytes, pauses, DTR and RTS changes, with every program the
// firmware starts run as it comes. Whatever came, the board must stay within its
// bounds and a reset with DTR off must bring the firmware's monitor back: it then
// answers a read of SP (02 81) with 07.
// Input: commands of two bytes: (kind, value). kind % 4: 0 a byte, 1 a pause of value
// ms, 2 the lines (value bit 0 RTS, bit 1 DTR), 3 a run of value bytes 01 00 (a loader
// stream the fuzzer need not spell out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "boardsim/chiprun.h"
#include "firmware/firmware.h"

namespace {

struct Board {
  tools::ChipRun r;
  int64_t now = 1'000'000;
  size_t out = 0;
};

void Wait(Board& b, int64_t ms) {
  const int64_t until = b.now + ms * 1000;
  while (b.now < until) {
    b.now = std::min(until, b.now + 2000);
    tools::ChipRunService(b.r, b.now);
    b.out += tools::ChipRunTakeBytes(b.r, b.now).size();
    tools::ChipStart s;
    while (tools::ChipRunTakeStart(b.r, b.now, s))
      if (s.image.size() > 65536) abort();
    tools::ChipRunTakeNotes(b.r);
    tools::ChipPorts p;
    while (tools::ChipRunTakePorts(b.r, b.now, p)) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> rom(firmware::kImage, firmware::kImage + firmware::kImageSize);
  Board b;
  tools::ChipRunInit(b.r, tools::kChipXtalHz);
  std::string error;
  if (!tools::ChipRunBoot(b.r, rom, false, true, b.now, error)) abort();
  int64_t total = 0;  // chip and line time spent, kept small so that a case runs quickly
  for (size_t i = 0; i + 1 < size && total < 3000; i += 2) {
    const uint8_t v = data[i + 1];
    switch (data[i] % 4) {
      case 0:
        tools::ChipRunInput(b.r, &v, 1, b.now);
        Wait(b, 2);
        total += 2;
        break;
      case 1:
        Wait(b, v);
        total += v;
        break;
      case 2:
        tools::ChipRunLines(b.r, v & 1, v & 2, b.now);
        Wait(b, 1);
        total += 1;
        break;
      case 3: {
        std::string run;
        for (int k = 0; k < v; ++k) run += std::string("\x01\x00", 2);
        tools::ChipRunInput(b.r, reinterpret_cast<const uint8_t*>(run.data()), run.size(), b.now);
        Wait(b, 1);
        total += 1 + int64_t(run.size()) * 21 / 20;  // the line's time for them, about
        break;
      }
    }
  }
  // the way back: once the line has carried what was sent (bytes after a reset are
  // commands again), two resets with DTR off: the first may be the end of a stream's
  // framing, which starts what the receiver took; the second stops that program
  for (int k = 0; k < 1000; ++k) {
    const int64_t idle = tools::ChipRunLineIdleUs(b.r);
    if (idle >= 0 && b.now >= idle) break;
    Wait(b, 5);
  }
  Wait(b, 5);
  for (int pulse = 0; pulse < 2; ++pulse) {
    tools::ChipRunLines(b.r, true, false, b.now);
    Wait(b, 50);
    tools::ChipRunLines(b.r, false, false, b.now);
    Wait(b, 300);
  }
  std::string answer;
  const uint8_t read[] = {0x02, 0x81};
  tools::ChipRunInput(b.r, read, 2, b.now);
  for (int k = 0; k < 20 && answer.empty(); ++k) {
    b.now += 1000;
    tools::ChipRunService(b.r, b.now);
    answer = tools::ChipRunTakeBytes(b.r, b.now);
  }
  if (answer != "\x07") abort();
  return 0;
}
