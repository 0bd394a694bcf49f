#include "boardsim/s51pacer.h"

#include <algorithm>

namespace tools {

void PacerInit(S51Pacer& p, int64_t xtalHz, int64_t nowUs) {
  p = S51Pacer();
  p.xtalHz = xtalHz > 0 ? xtalHz : kChipXtalHz;
  p.started = false;  // the origin comes with the first reply
  p.windowStartUs = nowUs;
}

namespace {

// Clock ticks as chip time: ticks * 1e6 / xtal without overflow for any run shorter
// than some thousand years.
int64_t TicksToUs(const S51Pacer& p, long double ticks) {
  return int64_t(ticks * 1e6L / (long double)p.xtalHz);
}

// The hold for a chip that reaches dueUs: none unless it is ahead of nowUs by more than
// the lead allowed, and then until real time has caught up, so s51 runs a stretch of
// slices between two stops instead of one.
int64_t HoldUntil(int64_t dueUs, int64_t nowUs) {
  return dueUs - nowUs > kPacerHoldAheadUs ? dueUs : -1;
}

}  // namespace

int64_t PacerChipUs(const S51Pacer& p) { return TicksToUs(p, (long double)p.ticks); }

int64_t PacerInHandUs(const S51Pacer& p, int64_t instructions) {
  return TicksToUs(p, (long double)instructions * p.ticksPerInstruction);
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
  if (p.setbackUs > 0 && nowUs > p.repaidToUs) {
    // Paying back a typed byte's setback: the chip's time moves that much later.
    int64_t repay = std::min(p.setbackUs, (nowUs - p.repaidToUs) * kPacerRepayPerMille / 1000);
    if (repay > 0) {
      p.originUs += repay;
      p.setbackUs -= repay;
      p.repaidToUs = nowUs;
    }
  }
  if (!p.started) {
    p.started = true;
    // The first slice waited for s51 to come up; the chip starts when it ends, less
    // the slice itself.
    p.originUs = nowUs - PacerChipUs(p);
    p.windowStartUs = p.originUs;
  }
  int64_t dueUs = PacerDueUs(p);  // real time the chip reaches this point
  p.pauseUntilUs = HoldUntil(dueUs, nowUs);
  int64_t lag = nowUs - dueUs;
  if (lag > kPacerMaxLagUs) {  // too far behind to make up: written off
    p.lostUs += lag;
    p.originUs += lag;
    p.setbackUs = 0;  // the chip's time starts anew from here
  }
  // A reply that came early stands for the moment the chip gets there: s51 is held
  // until then.
  int64_t atUs = std::max(nowUs, PacerDueUs(p));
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

void PacerInputAt(S51Pacer& p, int64_t chipUs, int64_t nowUs) {
  if (!p.started || p.clockStopped) return;
  int64_t late = p.originUs + chipUs - nowUs;
  int64_t back = std::min(late, kPacerMaxSetbackUs - p.setbackUs);
  if (back <= 0) return;
  if (p.setbackUs == 0) p.repaidToUs = nowUs;
  p.originUs -= back;
  p.setbackUs += back;
  // The chip may now be behind: a hold set for the old time ends where it is no longer
  // ahead by more than the lead.
  p.pauseUntilUs = HoldUntil(PacerDueUs(p), nowUs);
}

bool PacerPaused(const S51Pacer& p, int64_t nowUs) {
  return p.pauseUntilUs >= 0 && nowUs < p.pauseUntilUs;
}

int64_t PacerDueUs(const S51Pacer& p) { return p.originUs + PacerChipUs(p); }

void PortsInit(PortsTimeline& t) { t = PortsTimeline(); }

void PortsAdvance(PortsTimeline& t, int64_t nowUs) {
  int done = 0;
  while (done < t.count && t.ahead[done].dueUs <= nowUs) {
    std::copy(t.ahead[done].ports, t.ahead[done].ports + 4, t.shown);
    ++done;
  }
  if (done == 0) return;
  std::copy(t.ahead + done, t.ahead + t.count, t.ahead);
  t.count -= done;
}

void PortsAdd(PortsTimeline& t, int64_t dueUs, const uint8_t ports[4], int64_t nowUs) {
  // The chip time only grows, so a later slice never falls due before an earlier one;
  // a full line (s51 far ahead) shows its oldest entry early rather than drop one.
  // Ports equal to those before them change nothing and need no wake-up of their own.
  const uint8_t* before = t.count > 0 ? t.ahead[t.count - 1].ports : t.shown;
  if (std::equal(ports, ports + 4, before)) {
    PortsAdvance(t, nowUs);
    return;
  }
  if (t.count == int(sizeof t.ahead / sizeof t.ahead[0])) PortsAdvance(t, t.ahead[0].dueUs);
  PortsAt& at = t.ahead[t.count++];
  at.dueUs = dueUs;
  std::copy(ports, ports + 4, at.ports);
  PortsAdvance(t, nowUs);
}

int64_t PortsNextDueUs(const PortsTimeline& t) { return t.count > 0 ? t.ahead[0].dueUs : -1; }

}  // namespace tools
