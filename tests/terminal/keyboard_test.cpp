/*
 * Checks how keys are queued and waited for. Keys come from two sources, the test script and the
 * ring filled by PushKey, and ReadKey empties the ring first. Waiting moves the virtual clock
 * forward and runs the tick hook on the way, so elapsed times can be compared exactly; only the
 * test with a second thread uses the real clock. The hooks and the exhausted handler count in
 * globals, which a test must zero before it installs them.
 */
#include <atomic>
#include <thread>

#include "fixture.h"

using termtest::VirtualTerminalTest;

class KeyboardTest : public VirtualTerminalTest {};

TEST_F(KeyboardTest, ExtendedKeysReadAsZeroWithTheirScanCode) {
  platform::ScriptText("a");
  platform::ScriptExtended(platform::scan::kF1);
  platform::ScriptKey(13, 0x1C);
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_EQ(platform::ReadKey().ch, 'a');
  const platform::KeyStroke f1 = platform::ReadKey();
  EXPECT_EQ(f1.ch, 0);
  EXPECT_EQ(f1.scan, 0x3B);
  EXPECT_TRUE(platform::KeyPressed());  // the key after it, not a scan code half read
  const platform::KeyStroke enter = platform::ReadKey();
  EXPECT_EQ(enter.ch, 13);
  EXPECT_EQ(enter.scan, 0);  // a scan code comes with code 0 only
  EXPECT_FALSE(platform::KeyPressed());
}

TEST_F(KeyboardTest, RingKeysComeBeforeTypedKeysAndTheRingHoldsSixteen) {
  // Scripted before the ring is filled, yet read last: the source decides the order, not the time
  // of arrival.
  platform::ScriptText("t");
  for (int i = 0; i < platform::kKeyRingSlots; ++i) EXPECT_TRUE(platform::PushKey('a' + i, 0));
  EXPECT_FALSE(platform::PushKey('!', 0));  // full: dropped
  EXPECT_EQ(platform::KeyRingCount(), 16);
  for (int i = 0; i < platform::kKeyRingSlots; ++i) EXPECT_EQ(platform::ReadKey().ch, 'a' + i);
  EXPECT_EQ(platform::ReadKey().ch, 't');
}

TEST_F(KeyboardTest, TimedWaitUsesTheVirtualClock) {
  int64_t t0 = platform::NowUs();
  EXPECT_FALSE(platform::KeyWait(500000));
  EXPECT_EQ(platform::NowUs() - t0, 500000);
  // The key is due 200 ms from now. The first wait gives up after 100 ms, the second needs only
  // the remaining 100 ms of its second, hence 200000 in total.
  platform::ScriptKey('k', 0, platform::NowUs() + 200000);
  int64_t t1 = platform::NowUs();
  EXPECT_FALSE(platform::KeyWait(100000));  // not yet
  EXPECT_TRUE(platform::KeyWait(1000000));
  EXPECT_EQ(platform::NowUs() - t1, 200000);  // woke when the key came
  EXPECT_EQ(platform::ReadKey().ch, 'k');
  EXPECT_EQ(platform::KeyWait(0), false);
}

namespace {
int g_ticks = 0;
void CountTick() { ++g_ticks; }
void PushFromTick() {
  if (++g_ticks == 3) platform::PushKey(0, platform::scan::kDown);
}
}  // namespace

TEST_F(KeyboardTest, TickHookRunsAbout18TimesASecondWhileWaiting) {
  g_ticks = 0;
  platform::SetTickHook(CountTick);
  platform::KeyWait(10000000);
  // 10000000 / 54925 is 182.07, and only whole ticks count. The second below gives 18.2, so 18.
  EXPECT_EQ(g_ticks, 182);  // 10 s / 54.925 ms
  g_ticks = 0;
  platform::SleepWithTicksUs(1000000);
  EXPECT_EQ(g_ticks, 18);
  platform::SetTickHook(nullptr);
}

TEST_F(KeyboardTest, TickHookCanInjectKeysIntoAWaitingRead) {
  g_ticks = 0;
  platform::SetTickHook(PushFromTick);
  int64_t t0 = platform::NowUs();
  // The script is empty, so the key can only come from the hook's third call, which puts it in the
  // ring while this read is waiting.
  const platform::KeyStroke down = platform::ReadKey();
  EXPECT_EQ(down.ch, 0);
  EXPECT_EQ(down.scan, platform::scan::kDown);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(platform::NowUs() - t0, 3 * platform::kTickUs);
  platform::SetTickHook(nullptr);
}

TEST_F(KeyboardTest, WakeEndsAWaitEarly) {
  platform::WakeKeyWait();  // a wake with nobody waiting ends the next wait at once
  int64_t t0 = platform::NowUs();
  EXPECT_FALSE(platform::KeyWait(1000000));
  EXPECT_EQ(platform::NowUs(), t0);
  EXPECT_FALSE(platform::KeyWait(1000));  // consumed
}

TEST_F(KeyboardTest, WakeFromAnotherThreadOnTheRealClock) {
  platform::UseRealClock();
  std::atomic<bool> done{false};
  std::thread t([&] {
    platform::SleepUs(20000);
    // The key goes in before the wake, so that the woken thread finds it.
    platform::PushKey('w', 0);
    platform::WakeKeyWait();
    done = true;
  });
  int64_t t0 = platform::NowUs();
  // A wait ended by a wake may return false, so the loop also asks KeyPressed before it waits
  // again.
  bool got = false;
  while (!got && platform::NowUs() - t0 < 5000000) got = platform::KeyWait(5000000) || platform::KeyPressed();
  t.join();
  EXPECT_TRUE(got);
  // Well under the 5 s timeout: the wait was cut short by the other thread and did not run out.
  EXPECT_LT(platform::NowUs() - t0, 4000000);
  EXPECT_EQ(platform::ReadKey().ch, 'w');
  platform::UseVirtualClock(0);
}

namespace {
int g_exhausted = 0;
void CountExhausted() { ++g_exhausted; }
}  // namespace

TEST_F(KeyboardTest, ReadingPastTheScriptIsReportedNotAHang) {
  g_exhausted = 0;
  // Replaces the fixture's handler, which would fail the test on the very overrun it provokes.
  platform::SetScriptExhaustedHandler(CountExhausted);
  EXPECT_EQ(platform::ReadKey().ch, 27);  // Esc so the UI can unwind
  EXPECT_EQ(g_exhausted, 1);
  EXPECT_EQ(platform::ScriptOverruns(), 1);
}
