// The termios back end over pseudo-terminals: opening, locking, settings read back,
// modem lines on a device without them, data both ways, and a device that vanishes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/serial/port.h"
#include "platform/serial/pty.h"

using namespace platform;

namespace {

class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealClock();
    std::string error;
    ASSERT_TRUE(PtyCreate(pty, error)) << error;
  }
  void TearDown() override {
    SerialClose(port);
    PtyClose(pty);
  }
  void BoardSends(const std::string& bytes) {
    std::string error;
    ASSERT_EQ(PtyWriteOrDrop(pty.masterFd, bytes, 100000, error), int64_t(bytes.size()));
  }
  // What the far side has read once `n` bytes came (or 5 s passed); the port's writes
  // may arrive in more than one piece.
  std::string BoardReads(size_t n) {
    std::string out, error;
    const int64_t end = NowUs() + 5000000;
    while (out.size() < n && NowUs() < end) {
      WaitReadable({pty.masterFd}, 100000);
      PtyRead(pty.masterFd, out, error);
    }
    return out;
  }
  PtyPair pty;
  SerialPort port;
};

TEST_F(PtyPortTest, OpensTheDeviceAndAsksForTheLineFormat) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  UartOut(port, kUartLineControl, 0x80);
  UartOut(port, kUartData, 12);
  UartOut(port, kUartInterrupt, 0);
  UartOut(port, kUartLineControl, 0x07);
  SerialSettings s;
  ASSERT_TRUE(SerialReadBackSettings(port, s, error)) << error;
  EXPECT_EQ(s.baud, 9600);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_FALSE(SerialPortFailed(port));
}

// Every speed the port can be set to is read back as itself, so that no speed is taken
// for one the driver refused (slow speeds included).
TEST_F(PtyPortTest, EverySpeedSetIsReadBackAsItself) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  for (int baud : {50, 110, 300, 600, 1200, 2400, 9600, 19200, 57600, 115200}) {
    const int divisor = 115200 / baud;
    UartOut(port, kUartLineControl, 0x80);
    UartOut(port, kUartData, uint8_t(divisor & 0xFF));
    UartOut(port, kUartInterrupt, uint8_t(divisor >> 8));
    UartOut(port, kUartLineControl, 0x03);
    SerialSettings s;
    ASSERT_TRUE(SerialReadBackSettings(port, s, error)) << error;
    EXPECT_EQ(s.baud, baud);
    EXPECT_EQ(SerialTakeNotice(port), "") << baud;
  }
}

// Asking a pty for mark parity a second time changes nothing the driver keeps, and
// glibc's tcsetattr then answers EINVAL. That must not end the port: every byte after
// any run of format switches still reaches the far side.
TEST_F(PtyPortTest, RepeatedParitySwitchesLoseNoByte) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  EXPECT_TRUE(port.lineless);
  const struct { const char* switches; char byte; } steps[] = {
      {"", 'A'}, {"MMMM", 'B'}, {"N", 'C'}, {"SSMS", 'D'}, {"MN", 'E'}, {"NN", 'F'},
  };
  std::string sent;
  for (const auto& step : steps) {
    for (const char* c = step.switches; *c; ++c)
      UartOut(port, kUartLineControl, *c == 'M' ? 0x2B : *c == 'S' ? 0x3B : 0x07);
    UartOut(port, kUartData, uint8_t(step.byte));
    sent += step.byte;
    ASSERT_FALSE(SerialPortFailed(port)) << "after " << step.switches << ": " << port.error;
  }
  EXPECT_EQ(BoardReads(sent.size()), sent);
  // A pty has no wire: the dropped parity is no news to tell the user.
  EXPECT_EQ(SerialTakeNotice(port), "");
}

TEST_F(PtyPortTest, ModemLinesOnAPtyAreAcceptedQuietly) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  UartOut(port, kUartModemControl, 3);
  UartOut(port, kUartModemControl, 0);
  EXPECT_FALSE(port.hasModemLines);
  EXPECT_FALSE(SerialPortFailed(port));
  EXPECT_EQ(SerialTakeError(port), "");
  EXPECT_EQ(UartIn(port, kUartModemControl), 0);
  EXPECT_NE(UartIn(port, kUartModemStatus), 0xFF);  // present, unlike a missing UART
}

TEST_F(PtyPortTest, ASecondProgramFindsThePortBusy) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  SerialPort second;
  EXPECT_FALSE(SerialOpenPath(second, pty.slavePath, error));
  EXPECT_NE(error.find(pty.slavePath), std::string::npos) << error;
  EXPECT_NE(error.find("busy"), std::string::npos) << error;
  EXPECT_FALSE(SerialIsOpen(second));
  SerialClose(port);
  EXPECT_TRUE(SerialOpenPath(second, pty.slavePath, error)) << error;
  SerialClose(second);
}

