// The reference board's firmware (firmware/board.asm) on the core, wired as the board
// is: its receiver, loader and monitor byte by byte as velko, sendfile and sfrdemo
// send, what lands in the RAM, and that bad input leaves a board a reset brings back.
// Times are made up by the test: nothing here waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/chiprun.h"
#include "firmware/firmware.h"
#include "tests/support/asm8051.h"

namespace {

using tools::ChipRun;

constexpr int64_t kT0 = 1'000'000;

// Answers each byte with the byte + 1 (as examples/ECHO.VLK does), from 0000h.
const char* kEcho = R"(
        .org 0
        ljmp go
        .org 0x33
go:     mov tmod,#0x20
        mov th1,#0xfd
        mov tl1,#0xfd
        setb tr1
        mov scon,#0x50
loop:   jnb ri,loop
        clr ri
        mov a,sbuf
        inc a
        mov sbuf,a
w:      jnb ti,w
        clr ti
        sjmp loop
)";

struct Board {
  ChipRun r;
  int64_t now = kT0;
  std::string out;  // what the board sent
  std::vector<tools::ChipStart> starts;

  explicit Board(bool run = true) {
    tools::ChipRunInit(r, tools::kChipXtalHz);
    std::string error;
    std::vector<uint8_t> rom(firmware::kImage, firmware::kImage + firmware::kImageSize);
    EXPECT_TRUE(tools::ChipRunBoot(r, rom, false, run, now, error)) << error;
  }
  void Wait(int64_t ms) {
    const int64_t until = now + ms * 1000;
    while (now < until) {
      now = std::min(until, now + 500);
      tools::ChipRunService(r, now);
      out += tools::ChipRunTakeBytes(r, now);
      tools::ChipStart s;
      while (tools::ChipRunTakeStart(r, now, s)) starts.push_back(s);
    }
  }
  void Lines(bool rts, bool dtr, int64_t thenMs) {
    tools::ChipRunLines(r, rts, dtr, now);
    Wait(thenMs);
  }
  void Send(const std::vector<uint8_t>& bytes, int64_t gapMs = 2) {
    for (uint8_t b : bytes) {
      tools::ChipRunInput(r, &b, 1, now);
      Wait(gapMs);
    }
  }
  std::string Take() {
    std::string s;
    s.swap(out);
    return s;
  }
  const uint8_t* xram() const { return r.chip->xram; }
};

std::vector<uint8_t> Echo() {
  std::string error;
  auto bytes = chiptest::Assemble(kEcho, error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// velko's method 1 (and sendfile's pulses): DTR+RTS, DTR alone, the bytes, DTR+RTS,
// RTS alone, both off.
void Method1(Board& b, const std::vector<uint8_t>& image, int64_t gapMs = 40) {
  b.Lines(true, true, 100);
  b.Lines(false, true, 200);
  b.Send(image, gapMs);
  b.Lines(true, true, 100);
  b.Lines(true, false, 100);
  b.Lines(false, false, 50);
}

// velko's methods 2 to 4 after the reset pulse, byte for byte.
std::vector<uint8_t> Method(int method, const std::vector<uint8_t>& code) {
  std::vector<uint8_t> s;
  if (method == 4) s.insert(s.end(), 10, 0x00);
  s.insert(s.end(), {0x60, 0x00, 0x00});
  for (uint8_t c : code) s.insert(s.end(), {0x01, c});
  if (method == 4) {
    s.insert(s.end(), {0x00, 0x00, 0x61, 0x80, 0x00});
  } else {
    const uint16_t base = method == 2 ? 0x3400 : 0x7800;
    s.push_back(0x00);
    for (int i = 0; i < 3; ++i)
      s.insert(s.end(), {0x62, uint8_t((base + i) >> 8), uint8_t((base + i) & 0xFF),
                         uint8_t(i == 0 ? 0x02 : 0x00)});
    s.insert(s.end(), {0x61, uint8_t(method == 2 ? 0x74 : 0x78), 0x00});
  }
  return s;
}

void ResetPulse(Board& b) {
  b.Lines(true, false, 100);
  b.Lines(false, false, 400);
}

TEST(Firmware, FitsTheEpromAndStartsAtItsResetVector) {
  ASSERT_GT(firmware::kImageSize, 3u);
  EXPECT_LE(firmware::kImageSize, firmware::kRomBytes);
  EXPECT_EQ(firmware::kImage[0], 0x02);  // ljmp
}

TEST(Firmware, Method1StoresTheStreamAndStartsItWhenTheFramingEnds) {
  Board b;
  const auto echo = Echo();
  Method1(b, echo);
  EXPECT_EQ(b.Take(), "");  // the receiver never answers
  ASSERT_EQ(b.starts.size(), 1u);
  EXPECT_EQ(b.starts[0].kind, firmware::kKindReceived);
  EXPECT_EQ(b.starts[0].image, echo);
  EXPECT_EQ(b.starts[0].startAddress, 0x0000);
  for (uint32_t q = 0; q < 4; ++q)
    EXPECT_EQ(std::vector<uint8_t>(b.xram() + q * 0x4000, b.xram() + q * 0x4000 + echo.size()), echo)
        << "quarter " << q;
  EXPECT_TRUE(tools::ChipRunProgramRuns(b.r));
  b.Send({'A', 'x'}, 5);
  EXPECT_EQ(b.Take(), "By");
  // A reset with DTR off afterwards does not start it again: the firmware waits.
  ResetPulse(b);
  EXPECT_FALSE(tools::ChipRunProgramRuns(b.r));
  b.Send({'A'}, 5);
  EXPECT_EQ(b.Take(), "");
  EXPECT_EQ(b.starts.size(), 1u);
}

TEST(Firmware, LoaderMethodsAnswerEachByteAndRunTheImageFromTheirStart) {
  const auto echo = Echo();
  const struct { int method; uint16_t start; int pokes; } cases[] = {
      {2, 0x7400, 3}, {3, 0x7800, 3}, {4, 0x8000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method));
    Board b;
    ResetPulse(b);
    b.Send(Method(c.method, echo));
    b.Wait(20);
    // one reply before each code byte and one after the last
    EXPECT_EQ(b.Take(), std::string(echo.size() + 1, '\x06'));
    ASSERT_EQ(b.starts.size(), 1u);
    EXPECT_EQ(b.starts[0].kind, firmware::kKindLoaded);
    EXPECT_EQ(b.starts[0].image, echo);
    EXPECT_EQ(b.starts[0].startAddress, c.start);
    EXPECT_EQ(b.starts[0].pokes, c.pokes);
    if (c.pokes) {
      const uint16_t base = c.method == 2 ? 0x3400 : 0x7800;
      for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t at = (base & 0x3FFF) + q * 0x4000;
        EXPECT_EQ(std::vector<uint8_t>(b.xram() + at, b.xram() + at + 3),
                  (std::vector<uint8_t>{0x02, 0x00, 0x00}));
      }
    }
    b.Send({'0', 'a'}, 5);
    EXPECT_EQ(b.Take(), "1b");  // the program answers, from its reset vector on
  }
}

