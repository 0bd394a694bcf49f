// The program on the core, paced: when bytes and port changes come out against the
// chip's own time, that a byte from the PC meets the program at the moment it came
// although the core had run ahead, that a stretch run again releases nothing twice and
// loses nothing, and what a host too slow or a flood of bytes does. Times are made up
// by the test: nothing here waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/chiprun.h"
#include "tests/support/asm8051.h"

namespace {

using tools::ChipRun;

// Timer 1 at 9600 baud (a bit is 96 machine cycles, 104.17 us), serial mode 1.
const char* kSerialSetUp = R"(
        .org 0
        mov sp,#0x30
        mov tmod,#0x21
        mov th1,#0xfd
        mov tl1,#0xfd
        setb tr1
        mov scon,#0x50
)";

std::vector<uint8_t> Build(const std::string& body) {
  std::string error;
  auto bytes = chiptest::Assemble(std::string(kSerialSetUp) + body, error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

constexpr int64_t kStartUs = 10'000'000;
constexpr double kBitUs = 1e6 / 9600;

// Services the run every `stepUs` up to `untilUs`, collecting released bytes with the
// time they were taken.
struct Released {
  std::string bytes;
  std::vector<int64_t> at;
};
void ServeUntil(ChipRun& r, int64_t& now, int64_t untilUs, Released& out, int64_t stepUs = 100) {
  while (now < untilUs) {
    now = std::min(untilUs, now + stepUs);
    tools::ChipRunService(r, now);
    std::string b = tools::ChipRunTakeBytes(r, now);
    for (char c : b) {
      out.bytes.push_back(c);
      out.at.push_back(now);
    }
  }
}

TEST(ChipRun, ATypedByteIsAnsweredAtTheChipsTimeThoughTheCoreRanAhead) {
  // Waits for a byte, counts 2 012 053 machine cycles, echoes it.
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  ASSERT_TRUE(tools::ChipRunStart(r, Build(R"(
loop:   jnb ri,loop
        clr ri
        mov a,sbuf
        mov r2,#0x10
w2:     mov r1,#0xfa
w1:     mov r0,#0xfa
        djnz r0,.
        djnz r1,w1
        djnz r2,w2
        clr ti
        mov sbuf,a
        sjmp loop
)"), kStartUs, error)) << error;
  int64_t now = kStartUs;
  Released out;
  ServeUntil(r, now, kStartUs + 300'000, out);
  // On to a moment the core has run far ahead of; the byte comes then.
  while (tools::ChipRunCycleUs(r, r.chip->cycles) < now + 40'000) ServeUntil(r, now, now + 100, out);
  const int64_t typed = now;
  const uint8_t a = 'a';
  tools::ChipRunInput(r, &a, 1, typed);
  ServeUntil(r, now, typed + 2'500'000, out);
  ASSERT_EQ(out.bytes, "a");
  // 10 bits in, the program's 2 012 053 cycles (and a few around them), 10 bits out
  // after at most one bit for the transmitter's divide-by-16.
  const double expected = 10 * kBitUs + 2012053 / 0.9216 + 10 * kBitUs;
  EXPECT_NEAR(double(r.bytesReleased ? out.at[0] - typed : 0), expected, kBitUs + 100);
  EXPECT_GE(r.reruns, 1u);
}

TEST(ChipRun, BytesSentBackToBackLeaveOneFrameApartAndRerunsReleaseNoneTwice) {
  // Sends 0, 1, 2 ... without a pause; bytes from the PC, which it never reads, make the
  // core run its stretches again.
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  ASSERT_TRUE(tools::ChipRunStart(r, Build(R"(
        mov a,#0
next:   mov sbuf,a
        jnb ti,.
        clr ti
        inc a
        sjmp next
)"), kStartUs, error)) << error;
  int64_t now = kStartUs;
  Released out;
  for (int i = 0; i < 100; ++i) {
    ServeUntil(r, now, now + 3'000, out, 250);
    const uint8_t x = 'x';
    tools::ChipRunInput(r, &x, 1, now);
  }
  ASSERT_GE(out.bytes.size(), 280u);
  EXPECT_GE(r.reruns, 100u);
  for (size_t i = 0; i < out.bytes.size(); ++i)
    ASSERT_EQ(uint8_t(out.bytes[i]), uint8_t(i)) << "byte " << i << ": none lost, none twice";
  // Each released within one service (250 us) of its stop bit's end.
  for (size_t i = 1; i < out.at.size(); ++i) {
    const int64_t gap = out.at[i] - out.at[i - 1];
    EXPECT_NEAR(double(gap), 10 * kBitUs, 260) << i;
  }
}

TEST(ChipRun, PortChangesComeWithTheCycleTheyHappenedAt) {
  // CPL P1.0 in a counted loop.
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  ASSERT_TRUE(tools::ChipRunStart(r, Build(R"(
toggle: cpl p1.0          ; 1 cycle
        mov r7,#100       ; 1
d1:     mov r6,#48        ; 1
d2:     djnz r6,d2        ; 2 each
        djnz r7,d1        ; 2
        sjmp toggle       ; 2
)"), kStartUs, error)) << error;
  // between two toggles: 1 + 1 + 100 * (1 + 48 * 2 + 2) + 2 = 9 904 cycles
  const double periodUs = 9904 / 0.9216;
  int64_t now = kStartUs;
  std::vector<tools::ChipPorts> seen;
  while (now < kStartUs + 200'000) {
    now += 3'000;
    tools::ChipRunService(r, now);
    tools::ChipPorts p;
    while (tools::ChipRunTakePorts(r, now, p)) {
      EXPECT_LE(p.dueUs, now);
      seen.push_back(p);
    }
  }
  // only P1's changes count
  std::vector<int64_t> toggles;
  uint8_t last = 0xFF;
  for (const tools::ChipPorts& p : seen) {
    if (p.ports[1] != last) toggles.push_back(p.dueUs);
    last = p.ports[1];
  }
  ASSERT_GE(toggles.size(), 15u);
  for (size_t i = 1; i < toggles.size(); ++i)
    EXPECT_NEAR(double(toggles[i] - toggles[i - 1]), periodUs, 1.5) << i;
}

TEST(ChipRun, AHostTooSlowLosesTheLagAndSaysSo) {
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  ASSERT_TRUE(tools::ChipRunStart(r, Build("        sjmp .\n"), kStartUs, error)) << error;
  int64_t now = kStartUs;
  Released out;
  ServeUntil(r, now, kStartUs + 1'500'000, out, 10'000);
  EXPECT_TRUE(tools::ChipRunTakeNotes(r).empty());
  // The host stops boardsim for 2 s: the chip does not race to make it up.
  now += 2'000'000;
  tools::ChipRunService(r, now);
  EXPECT_GE(r.lostUs, 1'900'000);
  EXPECT_LE(tools::ChipRunCycleUs(r, r.chip->cycles), now + tools::kRunAheadUs + 1000);
  ServeUntil(r, now, now + 1'500'000, out, 10'000);
  std::vector<std::string> notes = tools::ChipRunTakeNotes(r);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("host too slow"), std::string::npos) << notes[0];
}

TEST(ChipRun, AFloodFromThePcIsCutAtTheQueueAndSaid) {
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  ASSERT_TRUE(tools::ChipRunStart(r, Build("        sjmp .\n"), kStartUs, error)) << error;
  std::vector<uint8_t> flood(200'000, 'z');
  tools::ChipRunInput(r, flood.data(), flood.size(), kStartUs + 1000);
  EXPECT_LE(r.pending.size(), tools::kMaxPendingBytes);
  EXPECT_GT(r.rxdDropped, 0u);
  EXPECT_EQ(r.rxdDropped, flood.size() - tools::kMaxPendingBytes);
  std::vector<std::string> notes = tools::ChipRunTakeNotes(r);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("dropped"), std::string::npos) << notes[0];
}

TEST(ChipRun, APcAtAnotherBaudRateGivesTheProgramGarbage) {
  struct Case {
    int baud;
    bool right;
  } cases[] = {{9600, true}, {19200, false}, {4800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    ChipRun r;
    tools::ChipRunInit(r, tools::kChipXtalHz);
    tools::LineFormat f = tools::kBoardLineFormat;
    f.baud = c.baud;
    tools::ChipRunSetFormat(r, f);
    std::string error;
    ASSERT_TRUE(tools::ChipRunStart(r, Build(R"(
loop:   jnb ri,loop
        clr ri
        mov a,sbuf
        inc a
        mov sbuf,a
        sjmp loop
)"), kStartUs, error)) << error;
    int64_t now = kStartUs;
    Released out;
    ServeUntil(r, now, kStartUs + 100'000, out);
    const uint8_t a = 'A';
    tools::ChipRunInput(r, &a, 1, now);
    ServeUntil(r, now, now + 100'000, out);
    EXPECT_EQ(out.bytes == "B", c.right) << "got " << out.bytes.size() << " bytes";
  }
}

TEST(ChipRun, AnImageLargerThanTheCodeMemoryIsRefused) {
  ChipRun r;
  tools::ChipRunInit(r, tools::kChipXtalHz);
  std::string error;
  EXPECT_FALSE(tools::ChipRunStart(r, std::vector<uint8_t>(65537, 0), kStartUs, error));
  EXPECT_NE(error.find("65537"), std::string::npos) << error;
  EXPECT_FALSE(tools::ChipRunRunning(r));
}

}  // namespace
