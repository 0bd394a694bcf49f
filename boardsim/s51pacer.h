// Keeps the 8051 simulator at the chip's own speed.
//
// s51 has no real-time mode: left running it simulates as fast as the host allows. So
// the link runs it in slices ("step N" on its console, N instructions), each reply
// telling the clock ticks the slice took, and keeps the next slice queued so s51 never
// idles in its console loop (which sleeps 100 ms when no command is waiting). After
// every reply the pacer compares the chip time simulated so far with the real time
// since the start: when the simulation is ahead by more than kPacerHoldAheadUs it asks
// for a pause (the link holds s51 with SIGSTOP) until real time has caught up, so no
// processor time is spent waiting. Holding only past that lead, not after every slice,
// keeps the stops (each one costs s51 a context switch and a cold cache) to a few dozen
// a second; what the lead puts early is only serial output, by at most the lead. When it is behind by more than kPacerMaxLagUs the host is too slow: the lag
// is written off (the simulation does not race to make it up) and counted.
//
// Times are real microseconds passed in by the caller, so the pacer itself is plain
// arithmetic a test can drive with made-up replies.
#pragma once
#include <cstdint>

namespace tools {

constexpr int64_t kChipXtalHz = 11059200;  // the board's crystal: 11.0592 MHz
constexpr int kTicksPerMachineCycle = 12;  // an 8051 machine cycle takes 12 clocks
constexpr int64_t kPacerSliceUs = 5000;    // chip time one slice simulates
constexpr int64_t kPacerMaxLagUs = 250000; // lag beyond this is written off
// s51 runs on while it is at most this far ahead of real time; past it, it is held
// until real time has caught up with it.
constexpr int64_t kPacerHoldAheadUs = 20000;
// A typed byte may set the chip's time back (PacerInputAt) by this much in all; the
// setback is paid back by holding s51 kPacerRepayPerMille of real time longer, so the
// chip's time never runs more than this ahead of real time and stays within 1 % of the
// chip's speed over any 10 s however fast the user types.
constexpr int64_t kPacerMaxSetbackUs = 40000;
constexpr int64_t kPacerRepayPerMille = 5;  // 0.5 %
constexpr int64_t kPacerWindowUs = 1000000;// speed is measured over this real time
// Below this share of the chip's speed (over a window) the host is too slow.
constexpr double kPacerSlowSpeed = 0.98;

struct S51Pacer {
  int64_t xtalHz = kChipXtalHz;
  bool started = false;        // the first reply came
  int64_t originUs = 0;        // real time at which chip time 0 was (set by the first
                               // reply, moves on when lag is written off)
  int64_t ticks = 0;           // clock ticks simulated by the finished slices
  double ticksPerInstruction = 12;  // of the last slice; sizes the next one
  bool clockStopped = false;   // a slice took no ticks: the program stopped the clock
  int64_t pauseUntilUs = -1;   // >= 0: s51 must be held until then
  int64_t lostUs = 0;          // lag written off in all
  int64_t setbackUs = 0;       // chip time set back for typed bytes, not yet paid back
  int64_t repaidToUs = 0;      // real time up to which the setback has been paid back
  // speed over the last full window
  int64_t windowStartUs = 0;
  int64_t windowStartTicks = 0;
  double speed = 0;            // chip time / real time of the last window (1 = chip's)
  bool haveSpeed = false;
  bool tooSlow = false;        // the last window ran below kPacerSlowSpeed
};

// Starts pacing for a crystal of xtalHz (clock ticks per second); the chip's time
// starts with the first reply.
void PacerInit(S51Pacer& p, int64_t xtalHz, int64_t nowUs);
// Instructions for the next slice: about kPacerSliceUs of chip time at the last
// slice's ticks per instruction; 0 once the clock stopped.
int64_t PacerSliceInstructions(const S51Pacer& p);
// Chip time of the finished slices, in microseconds.
int64_t PacerChipUs(const S51Pacer& p);
// Chip time `instructions` take at the last slice's ticks per instruction.
int64_t PacerInHandUs(const S51Pacer& p, int64_t instructions);
// A slice of `instructions` took `ticks` clock ticks; its reply came at nowUs. Updates
// the pause (pauseUntilUs: set when the chip time is more than kPacerHoldAheadUs ahead of
// nowUs, to the moment real time reaches it), the written-off lag and the speed window. Returns true when
// tooSlow changed with this reply (the caller reports it).
bool PacerSliceDone(S51Pacer& p, int64_t instructions, int64_t ticks, int64_t nowUs);
// A byte for the program came at nowUs, and s51 takes it in only once the chip has
// reached chipUs (after the slices s51 already holds, and s51 is mostly held some
// milliseconds ahead of real time). A board takes a byte in as it comes, so the chip's
// time is set back to meet it: chipUs becomes due at nowUs, s51 runs on without a hold
// until it has caught up, and the program answers as late as the board would, not later
// by the chip time s51 had in hand. The setback is bounded by what is left of
// kPacerMaxSetbackUs; PacerSliceDone pays it back slowly.
void PacerInputAt(S51Pacer& p, int64_t chipUs, int64_t nowUs);
// True while s51 must stay held at real time nowUs.
bool PacerPaused(const S51Pacer& p, int64_t nowUs);
// Real time at which the chip reaches the end of the finished slices.
int64_t PacerDueUs(const S51Pacer& p);

// The ports as the chip shows them. A slice's reply usually comes before the chip gets
// to the slice's end (s51 runs ahead until it is held), so its P0-P3 wait for that
// moment: the view and the log show a pin change when the board would make it, not
// when s51 happened to report it. Plain times, like the pacer.
struct PortsAt {
  int64_t dueUs = 0;
  uint8_t ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};
struct PortsTimeline {
  uint8_t shown[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // P0-P3 at the last PortsAdvance
  PortsAt ahead[64];                             // ports still in the chip's future,
  int count = 0;                                 // oldest first
};
// Resets to the latches after reset (FFh) with nothing ahead.
void PortsInit(PortsTimeline& t);
// A slice left `ports`, which the chip reaches at dueUs; shown at once when that is
// not after nowUs (and everything before it too). Ports the same as those before them
// are not kept.
void PortsAdd(PortsTimeline& t, int64_t dueUs, const uint8_t ports[4], int64_t nowUs);
// Shows every entry due by nowUs.
void PortsAdvance(PortsTimeline& t, int64_t nowUs);
// When the next entry falls due, -1 when none waits.
int64_t PortsNextDueUs(const PortsTimeline& t);

}  // namespace tools
