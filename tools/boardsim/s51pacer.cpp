#include "tools/boardsim/s51pacer.h"

#include <algorithm>

namespace tools {

void PacerInit(S51Pacer& p, int64_t xtalHz, int64_t nowUs) {
  p = S51Pacer();
  p.xtalHz = xtalHz > 0 ? xtalHz : kChipXtalHz;
  p.started = false;  // the origin comes with the first reply
  p.windowStartUs = nowUs;
}

int64_t PacerChipUs(const S51Pacer& p) {
  // ticks * 1e6 / xtal without overflow for any run shorter than some thousand years
  return int64_t((long double)p.ticks * 1e6L / (long double)p.xtalHz);
}

int64_t PacerSliceInstructions(const S51Pacer& p) {
  if (p.clockStopped) return 0;
  double sliceTicks = double(p.xtalHz) * double(kPacerSliceUs) / 1e6;
  double n = sliceTicks / std::max(1.0, p.ticksPerInstruction);
  return std::max<int64_t>(1, int64_t(n));
}

bool PacerSliceDone(S51Pacer& p, int64_t instructions, int64_t ticks, int64_t nowUs) {
  bool wasSlow = p.tooSlow;
  if (ticks <= 0) {
    // Power-down: the chip's oscillator stands still until a reset, so there is
    // nothing to simulate and nothing to pace.
    p.clockStopped = true;
    p.pauseUntilUs = -1;
    p.tooSlow = false;
    return wasSlow;
  }
  p.ticks += ticks;
  if (instructions > 0) p.ticksPerInstruction = double(ticks) / double(instructions);
  if (!p.started) {
    p.started = true;
    // The first slice waited for s51 to come up; the chip starts when it ends, less
    // the slice itself.
    p.originUs = nowUs - PacerChipUs(p);
    p.windowStartUs = p.originUs;
  }
  int64_t dueUs = p.originUs + PacerChipUs(p);  // real time the chip reaches this point
  if (dueUs > nowUs) {
    p.pauseUntilUs = dueUs;
  } else {
    p.pauseUntilUs = -1;
    int64_t lag = nowUs - dueUs;
    if (lag > kPacerMaxLagUs) {
      p.lostUs += lag;
      p.originUs += lag;
    }
  }
  // A reply that came early stands for the moment the chip gets there: s51 is held
  // until then.
  int64_t atUs = std::max(nowUs, p.originUs + PacerChipUs(p));
  int64_t span = atUs - p.windowStartUs;
  if (span >= kPacerWindowUs) {
    double chipUs = double(p.ticks - p.windowStartTicks) * 1e6 / double(p.xtalHz);
    p.speed = chipUs / double(span);
    p.haveSpeed = true;
    p.tooSlow = p.speed < kPacerSlowSpeed;
    p.windowStartUs = atUs;
    p.windowStartTicks = p.ticks;
  }
  return p.tooSlow != wasSlow;
}

bool PacerPaused(const S51Pacer& p, int64_t nowUs) {
  return p.pauseUntilUs >= 0 && nowUs < p.pauseUntilUs;
}

}  // namespace tools
