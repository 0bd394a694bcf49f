// Tests of the simulated-board link: the HEX writer on its own, then the link against
// the real s51 with two small 8051 programs.
#include "boardsim/s51link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files/files.h"

namespace {

using tools::S51Link;
using Bytes = std::vector<uint8_t>;

// Echo program: 9600 baud mode 1 on timer 1, answers each byte with byte + 1.
const Bytes kEchoPlusOne = {
    0x75, 0x81, 0x30,  // mov sp,#30h
    0x75, 0x89, 0x20,  // mov tmod,#20h      timer 1 auto-reload
    0x75, 0x8D, 0xFD,  // mov th1,#0FDh      9600 baud at 11.0592 MHz
    0x75, 0x8B, 0xFD,  // mov tl1,#0FDh
    0x75, 0x98, 0x50,  // mov scon,#50h      mode 1, receiver on
    0xD2, 0x8E,        // setb tr1
    0x30, 0x98, 0xFD,  // 0011: jnb ri,0011
    0xC2, 0x98,        // clr ri
    0xE5, 0x99,        // mov a,sbuf
    0x04,              // inc a
    0xC2, 0x99,        // clr ti
    0xF5, 0x99,        // mov sbuf,a
    0x30, 0x99, 0xFD,  // 001D: jnb ti,001D
    0x80, 0xEF,        // sjmp 0011
};

// Sends "OK" at start, then answers each byte with byte + 2.
const Bytes kBannerPlusTwo = {
    0x75, 0x81, 0x30, 0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD,
    0x75, 0x98, 0x50, 0xD2, 0x8E,  // same set-up as above
    0x74, 0x4F,                    // 0011: mov a,#'O'
    0x11, 0x26,                    // acall 0026
    0x74, 0x4B,                    // mov a,#'K'
    0x11, 0x26,                    // acall 0026
    0x30, 0x98, 0xFD,              // 0019: jnb ri,0019
    0xC2, 0x98,                    // clr ri
    0xE5, 0x99,                    // mov a,sbuf
    0x24, 0x02,                    // add a,#2
    0x11, 0x26,                    // acall 0026
    0x80, 0xF3,                    // sjmp 0019
    0xC2, 0x99,                    // 0026: clr ti
    0xF5, 0x99,                    // mov sbuf,a
    0x30, 0x99, 0xFD,              // jnb ti,$
    0x22,                          // ret
};

// ---- Intel HEX ----

TEST(S51IntelHex, RecordsOfSixteenBytesWithChecksums) {
  struct Case {
    Bytes image;
    std::string hex;
  };
  Bytes seventeen(17);
  for (size_t i = 0; i < seventeen.size(); ++i) seventeen[i] = uint8_t(i * 17);
  const Case cases[] = {
      {{0x02}, ":0100000002FD\r\n:00000001FF\r\n"},
      {{0xFF, 0x00}, ":02000000FF00FF\r\n:00000001FF\r\n"},
      {seventeen,
       ":1000000000112233445566778899AABBCCDDEEFFF8\r\n"
       ":0100100010DF\r\n:00000001FF\r\n"},
  };
  for (const Case& c : cases) {
    std::string got = tools::S51IntelHex(c.image);
    EXPECT_EQ(got, c.hex) << "image of " << c.image.size() << " bytes";
  }
}

TEST(S51IntelHex, AddressesRunPast255) {
  Bytes image(300, 0xAA);
  std::string hex = tools::S51IntelHex(image);
  // 18 full records + one of 12 bytes + end record.
  EXPECT_NE(hex.find(":10011000"), std::string::npos);
  EXPECT_NE(hex.find(":0C012000"), std::string::npos);
  size_t lines = 0;
  for (char c : hex) lines += c == '\n';
  EXPECT_EQ(lines, 20u);
}

// ---- Against the real simulator ----

// Collects program output until `want` bytes came or a few seconds passed (the
// simulator is a separate process: this waits on its output, never a fixed time).
Bytes ReadAnswer(S51Link& link, size_t want) {
  Bytes got;
  int64_t deadline = platform::NowUs() + 10'000'000;
  while (got.size() < want && platform::NowUs() < deadline) {
    if (!tools::S51WaitReadable(link, 100)) {
      if (!tools::S51Running(link)) break;
      continue;
    }
    uint8_t buf[256];
    size_t n = tools::S51Read(link, buf, sizeof buf);
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

class S51Live : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::S51Init(link);
    // Without the simulator installed these tests cannot run; the missing-program
    // message itself is covered below.
    bool found = false;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
      found = found || platform::FileExists(std::string(dir) + "/s51");
    if (!found) GTEST_SKIP() << "s51 (package sdcc-ucsim) not installed";
  }
  void TearDown() override { tools::S51Stop(link); }
  S51Link link;
};

TEST_F(S51Live, EchoAnswersEveryByteValueIncludingFFAndNul) {
  std::string error;
  ASSERT_TRUE(tools::S51Start(link, kEchoPlusOne, error)) << error;
  EXPECT_TRUE(tools::S51Running(link));
  EXPECT_GE(tools::S51Fd(link), 0);
  std::string hex;
  ASSERT_TRUE(platform::ReadFileBytes(link.dir + "/image.ihx", hex, error)) << error;
  EXPECT_EQ(hex, tools::S51IntelHex(kEchoPlusOne));

  Bytes sent;
  for (int v = 0; v < 256; ++v) sent.push_back(uint8_t(v));
  // Send in pieces of 16: a program that answers each byte falls behind a stream
  // without pauses (its answer starts a few cycles after each byte) and loses a byte
  // about every fifty, on a real chip as here.
  for (size_t at = 0; at < sent.size(); at += 16) {
    ASSERT_TRUE(tools::S51Write(link, sent.data() + at, 16));
    Bytes got = ReadAnswer(link, 16);
    Bytes expected;
    for (size_t i = at; i < at + 16; ++i) expected.push_back(uint8_t(sent[i] + 1));
    ASSERT_EQ(got, expected) << "answers to bytes from " << at;
  }
}

TEST_F(S51Live, OutputAtStartIsKeptAndNewImageReplacesOldOne) {
  std::string error;
  ASSERT_TRUE(tools::S51Start(link, kEchoPlusOne, error)) << error;
  int firstPid = link.pid;
  std::string firstDir = link.dir;
  uint8_t a = 'A';
  ASSERT_TRUE(tools::S51Write(link, &a, 1));
  EXPECT_EQ(ReadAnswer(link, 1), Bytes{'B'});

  ASSERT_TRUE(tools::S51Start(link, kBannerPlusTwo, error)) << error;
  EXPECT_NE(link.pid, firstPid);
  EXPECT_FALSE(platform::IsDirectory(firstDir)) << "old temp folder left behind";
  // The banner comes first and whole: nothing the program sends at start is lost.
  EXPECT_EQ(ReadAnswer(link, 2), (Bytes{'O', 'K'}));
  ASSERT_TRUE(tools::S51Write(link, &a, 1));
  EXPECT_EQ(ReadAnswer(link, 1), Bytes{'C'});
}

TEST_F(S51Live, StopEndsTheSimulationAndCleansUp) {
  std::string error;
  ASSERT_TRUE(tools::S51Start(link, kEchoPlusOne, error)) << error;
  std::string dir = link.dir;
  tools::S51Stop(link);
  EXPECT_FALSE(tools::S51Running(link));
  EXPECT_EQ(tools::S51Fd(link), -1);
  EXPECT_EQ(link.pid, -1);
  EXPECT_FALSE(platform::IsDirectory(dir));
  uint8_t a = 'A';
  EXPECT_FALSE(tools::S51Write(link, &a, 1));
  EXPECT_EQ(tools::S51Read(link, &a, 1), 0u);
  tools::S51Stop(link);  // a second stop is harmless
}

// Runs the link (at the chip's pace) until `done` holds or 10 s passed.
template <class Pred>
bool ServeUntil(S51Link& link, Pred done) {
  int64_t deadline = platform::NowUs() + 10'000'000;
  while (!done()) {
    if (platform::NowUs() > deadline || !tools::S51Running(link)) return false;
    uint8_t buf[64];
    if (tools::S51WaitReadable(link, 20)) tools::S51Read(link, buf, sizeof buf);
  }
  return true;
}

TEST_F(S51Live, EverySliceReportsThePorts) {
  // Writes 12h, 34h, 56h, 78h to P0-P3, then counts P1 up for ever.
  const Bytes program = {
      0x75, 0x80, 0x12,  // mov p0,#12h
      0x75, 0x90, 0x34,  // mov p1,#34h
      0x75, 0xA0, 0x56,  // mov p2,#56h
      0x75, 0xB0, 0x78,  // mov p3,#78h
      0xD8, 0xFE,        // 000C: djnz r0,000C
      0x05, 0x90,        // inc p1
      0x80, 0xFA,        // sjmp 000C
  };
  std::string error;
  ASSERT_TRUE(tools::S51Start(link, program, error)) << error;
  // Untouched ports read FFh until the first reply.
  EXPECT_EQ(link.ports[1], 0xFF);
  ASSERT_TRUE(ServeUntil(link, [&] { return link.slices >= 3; }));
  // The ports of a reply show once the chip gets to the slice's end.
  ASSERT_TRUE(ServeUntil(link, [&] { return link.ports[0] == 0x12; }));
  EXPECT_EQ(link.ports[2], 0x56);
  EXPECT_EQ(link.ports[3], 0x78);
  uint8_t p1 = link.ports[1];
  EXPECT_NE(p1, 0x34) << "P1 counts while the program runs";
  ASSERT_TRUE(ServeUntil(link, [&] { return link.ports[1] != p1; }));
}

TEST_F(S51Live, PowerDownStopsTheSlicesAndSaysSo) {
  const Bytes program = {0x75, 0x87, 0x02, 0x80, 0xFE};  // mov pcon,#2 (power down); sjmp $
  std::string error;
  ASSERT_TRUE(tools::S51Start(link, program, error)) << error;
  std::vector<std::string> notes;
  ASSERT_TRUE(ServeUntil(link, [&] {
    for (const std::string& n : tools::S51TakeNotes(link)) notes.push_back(n);
    return !notes.empty();
  }));
  EXPECT_NE(notes[0].find("power-down"), std::string::npos) << notes[0];
  // No slice is asked for any more (none would advance the chip: a loop of them would
  // only burn the host's time), and nothing is held.
  EXPECT_EQ(tools::PacerSliceInstructions(link.pacer), 0);
  ASSERT_TRUE(ServeUntil(link, [&] { return link.queued.empty(); }));
  EXPECT_EQ(tools::S51DueUs(link), -1);
  EXPECT_TRUE(tools::S51Running(link));
}

TEST(S51Errors, MissingOrFailingSimulatorIsReportedClearly) {
  struct Case {
    std::string program;
    std::string expect;
  };
  const Case cases[] = {
      {"/nonexistent/s51", "sdcc-ucsim"},
      {"vk-no-such-s51-program", "sdcc-ucsim"},
      {"/bin/false", "ended at start with code 1"},
  };
  for (const Case& c : cases) {
    S51Link link;
    tools::S51Init(link);
    tools::S51SetProgram(link, c.program);
    std::string error;
    EXPECT_FALSE(tools::S51Start(link, kEchoPlusOne, error)) << c.program;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.program << ": " << error;
    EXPECT_NE(error.find(c.program), std::string::npos) << "names the program: " << error;
    EXPECT_FALSE(tools::S51Running(link));
    EXPECT_TRUE(link.dir.empty());
  }
}

TEST(S51Errors, EmptyImageIsRefused) {
  S51Link link;
  tools::S51Init(link);
  std::string error;
  EXPECT_FALSE(tools::S51Start(link, {}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// A stand-in simulator that opens the two pipes given with -S as s51 does, waits for
// one byte, answers "hi" and ends: the link must deliver the answer, then notice the end.
TEST(S51Ends, SimulatorEndingByItselfIsNoticed) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vk-s51-test-" + std::to_string(platform::NowUs()));
  fs::create_directories(dir);
  std::string script = (dir / "fake-s51").string();
  std::string error;
  ASSERT_TRUE(platform::SaveFile(script,
      "#!/bin/sh\n"
      "while [ $# -gt 0 ]; do [ \"$1\" = -S ] && pipes=$2; shift; done\n"
      "in=${pipes#in=}; in=${in%%,out=*}; out=${pipes#*,out=}\n"
      "exec 3<\"$in\" 4>\"$out\"\n"
      "dd bs=1 count=1 <&3 >/dev/null 2>&1\n"
      "printf 'hi' >&4\n"
      "exit 0\n", error)) << error;
  fs::permissions(script, fs::perms::owner_all);

  S51Link link;
  tools::S51Init(link);
  tools::S51SetProgram(link, script);
  ASSERT_TRUE(tools::S51Start(link, kEchoPlusOne, error)) << error;
  uint8_t x = 'x';
  ASSERT_TRUE(tools::S51Write(link, &x, 1));
  EXPECT_EQ(ReadAnswer(link, 3), (Bytes{'h', 'i'}));
  EXPECT_FALSE(tools::S51Running(link));
  EXPECT_EQ(tools::S51Fd(link), -1);
  EXPECT_FALSE(tools::S51Write(link, &x, 1));
  tools::S51Stop(link);
  EXPECT_TRUE(link.dir.empty());
  fs::remove_all(dir);
}

}  // namespace
