#include "platform/clock.h"

#include <time.h>

#include "platform/fdio.h"

namespace platform {
namespace {

struct ClockState {
  bool isVirtual = false;
  int64_t virtualNow = 0;
  std::vector<int64_t> sleeps;
};

ClockState& State() {
  static ClockState s;
  return s;
}

int64_t RealNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t NowUs() {
  ClockState& s = State();
  return s.isVirtual ? s.virtualNow : RealNowUs();
}

void SleepUntilUs(int64_t deadlineUs) {
  ClockState& s = State();
  if (s.isVirtual) {
    if (deadlineUs > s.virtualNow) {
      s.sleeps.push_back(deadlineUs - s.virtualNow);
      s.virtualNow = deadlineUs;
    } else {
      s.sleeps.push_back(0);
    }
    return;
  }
  timespec ts = TimespecFromUs(deadlineUs);
  // Restart after signals (EINTR): an absolute deadline makes that exact.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

void SleepUs(int64_t us) {
  if (us < 0) us = 0;
  SleepUntilUs(NowUs() + us);
}

void UseVirtualClock(int64_t startUs) {
  ClockState& s = State();
  s.isVirtual = true;
  s.virtualNow = startUs;
  s.sleeps.clear();
}

void UseRealClock() { State().isVirtual = false; }

bool ClockIsVirtual() { return State().isVirtual; }

void VirtualAdvanceToUs(int64_t t) {
  ClockState& s = State();
  if (s.isVirtual && t > s.virtualNow) s.virtualNow = t;
}

const std::vector<int64_t>& VirtualSleeps() { return State().sleeps; }

std::string WallClockText() {
  time_t t = time(nullptr);
  tm local{};
  char buf[16] = "--:--:--";
  if (localtime_r(&t, &local)) strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

}  // namespace platform
