// The fake UART and the register model over it, on the virtual clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/port.h"

using namespace platform;

namespace {

// The clock is made virtual before the port is opened, because the open goes into the time line
// with the clock's time. All times in these tests count from 1,000,000 us, which the time line
// prints as 1000.000. TearDown gives the real clock back, so later tests in the same program do
// not inherit the frozen one.
class FakeUartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1000000);
    FakeUartInit(fake);
    SerialOpenFake(port, fake, "COM2");
  }
  void TearDown() override { UseRealClock(); }
  // Declared before the port, so it is destroyed after it; the open port keeps working on this
  // very object.
  FakeUart fake;
  SerialPort port;
};

TEST(LineControl, DecodesTheFormatsTheProgramsUseAndAsksTheDeviceForThem) {
  // The line control value, its format, and the termios bits a real device gets.
  struct Row { uint8_t lcr; uint16_t divisor; const char* text; const char* flags; };
  // The baud rate is 115200 / divisor, so 12 gives 9600 and 6 gives 19200; divisor 0 must come out
  // as 0 baud, not as a division by zero. In the line control value bits 0-1 choose the data bits,
  // bit 2 the second stop bit, bit 3 parity, bit 4 even and bit 5 stick parity. 2Bh is thus 8 bits
  // with parity stuck at mark, and 3Bh, with bit 4 added, stuck at space.
  const Row rows[] = {
      {0x07, 12, "9600 8N2", "CS8 CSTOPB"},
      {0x03, 12, "9600 8N1", "CS8"},
      {0x2B, 12, "9600 8M1", "CS8 PARENB PARODD CMSPAR"},  // ninth bit always 1
      {0x3B, 12, "9600 8S1", "CS8 PARENB CMSPAR"},         // ninth bit always 0
      {0x1B, 12, "9600 8E1", "CS8 PARENB"},
      {0x0B, 12, "9600 8O1", "CS8 PARENB PARODD"},
      {0x03, 1, "115200 8N1", "CS8"},
      {0x02, 6, "19200 7N1", "CS7"},
      {0x03, 0, "0 8N1", "CS8"},
  };
  for (const Row& r : rows) {
    SerialSettings s = DecodeLineControl(r.lcr, r.divisor);
    EXPECT_EQ(SettingsText(s), r.text) << "lcr " << int(r.lcr) << " divisor " << r.divisor;
    EXPECT_EQ(SerialFormatFlagsText(s), r.flags) << "lcr " << int(r.lcr);
  }
}

TEST(SerialErrors, MessagesNameTheLikelyCause) {
  // `open` picks the message function, since one errno means different things: ENXIO on opening is
  // a port with no device behind it, in use it is an adapter that went away.
  struct Row { int err; bool open; std::vector<const char*> words; };
  const std::vector<Row> rows = {
      {EACCES, true, {"permission denied", "group", "dialout", "log in again"}},
      {EPERM, true, {"permission denied", "dialout"}},
      {EBUSY, true, {"busy", "another program"}},
      {ENOTTY, true, {"not a serial device"}},
      {ENOENT, true, {"no such device", "COM2=/dev/ttyUSB0", "--list-ports", "--port"}},
      {ENXIO, true, {"no device behind", "--list-ports"}},
      {EIO, false, {"vanished", "unplugged"}},
      {ENXIO, false, {"vanished", "unplugged"}},
  };
  for (const Row& r : rows) {
    std::string text = r.open ? SerialOpenErrorText(r.err) : SerialIoErrorText(r.err);
    // Each word is looked for on its own, so the wording around it may change without breaking the
    // test.
    for (const char* w : r.words) EXPECT_NE(text.find(w), std::string::npos) << text;
  }
}