TEST(Firmware, MonitorWritesQuietlyAndAnswersReads) {
  Board b;
  b.Wait(10);
  b.Send({0x02, 0x81});  // SP
  b.Send({0x02, 0x90});  // P1
  b.Send({0x01, 0x90, 0x5A});
  b.Send({0x02, 0x90});
  b.Send({0x01, 0xB8, 0x05, 0x02, 0xB8});  // IP
  b.Wait(5);
  EXPECT_EQ(b.Take(), std::string("\x07\xFF\x5A\x05", 4));
  EXPECT_EQ(b.r.chip->out[1], 0x5A);  // the pins follow
}

TEST(Firmware, BadInputLeavesABoardAResetBringsBack) {
  const auto echo = Echo();
  // a truncated loader download: the PC stops after a few code bytes
  {
    Board b;
    ResetPulse(b);
    auto bytes = Method(2, echo);
    bytes.resize(3 + 2 * 4);
    b.Send(bytes);
    b.Wait(50);
    EXPECT_EQ(b.Take(), std::string(5, '\x06'));
    b.Send({0x02, 0x81});
    ResetPulse(b);
    b.Take();
    b.Send({0x02, 0x81});
    b.Wait(5);
    EXPECT_EQ(b.Take(), "\x07");
  }
  // stray bytes between commands, and a header that comes too slowly
  {
    Board b;
    b.Send({0x37, 0xFF, 0x00});
    b.Send({0x60}, 200);
    b.Send({0x00, 0x00});
    b.Send({0x02, 0x81});
    b.Wait(5);
    EXPECT_EQ(b.Take(), "\x07");
  }
  // a reset in the middle of a stream with DTR on begins the download again
  {
    Board b;
    b.Lines(true, true, 100);
    b.Lines(false, true, 200);
    b.Send({0xAA, 0xBB, 0xCC});
    Method1(b, echo);
    ASSERT_EQ(b.starts.size(), 1u);
    EXPECT_EQ(b.starts[0].image, echo);
    b.Send({'A'}, 5);
    EXPECT_EQ(b.Take(), "B");
  }
}

TEST(Firmware, WithoutRunTheImageIsTakenAndTheFirmwareBootsAgain) {
  Board b(false);
  ResetPulse(b);
  b.Send(Method(3, Echo()));
  b.Wait(20);
  ASSERT_EQ(b.starts.size(), 1u);
  EXPECT_FALSE(tools::ChipRunProgramRuns(b.r));
  b.Take();
  b.Send({0x02, 0x81});
  b.Wait(5);
  EXPECT_EQ(b.Take(), "\x07");
}

TEST(Firmware, AStreamBeyondTheRamIsCountedNotWrappedOntoItsStart) {
  Board b;
  std::vector<uint8_t> big(firmware::kMaxImageBytes + 40);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 1);
  b.Lines(true, true, 10);
  b.Lines(false, true, 10);
  tools::ChipRunInput(b.r, big.data(), big.size(), b.now);
  b.Wait(int64_t(big.size()) * 11 / 10 + 50);  // 1.04 ms a byte at 9600 8N1
  b.Lines(true, false, 10);
  b.Lines(false, false, 10);
  ASSERT_EQ(b.starts.size(), 1u);
  EXPECT_EQ(b.starts[0].received, big.size());
  EXPECT_EQ(b.starts[0].image, std::vector<uint8_t>(big.begin(), big.begin() + firmware::kMaxImageBytes));
  EXPECT_NE(tools::ChipStartSummary(b.starts[0]).find("40 more bytes not stored"), std::string::npos);
}

}  // namespace
