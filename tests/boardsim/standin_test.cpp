// The interpreter board on the core with the stand-in program (tests/support/
// basicstandin.h): the first blank gives it the PC's baud rate at 1200 to 19200, and it
// answers at the chip's pace with the chip's texts. Times are made up: nothing waits.
#include <gtest/gtest.h>

#include <string>

#include "boardsim/basicchip.h"
#include "boardsim/chiprun.h"
#include "tests/support/basicstandin.h"

namespace {

using tools::ChipRun;

struct Board {
  ChipRun r;
  int64_t now = 1'000'000;
  std::string error;

  bool Start(int baud) {
    std::vector<uint8_t> image = chiptest::BasicStandIn(error);
    if (image.empty()) return false;
    tools::ChipRunInit(r, tools::kChipXtalHz);
    tools::ChipRunSetFormat(r, tools::LineFormat{baud, 8, 'N', 1});
    tools::BasicChipWire(r);
    return tools::ChipRunStart(r, image, now, error);
  }
  // Sends `text` (back to back at the line's rate) and collects what comes for `ms`.
  std::string Say(const std::string& text, int64_t ms) {
    if (!text.empty())
      tools::ChipRunInput(r, reinterpret_cast<const uint8_t*>(text.data()), text.size(), now);
    std::string out;
    const int64_t end = now + ms * 1000;
    while (now < end) {
      now += 1000;
      tools::ChipRunService(r, now);
      out += tools::ChipRunTakeBytes(r, now);
    }
    return out;
  }
};

TEST(StandIn, TheFirstBlankSetsTheBaudRate) {
  for (int baud : {1200, 2400, 4800, 9600, 19200}) {
    Board b;
    ASSERT_TRUE(b.Start(baud)) << b.error;
    EXPECT_EQ(b.Say("", 200), "") << "it waits for the blank";
    EXPECT_EQ(b.Say(" ", 600), chiptest::kStandInSignOn) << baud;
    EXPECT_EQ(b.Say("PORT1 = 15\r", 1000), "PORT1 = 15\r\n\r\n>") << baud;
    EXPECT_EQ(b.Say("PRINT PORT1\r", 1000), "PRINT PORT1\r\n 15 \r\n\r\n>") << baud;
  }
}

TEST(StandIn, AnswersAfterTheChipsDelaysAndLosesWhatComesMeanwhile) {
  Board b;
  ASSERT_TRUE(b.Start(9600)) << b.error;
  b.Say(" ", 600);
  // PRINT CBY(0): the echo and its line end at once, then 40 ms of nothing
  std::string out = b.Say("PRINT CBY(0)\r", 20);
  EXPECT_EQ(out, "PRINT CBY(0)\r\n");
  EXPECT_EQ(b.Say("", 15), "");
  EXPECT_EQ(b.Say("", 100), " 2 \r\n\r\n>") << "CBY(0) is the LJMP at 0000h";
  // the first program line takes 0.45 s; a line typed meanwhile is lost
  EXPECT_EQ(b.Say("10 PRINT 1\r", 30), "10 PRINT 1");
  EXPECT_EQ(b.Say("20 END\r", 600), "\r\n>");
  EXPECT_EQ(b.Say("20 FOR I=1 TO 3:PRINT I:NEXT I\r", 200), "20 FOR I=1 TO 3:PRINT I:NEXT I\r\n>");
  EXPECT_EQ(b.Say("LIST\r", 200),
            "LIST\r\n10     PRINT 1\r\n20     FOR I=1 TO 3 :  PRINT I :  NEXT I\r\n"
            "\r\nREADY\r\n>");
  EXPECT_EQ(b.Say("FOO\r", 100), "FOO\r\n\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>");
  EXPECT_EQ(b.Say("RUN\r", 600), "RUN\r\n");
  EXPECT_EQ(b.Say("\x03", 100), "\r\nSTOP - IN LINE  10\r\nREADY\r\n>");
  EXPECT_EQ(b.Say("NEW\r", 100), "NEW\r\n\r\n>");
  EXPECT_EQ(b.Say("LIST\r", 100), "LIST\r\n\r\nREADY\r\n>");
}

TEST(StandIn, PwmKeepsItBusyForItsPeriods) {
  Board b;
  ASSERT_TRUE(b.Start(9600)) << b.error;
  b.Say(" ", 600);
  EXPECT_EQ(b.Say("PWM 20000,20000,10\r", 420), "PWM 20000,20000,10\r\n");
  EXPECT_EQ(b.Say("", 60), "\r\n>") << "10 periods of 40000 cycles: 0.434 s";
}

}  // namespace
