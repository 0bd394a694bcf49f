// The pacing arithmetic and the console reply reader, fed with made-up replies and
// times: no simulator and no real time involved.
#include "boardsim/s51pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "boardsim/s51link.h"

namespace {

using tools::S51Pacer;

constexpr int64_t kSliceTicks = tools::kChipXtalHz * tools::kPacerSliceUs / 1000000;  // 55296

// Feeds `count` slices of kSliceTicks each, the reply of each coming `hostUs` after the
// later of the last reply and the end of the last pause (s51 runs only when released).
// Returns the real time after the last reply.
int64_t RunSlices(S51Pacer& p, int64_t& now, int count, int64_t hostUs) {
  for (int i = 0; i < count; ++i) {
    if (p.pauseUntilUs > now) now = p.pauseUntilUs;
    now += hostUs;
    tools::PacerSliceDone(p, tools::PacerSliceInstructions(p), kSliceTicks, now);
  }
  return now;
}

TEST(S51Pacer, FastHostIsHeldToTheChipsSpeed) {
  S51Pacer p;
  int64_t now = 1'000'000;
  tools::PacerInit(p, tools::kChipXtalHz, now);
  // s51 five times as fast as the chip: each 5 ms slice takes 1 ms of the host.
  RunSlices(p, now, 2000, 1000);  // 10 s of chip time
  // The chip time simulated matches the real time since the first reply to within the
  // lead allowed and a slice.
  int64_t chip = tools::PacerChipUs(p);
  EXPECT_EQ(chip, 10'000'000);
  int64_t ahead = p.originUs + chip - now;
  EXPECT_GE(ahead, 0);
  EXPECT_LE(ahead, tools::kPacerHoldAheadUs + tools::kPacerSliceUs);
  ASSERT_TRUE(p.haveSpeed);
  EXPECT_NEAR(p.speed, 1.0, 0.005);
  EXPECT_FALSE(p.tooSlow);
  EXPECT_EQ(p.lostUs, 0);
}

// s51 is held only once it is more than the lead allowed ahead, and then until real
// time has caught up with the chip.
TEST(S51Pacer, HoldsOnlyPastTheLeadAllowed) {
  const int64_t lead = tools::kPacerHoldAheadUs;
  struct Case {
    const char* name;
    int64_t aheadUs;  // chip time at the reply minus real time
    bool held;
  };
  const Case cases[] = {
      {"behind", -3000, false},
      {"on time", 0, false},
      {"a slice ahead", tools::kPacerSliceUs, false},
      {"just at the lead", lead, false},
      {"just past the lead", lead + 100, true},
      {"far ahead", 10 * lead, true},
  };
  for (const Case& c : cases) {
    S51Pacer p;
    tools::PacerInit(p, tools::kChipXtalHz, 0);
    // First reply: chip time 5 ms ends at real time 5 ms (the origin is 0).
    tools::PacerSliceDone(p, 4608, kSliceTicks, tools::kPacerSliceUs);
    // The second slice is as long as needed to put the chip `aheadUs` ahead of the
    // reply's real time of 100 ms.
    const int64_t now = 100'000;
    const int64_t ticks = (now + c.aheadUs) * tools::kChipXtalHz / 1'000'000 - kSliceTicks;
    tools::PacerSliceDone(p, 4608, ticks, now);
    EXPECT_EQ(tools::PacerPaused(p, now), c.held) << c.name;
    if (c.held) {
      EXPECT_EQ(p.pauseUntilUs, tools::PacerDueUs(p)) << c.name << ": held until the chip's time";
      EXPECT_FALSE(tools::PacerPaused(p, tools::PacerDueUs(p))) << c.name;
    }
  }
}

// On a fast host the holds come once per stretch of slices that runs past the lead,
// not after every slice: here s51 runs five times the chip's speed, so about every
// sixth slice.
TEST(S51Pacer, FastHostIsHeldOncePerStretchNotPerSlice) {
  S51Pacer p;
  int64_t now = 0;
  tools::PacerInit(p, tools::kChipXtalHz, now);
  int holds = 0;
  int64_t mostAhead = 0;
  for (int i = 0; i < 2000; ++i) {  // 10 s of chip time
    if (p.pauseUntilUs > now) now = p.pauseUntilUs;
    now += 1000;
    tools::PacerSliceDone(p, tools::PacerSliceInstructions(p), kSliceTicks, now);
    holds += tools::PacerPaused(p, now);
    mostAhead = std::max(mostAhead, tools::PacerDueUs(p) - now);
  }
  EXPECT_GT(holds, 300) << "s51 is still held to the chip's speed";
  EXPECT_LT(holds, 500) << "a hold after each slice costs s51 a stop each time";
  EXPECT_LE(mostAhead, tools::kPacerHoldAheadUs + tools::kPacerSliceUs);
  EXPECT_NEAR(double(now), 10'000'000.0, double(tools::kPacerHoldAheadUs + tools::kPacerSliceUs));
}

// A typed byte reaches the program only after the slices s51 holds, while s51 is
// mostly held ahead of real time. The chip's time is set back so that the moment s51
// takes the byte in is the moment it came: no hold keeps s51 from it, and the answer
// comes as late as the board's would.
TEST(S51Pacer, ByteTakenInLateSetsTheChipBackToItsArrival) {
  const int64_t lead = tools::kPacerHoldAheadUs;
  struct Case {
    const char* name;
    int64_t inHandUs;   // chip time s51 runs before it takes the byte in
    int64_t shiftUs;    // expected setback of the chip's time
  };
  const Case cases[] = {
      {"held past the lead, three slices in hand", 3 * tools::kPacerSliceUs,
       lead + 1000 + 3 * tools::kPacerSliceUs},
      {"held past the lead, nothing in hand", 0, lead + 1000},
      {"more in hand than a setback may take", 3 * tools::kPacerMaxSetbackUs,
       tools::kPacerMaxSetbackUs},
  };
  for (const Case& c : cases) {
    S51Pacer p;
    tools::PacerInit(p, tools::kChipXtalHz, 0);
    tools::PacerSliceDone(p, 4608, kSliceTicks, tools::kPacerSliceUs);  // origin 0
    // The chip is lead + 1 ms ahead of the reply at 100 ms: s51 is held.
    const int64_t now = 100'000;
    const int64_t ticks = (now + lead + 1000) * tools::kChipXtalHz / 1'000'000 - kSliceTicks;
    tools::PacerSliceDone(p, 4608, ticks, now);
    ASSERT_TRUE(tools::PacerPaused(p, now)) << c.name;
    const int64_t origin = p.originUs;
    tools::PacerInputAt(p, tools::PacerChipUs(p) + c.inHandUs, now);
    EXPECT_NEAR(double(origin - p.originUs), double(c.shiftUs), 1.0) << c.name;  // ticks to µs
    EXPECT_FALSE(tools::PacerPaused(p, now)) << c.name << ": s51 runs on to the byte";
    if (c.shiftUs < tools::kPacerMaxSetbackUs) {
      EXPECT_EQ(p.originUs + tools::PacerChipUs(p) + c.inHandUs, now) << c.name;
    }
    // The setback is not lag: the reply of the next slice, 1 ms later, writes nothing off.
    tools::PacerSliceDone(p, 4608, kSliceTicks, now + 1000);
    EXPECT_EQ(p.lostUs, 0) << c.name;
  }
  // A chip that is behind when the byte comes, or one that has not started or whose clock
  // stands still, keeps its time.
  S51Pacer behind;
  tools::PacerInit(behind, tools::kChipXtalHz, 0);
  tools::PacerSliceDone(behind, 4608, kSliceTicks, tools::kPacerSliceUs);
  const int64_t origin = behind.originUs;
  tools::PacerInputAt(behind, tools::PacerChipUs(behind) + 2000, 50'000);
  EXPECT_EQ(behind.originUs, origin);
  S51Pacer fresh;
  tools::PacerInit(fresh, tools::kChipXtalHz, 0);
  tools::PacerInputAt(fresh, 30'000, 0);
  EXPECT_EQ(fresh.originUs, 0);
  S51Pacer stopped;
  tools::PacerInit(stopped, tools::kChipXtalHz, 0);
  tools::PacerSliceDone(stopped, 4608, kSliceTicks, tools::kPacerSliceUs);
  tools::PacerSliceDone(stopped, 4608, 0, 6000);
  const int64_t stoppedOrigin = stopped.originUs;
  tools::PacerInputAt(stopped, tools::PacerChipUs(stopped) + 30'000, 6000);
  EXPECT_EQ(stopped.originUs, stoppedOrigin);
}

// Each typed byte that comes while s51 stands ahead sets the chip's time back, so a user
// typing five keys a second would make the chip run ahead of real time by that much
// each time. The setbacks are bounded and paid back: over 10 s of typing the chip's time
// stays within the bound of real time, a second byte gets only what is left, and once
// the typing stops the setback is paid back in full.
TEST(S51Pacer, TypingNeverRunsTheChipAheadOfRealTime) {
  S51Pacer p;
  int64_t now = 0;
  tools::PacerInit(p, tools::kChipXtalHz, now);
  RunSlices(p, now, 10, 1000);
  const int64_t origin = p.originUs;
  const int64_t start = now;
  const int64_t startChip = tools::PacerChipUs(p);
  int64_t mostAhead = 0;
  for (int key = 0; key < 50; ++key) {  // a key every 200 ms for 10 s
    // s51 runs five times the chip's speed and is held past the lead; the byte waits
    // for three slices s51 holds.
    tools::PacerInputAt(p, tools::PacerChipUs(p) + 3 * tools::kPacerSliceUs, now);
    const int64_t until = now + 200'000;
    while (now < until) RunSlices(p, now, 1, 1000);
    // Chip time simulated since the start against the real time since then.
    mostAhead = std::max(mostAhead, tools::PacerChipUs(p) - startChip - (now - start));
  }
  EXPECT_LE(mostAhead, tools::kPacerMaxSetbackUs + tools::kPacerHoldAheadUs + tools::kPacerSliceUs);
  EXPECT_LE(p.setbackUs, tools::kPacerMaxSetbackUs);
  EXPECT_GT(p.setbackUs, 0);
  // A byte when the setback is used up to its bound sets nothing back.
  S51Pacer full = p;
  full.setbackUs = tools::kPacerMaxSetbackUs;
  const int64_t fullOrigin = full.originUs;
  tools::PacerInputAt(full, tools::PacerChipUs(full) + 3 * tools::kPacerSliceUs, now);
  EXPECT_EQ(full.originUs, fullOrigin);
  // Paid back at 0.5 % of real time: 40 ms take 8 s, then the chip keeps the old time.
  RunSlices(p, now, 2000, 1000);  // 10 s without a key
  EXPECT_EQ(p.setbackUs, 0);
  EXPECT_EQ(p.originUs, origin);
  EXPECT_EQ(p.lostUs, 0);
}

TEST(S51Pacer, SlowHostIsReportedOnceAndItsLagWrittenOff) {
  S51Pacer p;
  int64_t now = 0;
  tools::PacerInit(p, tools::kChipXtalHz, now);
  // Half the chip's speed: a 5 ms slice takes 10 ms.
  int changes = 0;
  for (int i = 0; i < 400; ++i) {
    now += 10000;
    changes += tools::PacerSliceDone(p, tools::PacerSliceInstructions(p), kSliceTicks, now);
  }
  EXPECT_TRUE(p.tooSlow);
  EXPECT_EQ(changes, 1) << "the change is reported once, not with every slice";
  EXPECT_NEAR(p.speed, 0.5, 0.01);
  EXPECT_FALSE(tools::PacerPaused(p, now)) << "a slow simulation is never held";
  // The lag beyond kPacerMaxLagUs is written off instead of raced after: the chip time
  // trails real time by no more than that.
  EXPECT_GT(p.lostUs, 1'000'000);
  int64_t trail = now - (p.originUs + tools::PacerChipUs(p));
  EXPECT_GE(trail, 0);
  EXPECT_LE(trail, tools::kPacerMaxLagUs);
  // Back on a fast host: the pacer holds s51 again and says so once.
  changes = 0;
  for (int i = 0; i < 400; ++i) {
    if (p.pauseUntilUs > now) now = p.pauseUntilUs;
    now += 1000;
    changes += tools::PacerSliceDone(p, tools::PacerSliceInstructions(p), kSliceTicks, now);
  }
  EXPECT_FALSE(p.tooSlow);
  EXPECT_EQ(changes, 1);
}

TEST(S51Pacer, ShortStallIsMadeUpLongOneWrittenOff) {
  struct Case {
    int64_t stallUs;
    bool writtenOff;
  };
  const Case cases[] = {{50'000, false}, {400'000, true}};
  for (const Case& c : cases) {
    S51Pacer p;
    int64_t now = 0;
    tools::PacerInit(p, tools::kChipXtalHz, now);
    RunSlices(p, now, 100, 1000);
    now += c.stallUs;  // the host stalled s51 (or the link) this long
    RunSlices(p, now, 1, 1000);
    EXPECT_EQ(p.lostUs > 0, c.writtenOff) << "stall of " << c.stallUs << " us";
    if (!c.writtenOff) {
      // Not held: it runs at full speed until the chip's time has caught up.
      EXPECT_FALSE(tools::PacerPaused(p, now)) << "stall of " << c.stallUs << " us";
    }
  }
}

TEST(S51Pacer, SliceSizeFollowsTheProgramsInstructionMix) {
  struct Case {
    int64_t xtalHz;
    int64_t ticksPerInstruction;  // of the slice before
    int64_t instructions;         // of the next slice
  };
  const Case cases[] = {
      {tools::kChipXtalHz, 12, 4608},  // 1-cycle instructions at 11.0592 MHz
      {tools::kChipXtalHz, 24, 2304},  // 2-cycle loops (djnz, jnb)
      {12'000'000, 24, 2500},          // a 12 MHz crystal: 60000 ticks per 5 ms
  };
  for (const Case& c : cases) {
    S51Pacer p;
    tools::PacerInit(p, c.xtalHz, 0);
    tools::PacerSliceDone(p, 1000, 1000 * c.ticksPerInstruction, 100);
    EXPECT_EQ(tools::PacerSliceInstructions(p), c.instructions) << c.xtalHz;
  }
}

TEST(S51Pacer, StoppedClockEndsTheSlices) {
  S51Pacer p;
  tools::PacerInit(p, tools::kChipXtalHz, 0);
  tools::PacerSliceDone(p, 4608, kSliceTicks, 1000);
  // Power-down: the step takes no ticks, the oscillator stands still.
  tools::PacerSliceDone(p, 4608, 0, 2000);
  EXPECT_TRUE(p.clockStopped);
  EXPECT_EQ(tools::PacerSliceInstructions(p), 0);
  EXPECT_FALSE(tools::PacerPaused(p, 2000));
}

// ---- console replies ----

// Replies that come ahead of the chip show their ports when the chip gets there, in
// order; one already due shows at once with everything before it.
TEST(PortsTimeline, PortsShowWhenTheChipReachesThem) {
  tools::PortsTimeline t;
  tools::PortsInit(t);
  const uint8_t a[4] = {0xFF, 0xFE, 0xFF, 0xFF}, b[4] = {0xFF, 0xFF, 0xFF, 0xFF},
                c[4] = {0x00, 0xFE, 0x12, 0x34};
  // A slice that changed nothing needs no wake-up.
  tools::PortsAdd(t, 2000, b, 1000);
  EXPECT_EQ(tools::PortsNextDueUs(t), -1);
  // s51 ran three slices ahead: they fall due at 5, 10 and 15 ms (and one between that
  // changed nothing).
  tools::PortsAdd(t, 5000, a, 1000);
  tools::PortsAdd(t, 7500, a, 1100);
  tools::PortsAdd(t, 10000, b, 1200);
  tools::PortsAdd(t, 15000, c, 1400);
  EXPECT_EQ(t.shown[1], 0xFF) << "nothing is due yet";
  EXPECT_EQ(tools::PortsNextDueUs(t), 5000);
  struct Step {
    int64_t nowUs;
    uint8_t p1;
    int64_t next;
  };
  const Step steps[] = {{4999, 0xFF, 5000}, {5000, 0xFE, 10000}, {12000, 0xFF, 15000},
                        {20000, 0xFE, -1}};
  for (const Step& st : steps) {
    tools::PortsAdvance(t, st.nowUs);
    EXPECT_EQ(t.shown[1], st.p1) << "at " << st.nowUs;
    EXPECT_EQ(tools::PortsNextDueUs(t), st.next) << "at " << st.nowUs;
  }
  EXPECT_EQ(t.shown[2], 0x12);
  // A host that fell behind: a reply already due shows at once,
  tools::PortsAdd(t, 25000, b, 26000);
  EXPECT_EQ(t.shown[1], 0xFF);
  // and takes the ones still waiting before it along.
  tools::PortsAdd(t, 30000, c, 26000);
  EXPECT_EQ(t.shown[0], 0xFF);
  tools::PortsAdd(t, 31000, a, 32000);
  EXPECT_EQ(t.shown[0], 0xFF);
  EXPECT_EQ(t.shown[1], 0xFE);
  EXPECT_EQ(t.shown[2], 0xFF) << "the latest slice shows, not the one before it";
  EXPECT_EQ(tools::PortsNextDueUs(t), -1);
}

TEST(PortsTimeline, AFullLineShowsItsOldestEntryEarlyRatherThanDropOne) {
  tools::PortsTimeline t;
  tools::PortsInit(t);
  const int n = int(sizeof t.ahead / sizeof t.ahead[0]);
  for (int i = 0; i <= n; ++i) {
    const uint8_t p[4] = {uint8_t(i), 0, 0, 0};
    tools::PortsAdd(t, 1000 * (i + 1), p, 0);
  }
  EXPECT_EQ(t.shown[0], 0) << "the first entry came out early to make room";
  EXPECT_EQ(t.count, n);
  tools::PortsAdvance(t, 1000 * (n + 1));
  EXPECT_EQ(t.shown[0], uint8_t(n)) << "and the last one is still there";
}

TEST(S51TakeReply, ReadsTicksAndPortsPastEchoesAndDumps) {
  const std::string dump =
      "\nStop at 0x000019: (109) stepped 55296 ticks\n     R0 R1 R2 R3 R4 R5 R6 R7\n"
      "0x0019    30 98 fd JNB    0x980x98 <SCON>.0,0x0019 <.loop$3>\x1b[0K\nF 0x000019\n";
  struct Case {
    std::string name;
    std::string answer;
    bool complete;
    int64_t ticks;
    uint8_t ports[4];
  };
  const Case cases[] = {
      {"plain", dump + "Simulated 55296 ticks (5.000e-03 sec)\nHost usage: x\n0x12345678\n", true,
       55296, {0x12, 0x34, 0x56, 0x78}},
      // s51 echoes a command it has read in part in front of an answer's line
      {"echo before the ports", dump + "Simulated 24 ticks\nexpr uart00xffa5ff00\n", true, 24,
       {0xFF, 0xA5, 0xFF, 0x00}},
      {"echo before the ticks", "step Simulated 110592 ticks (1e-2 sec)\n0x00000001\n", true,
       110592, {0, 0, 0, 1}},
      {"answer of a check command", "Simulated 12 ticks\n1\n0x80ff0102\n", true, 12,
       {0x80, 0xFF, 0x01, 0x02}},
      {"ports line not yet whole", dump + "Simulated 55296 ticks\n0x1234", false, 0, {}},
      {"ports before any step", "uCsim 0.6.4\n0x12345678\n", false, 0, {}},
      {"register dump only", dump, false, 0, {}},
  };
  for (const Case& c : cases) {
    std::string answer = c.answer;
    tools::S51Reply r;
    ASSERT_EQ(tools::S51TakeReply(answer, r), c.complete) << c.name;
    if (!c.complete) {
      EXPECT_EQ(answer, c.answer) << c.name << ": an incomplete reply stays";
      continue;
    }
    EXPECT_EQ(r.ticks, c.ticks) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.ports[i], c.ports[i]) << c.name << " P" << i;
    EXPECT_TRUE(answer.empty()) << c.name;
  }
}

TEST(S51TakeReply, TakesRepliesOneAtATime) {
  std::string answer =
      "Simulated 100 ticks\n0x00000001\nSimulated 200 ticks\n0x00000002\nSimulated 3";
  tools::S51Reply r;
  ASSERT_TRUE(tools::S51TakeReply(answer, r));
  EXPECT_EQ(r.ticks, 100);
  ASSERT_TRUE(tools::S51TakeReply(answer, r));
  EXPECT_EQ(r.ticks, 200);
  EXPECT_EQ(r.ports[3], 2);
  EXPECT_FALSE(tools::S51TakeReply(answer, r));
  EXPECT_EQ(answer, "Simulated 3");
}

}  // namespace
