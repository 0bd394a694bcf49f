// Feeds arbitrary PC bytes to the byte-machine boards (echo, basic; the reference
// board is the firmware on the core). First byte: the board; then pairs
// (gap in ms, byte). Checks what must hold whatever comes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boardsim/boards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const tools::BoardMode modes[] = {tools::BoardMode::kEcho, tools::BoardMode::kBasic};
  tools::BoardState b;
  tools::BoardInit(b, modes[data[0] % 2]);
  int64_t t = 0;
  std::string out;
  for (size_t i = 1; i + 1 < size; i += 2) {
    t += int64_t(data[i]) * 1000;
    tools::BoardTick(b, t, out);
    size_t before = out.size();
    tools::BoardFeed(b, data[i + 1], t, out);
    size_t answered = out.size() - before;
    switch (b.mode) {
      case tools::BoardMode::kEcho:
        if (answered != 1 || uint8_t(out.back()) != data[i + 1]) abort();
        break;
      default:
        break;
    }
    if (out.size() > (1u << 20)) out.clear();
  }
  for (int k = 0; k < 50; ++k) tools::BoardTick(b, t += 1000, out);
  return 0;
}
