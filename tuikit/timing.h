// Millisecond timing: Delay2Ms n waits n x 2 ms. It sleeps (never busy-waits), presents
// the screen first and runs the keyboard's tick hook while it waits. ReadTimer gives a
// free-running 16-bit count derived from the monotonic clock, in the PC timer's units.
#pragma once
#include <cstdint>

namespace tuikit {

struct TimingState {
  uint32_t countsPerMs = 2386;  // 2386 or 1193
};
TimingState& Timing();

// Start-up step (the last one of the toolkit): sets CountsPerMs.
void CalibrateTimer();
// The current 16-bit timer value, counting upwards and wrapping.
uint16_t ReadTimer();
// Waits n x 2 ms (n = 0 returns at once).
void Delay2Ms(uint16_t n);

}  // namespace tuikit
