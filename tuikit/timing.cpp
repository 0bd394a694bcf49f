#include "tuikit/timing.h"

#include "platform/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace tuikit {
namespace {

TimingState g_timing;

}  // namespace

TimingState& Timing() { return g_timing; }

// The counter is derived from the monotonic clock at the PC timer's input clock of
// 1.193182 MHz, stepping by two per clock as the PC's square-wave mode does. All readings
// are even, so the calibration finds 2386 counts per millisecond.
uint16_t ReadTimer() {
  int64_t us = platform::NowUs();
  int64_t clocks = us * 1193182 / 1000000;
  return uint16_t((clocks * 2) & 0xFFFF);
}

void CalibrateTimer() {
  g_timing.countsPerMs = 2386;
  for (int i = 0; i < 100; ++i) {
    if (ReadTimer() & 1) {
      g_timing.countsPerMs = 1193;
      break;
    }
  }
}

// One unit of n is 2 x CountsPerMs counts, which is 2 ms in either counting mode; the
// wait sleeps for that time instead of polling the counter, so it costs no processor time,
// and the keyboard's tick hook keeps running meanwhile.
void Delay2Ms(uint16_t n) {
  platform::PresentScreen();
  platform::SleepWithTicksUs(int64_t(n) * 2000);
}

}  // namespace tuikit
