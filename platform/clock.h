// Monotonic time and sleeping, with a real back end and a virtual one for tests.
//
// Real: CLOCK_MONOTONIC and clock_nanosleep (absolute deadlines, so paced loops do not
// drift). Virtual: time only moves when somebody sleeps or a test back end advances it,
// so a 4-second wait costs nothing and every wait is recorded for assertions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Microseconds since an arbitrary fixed point; never goes backwards.
int64_t NowUs();
inline int64_t NowMs() { return NowUs() / 1000; }

// Sleeps for the given time (nothing for values <= 0). Never busy-waits.
void SleepUs(int64_t us);
inline void SleepMs(int64_t ms) { SleepUs(ms * 1000); }
// Sleeps until NowUs() >= deadline.
void SleepUntilUs(int64_t deadlineUs);

// Switches the whole process to the virtual clock, starting at startUs, and clears
// the record of sleeps. UseRealClock switches back.
void UseVirtualClock(int64_t startUs = 0);
void UseRealClock();
bool ClockIsVirtual();

// Virtual clock only: moves time forward to t (no-op if t is in the past). Test back
// ends of devices call this when a wait of theirs ends at a known time.
void VirtualAdvanceToUs(int64_t t);
// Virtual clock only: every SleepUs/SleepUntilUs duration since UseVirtualClock, in us.
const std::vector<int64_t>& VirtualSleeps();

// The local time of day as "HH:MM:SS" (wall clock, for display only).
std::string WallClockText();

}  // namespace platform
