/*
 * Checks the toolkit's delay and timer reading on a virtual clock, where a sleep moves the time
 * forward at once, so exact durations up to 131 s can be asserted without waiting for them.
 */
#include "fixture.h"
#include "tuikit/timing.h"

using tktest::ToolkitTest;

class TimingTest : public ToolkitTest {};

TEST_F(TimingTest, DelaySleepsTwoMillisecondsPerUnit) {
  tuikit::CalibrateTimer();
  EXPECT_EQ(tuikit::Timing().countsPerMs, 2386u);
  struct Row {
    uint16_t n;
    int64_t us;
  };
  const Row rows[] = {{0, 0}, {1, 2000}, {20, 40000}, {1000, 2000000}, {65535, 131070000}};
  for (const Row& r : rows) {
    platform::UseVirtualClock(5000);
    int presents = platform::Screen().presents;
    tuikit::Delay2Ms(r.n);
    EXPECT_EQ(platform::NowUs() - 5000, r.us) << r.n;
    // Slept, never polled: the whole wait is in recorded sleeps.
    int64_t slept = 0;
    for (int64_t s : platform::VirtualSleeps()) slept += s;
    EXPECT_EQ(slept, r.us) << r.n;
    EXPECT_EQ(platform::Screen().presents, presents + 1) << "presents before the wait";
  }
}

namespace {
int g_ticks = 0;
void Tick() { ++g_ticks; }
}  // namespace

TEST_F(TimingTest, TickHookRunsDuringADelay) {
  g_ticks = 0;
  platform::SetTickHook(Tick);
  tuikit::Delay2Ms(1000);  // 2 s
  // Ticks come 18.2 times a second, so 2 s hold 36.4 of them.
  EXPECT_EQ(g_ticks, 36);
  platform::SetTickHook(nullptr);
}

TEST_F(TimingTest, ReadTimerCountsUpAndWraps) {
  platform::UseVirtualClock(0);
  uint16_t a = tuikit::ReadTimer();
  platform::SleepUs(1000);
  uint16_t b = tuikit::ReadTimer();
  // The cast keeps the difference right when the 16-bit counter wraps between the readings.
  EXPECT_EQ(uint16_t(b - a), 2386);  // two counts per input clock, 1193 clocks a ms
  EXPECT_EQ(b % 2, 0);
  platform::SleepUs(27500);  // about one period
  uint16_t c = tuikit::ReadTimer();
  // A period is 65536 counts at about 2386 per ms, or 27.5 ms, so c lands just past b.
  EXPECT_LT(c, b + 2386);
}
