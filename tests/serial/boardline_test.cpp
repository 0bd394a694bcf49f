// A board line's life on the fake UART and the virtual clock: a line that cannot be
// opened or that vanishes is looked for again every half second, comes back with its
// settings on it, and says so once, before what the port has to say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/boardline.h"

using namespace platform;

namespace {

struct LifeCase {
  const char* what;
  bool presentAtOpen;        // false: the first open fails
  int64_t vanishAtUs;        // the device fails in use at this time (-1: never)
  int64_t backAtUs;          // the device is there again from this time on
  LineSettings settings;
  bool takesStickParity;
  int64_t wantBackAtUs;      // the look that finds it: every 0.5 s from the loss
  std::vector<std::string> wantNotices;  // in order, after it is back
  const char* wantFormat;    // the format asked of the device at the end
  bool wantDtr, wantRts;
};

TEST(BoardLine, LostLinesAreLookedForEveryHalfSecondAndComeBackWithTheirSettings) {
  const LifeCase cases[] = {
      {"the first open fails", false, -1, 1200000, {12, 0x07, 0, 0}, true, 1500000,
       {"COM2 (fake): connected again, 9600 8N2"}, "9600 8N2", false, false},
      {"vanishes in use", true, 200000, 900000, {6, 0x2B, 0, kMcrDtr | kMcrRts}, true,
       1200000, {"COM2 (fake): connected again, 19200 8M1"}, "19200 8M1", true, true},
      {"back before the first look", true, 300000, 400000, {12, 0x03, 0x01, kMcrOut2}, true,
       800000, {"COM2 (fake): connected again, 9600 8N1"}, "9600 8N1", false, false},
      {"a shortfall after the line is back comes after the news", true, 100000, 100000,
       {12, 0x2B, 0, 0}, false, 600000,
       {"COM2 (fake): connected again, 9600 8N1",
        "COM2 (fake): the driver did not take mark parity (the line runs 9600 8N1)"},
       "9600 8M1", false, false},
  };
  for (const LifeCase& c : cases) {
    SCOPED_TRACE(c.what);
    UseVirtualClock(0);
    FakeUart fake;
    FakeUartInit(fake);
    fake.takesStickParity = c.takesStickParity;
    fake.present = c.presentAtOpen;
    BoardLine line;
    BoardLineInit(line);
    line.settings = c.settings;
    const bool opened = BoardLineOpenFake(line, fake, "COM2");
    EXPECT_EQ(opened, c.presentAtOpen);
    EXPECT_EQ(line.openError, opened ? "" : "COM2: no such device");
    if (opened) {
      BoardLineApply(line);
      // A shortfall of the first set-up is the port's; it is not what the test is after.
      while (!BoardLineTakeNotice(line).empty()) {
      }
    }

    int lost = 0;
    std::vector<std::string> failures;
    int64_t backAt = -1;
    for (int64_t t = 0; t <= 3000000 && backAt < 0; t += 50000) {
      VirtualAdvanceToUs(t);
      if (t == c.vanishAtUs) {
        fake.vanishOnNextIo = true;
        fake.present = false;
        UartOut(line.port, kUartData, 'x');  // the write that meets the unplugged adapter
      }
      if (t >= c.backAtUs) fake.present = true;
      switch (BoardLineWatch(line)) {
        case BoardLineNews::kLost:
          ++lost;
          EXPECT_EQ(BoardLineUntilTryUs(line), kSerialReconnectEveryUs);
          break;
        case BoardLineNews::kBack: backAt = t; break;
        case BoardLineNews::kNone: break;
      }
      for (std::string f = BoardLineTakeFailure(line); !f.empty(); f = BoardLineTakeFailure(line))
        failures.push_back(f);
    }
    // The loss is news once, and its failure is told once; a line that was never open
    // has only its open error.
    EXPECT_EQ(lost, c.vanishAtUs >= 0 ? 1 : 0);
    EXPECT_EQ(failures.size(), c.vanishAtUs >= 0 ? 1u : 0u);
    if (!failures.empty()) {
      EXPECT_NE(failures[0].find("vanished"), std::string::npos) << failures[0];
    }
    EXPECT_EQ(backAt, c.wantBackAtUs);
    EXPECT_FALSE(line.down);
    EXPECT_EQ(line.openError, "");
    EXPECT_EQ(BoardLineUntilTryUs(line), -1) << "up again: no look is due";

    std::vector<std::string> notices;
    for (std::string n = BoardLineTakeNotice(line); !n.empty(); n = BoardLineTakeNotice(line))
      notices.push_back(n);
    EXPECT_EQ(notices, c.wantNotices);
    // The settings are on the line again.
    EXPECT_EQ(SettingsText(fake.settings), c.wantFormat);
    EXPECT_EQ(line.port.divisor, c.settings.divisor);
    EXPECT_EQ(line.port.lcr, c.settings.lineControl);
    EXPECT_EQ(line.port.ier, c.settings.interruptEnable);
    EXPECT_EQ(fake.dtr, c.wantDtr);
    EXPECT_EQ(fake.rts, c.wantRts);
    UartOut(line.port, kUartData, 'y');
    EXPECT_EQ(FakePcBytes(fake).back(), 'y') << "bytes reach the board again";
  }
  UseRealClock();
}

}  // namespace
