// CPU cost of the tools' link work on the fake UART (virtual clock, so only the
// program's own work is measured, not line time).
#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "platform/serial/port.h"
#include "tools/basiclink.h"
#include "boardsim/boards.h"
#include "tools/tools.h"

namespace {

struct Rig {
  platform::FakeUart fake;
  tools::SerialLink link;
  tools::BoardState board;
  explicit Rig(tools::BoardMode mode) {
    platform::UseVirtualClock(0);
    platform::FakeUartInit(fake);
    tools::SerialLinkInit(link);
    platform::SerialOpenFake(link.line.port, fake);
    tools::BoardInit(board, mode);
    fake.onPcByte = [this](platform::FakeUart& f, uint8_t b) {
      std::string out;
      tools::BoardFeed(board, b, platform::NowUs(), out);
      platform::FakeBoardSend(f, out, 0);
      if (f.timeline.size() > 4096) f.timeline.clear();
    };
  }
};

void BM_BasicQuery(benchmark::State& state) {
  Rig rig(tools::BoardMode::kBasic);
  int n = 0;
  for (auto _ : state) {
    double v = 0;
    tools::BasicQuery(rig.link, "PRINT CBY(" + std::to_string(n++ & 8191) + ")", v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
  platform::UseRealClock();
}
BENCHMARK(BM_BasicQuery);

void BM_EchoByte(benchmark::State& state) {
  Rig rig(tools::BoardMode::kEcho);
  uint8_t b = 0;
  for (auto _ : state) {
    tools::LinkSend(rig.link, b++);
    benchmark::DoNotOptimize(tools::LinkReceive(rig.link));
  }
  state.SetItemsProcessed(state.iterations());
  platform::UseRealClock();
}
BENCHMARK(BM_EchoByte);

}  // namespace

BENCHMARK_MAIN();