TEST(LineFormat, ShortfallNamesWhatTheDriverDidNotTake) {
  struct Row { const char* asked; const char* got; bool lineless; const char* text; };
  // Takes exactly the form "9600 8M1": the baud up to the one blank, then one character each for
  // data bits, parity and stop bits.
  auto parse = [](const char* t) {
    SerialSettings s;  // "9600 8M1"
    std::string x = t;
    s.baud = std::stoi(x.substr(0, x.find(' ')));
    std::string f = x.substr(x.find(' ') + 1);
    s.dataBits = f[0] - '0';
    s.parity = f[1];
    s.stopBits = f[2] - '0';
    return s;
  };
  const Row rows[] = {
      {"9600 8N2", "9600 8N2", false, ""},
      {"9600 8M1", "9600 8N1", false,
       "the driver did not take mark parity (the line runs 9600 8N1)"},
      {"9600 8S1", "9600 8N1", false, "the driver did not take space parity"},
      {"9600 8N2", "9600 8N1", false, "the driver did not take 2 stop bits"},
      {"9600 7E1", "4800 8N1", false,
       "the driver did not take 9600 baud, 7 data bits and even parity"},
      // A pseudo-terminal has no parity and always 8 bits: no news there.
      {"9600 8M1", "9600 8N1", true, ""},
      {"9600 7N2", "9600 8N1", true, "the driver did not take 2 stop bits"},
  };
  for (const Row& r : rows) {
    std::string text = FormatShortfallText(parse(r.asked), parse(r.got), r.lineless);
    // An empty expectation needs its own comparison, because every text starts with the empty
    // string. The other rows check only the beginning, so they may leave out the part in brackets
    // about what the line runs.
    if (*r.text == 0)
      EXPECT_EQ(text, "") << r.asked << " -> " << r.got;
    else
      EXPECT_EQ(text.rfind(r.text, 0), 0u) << r.asked << " -> " << r.got << ": " << text;
  }
}

TEST_F(FakeUartTest, ADriverWithoutMarkAndSpaceIsToldOnceAndKeepsWorking) {
  // Set after the open in SetUp, so the shortfall comes from the line control write that follows.
  fake.takesStickParity = false;
  UartOut(port, kUartLineControl, 0x2B);
  std::string note = SerialTakeNotice(port);
  EXPECT_EQ(note, "COM2 (fake): the driver did not take mark parity (the line runs 9600 8N1)");
  UartOut(port, kUartLineControl, 0x2B);
  EXPECT_EQ(SerialTakeNotice(port), "") << "the same shortfall is said once";
  UartOut(port, kUartLineControl, 0x07);
  EXPECT_EQ(SerialTakeNotice(port), "") << "8N2 was taken";
  UartOut(port, kUartLineControl, 0x3B);
  EXPECT_NE(SerialTakeNotice(port).find("space parity"), std::string::npos);
  // Back and forth between the two: each was told already.
  for (uint8_t lcr : {0x2B, 0x3B, 0x2B, 0x3B}) {
    // Remembering only the last shortfall would pass the repeated 2Bh above but fail here, where
    // mark and space take turns and each differs from the one before.
    UartOut(port, kUartLineControl, lcr);
    EXPECT_EQ(SerialTakeNotice(port), "") << "LCR " << int(lcr);
  }
  UartOut(port, kUartData, 'x');
  EXPECT_FALSE(SerialPortFailed(port));
  EXPECT_EQ(FakePcBytes(fake), "x");
}

TEST_F(FakeUartTest, DivisorLatchAndLineControlReachTheDevice) {
  // Bit 7 turns offsets 0 and 1 into the low and high byte of the divisor; here 12 + 0 * 256 = 12.
  UartOut(port, kUartLineControl, 0x80);
  UartOut(port, kUartData, 12);
  UartOut(port, kUartInterrupt, 0);
  EXPECT_EQ(UartIn(port, kUartData), 12);  // divisor low while bit 7 is set
  EXPECT_EQ(UartIn(port, kUartInterrupt), 0);
  UartOut(port, kUartLineControl, 0x07);
  UartOut(port, kUartInterrupt, 0);  // interrupt enable now, not the divisor
  EXPECT_EQ(port.divisor, 12);
  EXPECT_EQ(UartIn(port, kUartLineControl), 0x07);
  EXPECT_EQ(SettingsText(fake.settings), "9600 8N2");
  // Only the write that ends divisor access puts a format into force.
  int settings = 0;
  // The comparison adds 1 for each settings event. A count of 1 shows that neither the open, nor
  // the 80h write, nor the two divisor bytes set a format.
  for (const FakeEvent& e : fake.timeline) settings += e.kind == FakeEvent::kSettings;
  EXPECT_EQ(settings, 1) << FakeTimelineText(fake);
  // The divisor is not written again, so 9600 baud must outlast a change of format.
  UartOut(port, kUartLineControl, 0x2B);
  EXPECT_EQ(SettingsText(fake.settings), "9600 8M1");
}