TEST_F(PtyPortTest, BytesPassBothWaysAndAWaitingByteIsNeverMissed) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  UartOut(port, kUartData, 0x55);
  SerialWrite(port, std::string("\x00\xff", 2));
  EXPECT_EQ(BoardReads(3), std::string("\x55\x00\xff", 3));

  BoardSends("ok");
  // One write on the far side: once the first byte is there, so is the second.
  ASSERT_TRUE(UartWaitData(port, 5000000));
  EXPECT_EQ(UartIn(port, kUartData), 'o');
  EXPECT_NE(UartIn(port, kUartLineStatus) & kLsrDataReady, 0);
  EXPECT_EQ(UartIn(port, kUartData), 'k');
  EXPECT_EQ(UartIn(port, kUartLineStatus) & kLsrDataReady, 0);
}

TEST_F(PtyPortTest, ASilentWaitTakesItsTimeWithoutBurningTheProcessor) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  std::clock_t cpu0 = std::clock();
  int64_t t0 = NowUs();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(UartWaitData(port, 40000));
  int64_t spent = NowUs() - t0;
  double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
  EXPECT_GE(spent, 200000);
  EXPECT_LT(spent, 400000);
  EXPECT_LT(cpu, 0.05);
}

TEST_F(PtyPortTest, WaitWakesForTheOtherDescriptor) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  PtyPair other;
  ASSERT_TRUE(PtyCreate(other, error)) << error;
  PtyWriteOrDrop(other.masterFd, "k", 10000, error);
  EXPECT_EQ(SerialWait(port, other.slaveFd, 500000), SerialWake::kExtra);
  BoardSends("d");
  ASSERT_TRUE(UartWaitData(port, 5000000));
  EXPECT_EQ(SerialWait(port, other.slaveFd, 500000), SerialWake::kData);
  PtyClose(other);
}

TEST_F(PtyPortTest, AVanishedDeviceIsReportedOnceWithoutEndlessRetries) {
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, pty.slavePath, error)) << error;
  // The far side goes away: the slave then reads as hung up.
  PtyClose(pty);
  int64_t t0 = NowUs();
  for (int i = 0; i < 3; ++i) {
    UartIn(port, kUartLineStatus);
    UartWaitData(port, 20000);
    UartOut(port, kUartData, 'x');
  }
  EXPECT_LT(NowUs() - t0, 1000000);
  ASSERT_TRUE(SerialPortFailed(port));
  std::string e = SerialTakeError(port);
  EXPECT_NE(e.find(pty.slavePath), std::string::npos) << e;
  EXPECT_EQ(SerialTakeError(port), "");
}

TEST(SerialOpenErrors, NameTheDeviceAndTheCause) {
  struct Row { const char* path; const char* cause; };
  const Row rows[] = {
      {"/nonexistent/ttyS9", "no such device"},
      {"/dev/null", "not a serial device"},
      {"/tmp", "not a serial device"},
  };
  for (const Row& r : rows) {
    SerialPort port;
    std::string error;
    EXPECT_FALSE(SerialOpenPath(port, r.path, error)) << r.path;
    EXPECT_NE(error.find(r.path), std::string::npos) << error;
    EXPECT_NE(error.find(r.cause), std::string::npos) << error;
    EXPECT_FALSE(SerialIsOpen(port));
  }
}

TEST(ComPorts, EnvironmentNamesTheDeviceElseTheStandardOne) {
  unsetenv("COM3");
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
  setenv("COM3", "/dev/ttyUSB0", 1);
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyUSB0");
  setenv("COM3", "", 1);
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
  unsetenv("COM3");
  EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComDevicePath(0), "");
  EXPECT_EQ(ComDevicePath(5), "");
}

TEST(ComPorts, ProbeCallsAMissingOrNonSerialDeviceAbsent) {
  PtyPair pty;
  std::string error, reason;
  ASSERT_TRUE(PtyCreate(pty, error)) << error;
  setenv("COM4", pty.slavePath.c_str(), 1);
  EXPECT_FALSE(SerialProbeAbsent(4, reason)) << reason;
  SerialPort holder;
  ASSERT_TRUE(SerialOpenCom(holder, 4, error)) << error;
  EXPECT_FALSE(SerialProbeAbsent(4, reason)) << "a busy port is there";
  SerialClose(holder);
  setenv("COM4", "/dev/null", 1);
  EXPECT_TRUE(SerialProbeAbsent(4, reason));
  EXPECT_NE(reason.find("COM4 (/dev/null)"), std::string::npos) << reason;
  setenv("COM4", "/nonexistent/tty", 1);
  EXPECT_TRUE(SerialProbeAbsent(4, reason));
  unsetenv("COM4");
  PtyClose(pty);
}

TEST(ClosedPort, ReadsLikeABusWithoutUart) {
  SerialPort port;
  SerialInit(port);
  EXPECT_EQ(UartIn(port, kUartModemStatus), 0xFF);
  EXPECT_EQ(UartIn(port, kUartLineStatus), 0xFF);
  EXPECT_FALSE(UartWaitData(port, 0));
}

}  // namespace