TEST_F(FakeUartTest, ModemControlDrivesDtrAndRtsAndTheBoardSeesEachChange) {
  std::vector<std::pair<bool, bool>> seen;
  fake.onModemLines = [&](FakeUart&, bool dtr, bool rts) { seen.push_back({dtr, rts}); };
  // Bit 0 is DTR and bit 1 is RTS. The 8 sets neither, so both lines drop after the 3, yet the
  // register must still read back as 8.
  const uint8_t values[] = {0, 1, 2, 3, 8};
  for (uint8_t v : values) UartOut(port, kUartModemControl, v);
  std::vector<std::pair<bool, bool>> want = {
      {false, false}, {true, false}, {false, true}, {true, true}, {false, false}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(UartIn(port, kUartModemControl), 8);
}

TEST_F(FakeUartTest, LineStatusShowsABoardByteOnlyFromItsArrivalTime) {
  // Due at 1,000,000 + 5000 = 1,005,000 us; until then only the transmitter's bit may show in the
  // line status.
  FakeBoardSend(fake, "A", 5000);
  EXPECT_EQ(UartIn(port, kUartLineStatus) & kLsrDataReady, 0);
  EXPECT_NE(UartIn(port, kUartLineStatus) & kLsrThrEmpty, 0);
  VirtualAdvanceToUs(1005000);
  EXPECT_EQ(UartIn(port, kUartLineStatus) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(UartIn(port, kUartData), 'A');
  EXPECT_EQ(UartIn(port, kUartLineStatus) & kLsrDataReady, 0);
  EXPECT_EQ(UartIn(port, kUartData), 'A');  // an empty buffer reads its last byte again
}

TEST_F(FakeUartTest, WaitingMovesTheClockToTheByteOrTheTimeoutWithoutCountingAsSleep) {
  FakeBoardSend(fake, "xy", 7000);
  // The wait ends when the byte arrives, 7000 us on, and does not use up its 40000 us.
  EXPECT_TRUE(UartWaitData(port, 40000));
  EXPECT_EQ(NowUs(), 1007000);
  EXPECT_EQ(UartIn(port, kUartData), 'x');
  // The second byte is already there: taken at once, even with no time to wait.
  EXPECT_TRUE(UartWaitData(port, 0));
  EXPECT_EQ(UartIn(port, kUartData), 'y');
  EXPECT_EQ(NowUs(), 1007000);
  EXPECT_FALSE(UartWaitData(port, 40000));
  EXPECT_EQ(NowUs(), 1047000);
  // A byte due after the timeout is not taken early.
  FakeBoardSend(fake, "z", 50000);
  // The "z" is due at 1,097,000 us and this wait ends at 1,057,000, so the byte stays queued.
  EXPECT_FALSE(UartWaitData(port, 10000));
  EXPECT_EQ(NowUs(), 1057000);
  EXPECT_TRUE(VirtualSleeps().empty());
}

TEST_F(FakeUartTest, TimeLineRecordsBytesBothWaysWithTheirTimes) {
  // The board answers each byte with its successor 2000 us later: 41h at 1000.000 brings 42h at
  // 1002.000.
  fake.onPcByte = [](FakeUart& f, uint8_t b) { FakeBoardSend(f, std::string(1, char(b + 1)), 2000); };
  UartOut(port, kUartData, 0x41);
  ASSERT_TRUE(UartWaitData(port, 10000));
  EXPECT_EQ(UartIn(port, kUartData), 0x42);
  EXPECT_EQ(FakePcBytes(fake), "A");
  EXPECT_EQ(FakeTimelineText(fake),
            "1000.000 open\n"
            "1000.000 pc 41\n"
            "1002.000 board 42\n");
}

TEST_F(FakeUartTest, ScheduledBytesKeepTheirOrder) {
  FakeBoardSend(fake, "1", 10000);
  FakeBoardSend(fake, "2", 0);  // cannot overtake the byte before it
  std::string got;
  while (UartWaitData(port, 20000)) got.push_back(char(UartIn(port, kUartData)));
  // The loop ends at the first 20 ms wait that brings nothing, so a lost or doubled byte would
  // show here as well as a wrong order.
  EXPECT_EQ(got, "12");
}

TEST_F(FakeUartTest, LineTimeOfPcBytesPassesOnTheClock) {
  fake.pcByteTimeUs = 1146;  // 11 bits at 9600 baud
  SerialWrite(port, "abc");
  // Three bytes take 3 * 1146 = 3438 us. The last one is stamped 1,002,292, when it starts, not
  // when its line time is over.
  EXPECT_EQ(NowUs(), 1000000 + 3 * 1146);
  EXPECT_EQ(fake.timeline.back().timeUs, 1000000 + 2 * 1146);
}

TEST_F(FakeUartTest, AVanishingDeviceIsReportedOnceAndThenReadsAsASilentLine) {
  FakeBoardSend(fake, "q", 0);
  fake.vanishOnNextIo = true;
  // This write meets the missing device, and the "q" that was already due is lost with it.
  UartOut(port, kUartData, 1);
  ASSERT_TRUE(SerialPortFailed(port));
  std::string first = SerialTakeError(port);
  EXPECT_NE(first.find("COM2"), std::string::npos) << first;
  EXPECT_NE(first.find("vanished"), std::string::npos) << first;
  // Taking the error clears it, while the port itself stays failed.
  EXPECT_EQ(SerialTakeError(port), "");
  EXPECT_EQ(UartIn(port, kUartLineStatus) & kLsrDataReady, 0);
  // Waits on a failed port still take their time, so a polling loop cannot spin.
  int64_t before = NowUs();
  EXPECT_FALSE(UartWaitData(port, 40000));
  EXPECT_EQ(NowUs() - before, 40000);
  // UartWaitData returns the same false for a timeout and a failed port; SerialWait tells the
  // failure apart.
  EXPECT_EQ(SerialWait(port, -1, 0), SerialWake::kFailed);
}

TEST(FakeUartAbsent, AMissingDeviceStaysClosedAndReadsAsAnEmptyBus) {
  FakeUart fake;
  FakeUartInit(fake);
  fake.present = false;
  SerialPort port;
  SerialOpenFake(port, fake);
  EXPECT_FALSE(SerialIsOpen(port));
  // FFh has the data-ready bit set, unlike the line status of a port that vanished in use, so a
  // polling loop must ask SerialIsOpen first.
  for (int offset = 0; offset <= 6; ++offset) EXPECT_EQ(UartIn(port, offset), 0xFF);
  UartOut(port, kUartData, 1);
  EXPECT_TRUE(fake.timeline.empty());
}

TEST(FakeUartFlush, FlushThrowsAwayWhatArrived) {
  UseVirtualClock(0);
  FakeUart fake;
  FakeUartInit(fake);
  SerialPort port;
  SerialOpenFake(port, fake);
  FakeBoardSend(fake, "abc", 0);
  FakeBoardSend(fake, "d", 1000);
  // At time 0 "abc" has arrived and "d" is still 1000 us away, so the flush must drop the first
  // three and leave the fourth on its way.
  SerialFlushInput(port);
  EXPECT_FALSE(UartWaitData(port, 0));
  EXPECT_TRUE(UartWaitData(port, 1000));
  EXPECT_EQ(UartIn(port, kUartData), 'd');
  UseRealClock();
}

}  // namespace
