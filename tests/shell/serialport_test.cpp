// The serial primitives on the fake UART: line set-up, the two receives and their
// timeouts, the zero burst and the reset pulse.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/options.h"
#include "tuikit/windows.h"
#include "shelltest.h"

namespace {

class SerialPortTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fake.timeline.clear();
  }
  shell::SerialPortState& P() { return shell::Port(); }
};

TEST_F(SerialPortTest, InitUartSetsDivisor12AndTwoStopBitsWithTheLinesOff) {
  fake.dtr = fake.rts = true;
  shell::SetModemControl(P(), 3);
  shell::InitUart(P());
  EXPECT_EQ(P().line.port.divisor, 12);
  EXPECT_EQ(P().line.port.lcr, 0x07);
  EXPECT_EQ(P().line.port.ier, 0);
  EXPECT_FALSE(fake.dtr);
  EXPECT_FALSE(fake.rts);
  EXPECT_EQ(platform::SettingsText(fake.settings), "9600 8N2");
}

TEST_F(SerialPortTest, ReceiveReplyWithoutABoardMarksNoAnswer) {
  int16_t error = 0;
  uint8_t b = 5;
  int64_t t0 = platform::NowUs();
  shell::ReceiveReply(P(), b, error);
  EXPECT_EQ(error, compiler::kErrNoAnswer);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(platform::NowUs() - t0, platform::kReceiveReplyTimeoutUs + 20000);
  b = 5;
  shell::ReceiveReply(P(), b, error);
  EXPECT_EQ(error, compiler::kErrNoAnswer);
  EXPECT_EQ(b, 0);
}

TEST_F(SerialPortTest, ReceiveReplyTakesAByteThatIsThereAtOnce) {
  platform::FakeBoardSend(fake, "\x5A");
  int16_t error = 0;
  uint8_t b = 0;
  int64_t t0 = platform::NowUs();
  shell::ReceiveReply(P(), b, error);
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(platform::NowUs(), t0);
}

TEST_F(SerialPortTest, ReceiveByteWithoutDataGivesZeroAndNoMark) {
  shell::Shell().compiler.errorCode = 0;
  EXPECT_EQ(shell::ReceiveByte(P()), 0);
  EXPECT_EQ(shell::Shell().compiler.errorCode, 0);
  platform::FakeBoardSend(fake, "\xC3", 5000);
  EXPECT_EQ(shell::ReceiveByte(P()), 0xC3);
}

TEST_F(SerialPortTest, ZeroBurstIsTenZerosFourMillisecondsApart) {
  shell::SendZeroBurst(P());
  EXPECT_EQ(FakePcBytes(fake), std::string(10, '\0'));
  ASSERT_EQ(fake.timeline.size(), 10u);
  for (size_t i = 1; i < 10; ++i)
    EXPECT_EQ(fake.timeline[i].timeUs - fake.timeline[i - 1].timeUs, 4000);
}

TEST_F(SerialPortTest, ResetPulseIsRtsFor200Milliseconds) {
  shell::PulseReset(P());
  ASSERT_EQ(fake.timeline.size(), 2u);
  EXPECT_TRUE(fake.timeline[0].rts);
  EXPECT_FALSE(fake.timeline[0].dtr);
  EXPECT_FALSE(fake.timeline[1].rts);
  EXPECT_EQ(fake.timeline[1].timeUs - fake.timeline[0].timeUs, 200000);
}

TEST_F(SerialPortTest, WithoutADeviceNothingIsEverReady) {
  // A missing UART reads 0xFF, which would say "data ready" for ever.
  platform::SerialClose(P().line.port);
  P().fake = false;
  EXPECT_FALSE(shell::DataReady(P()));
}

TEST_F(SerialPortTest, AbsentPortOnTheCommandLineIsReportedAndStaysSelected) {
  setenv("COM3", "/nonexistent/velko-test-port", 1);
  StartShell({"3"});
  unsetenv("COM3");
  EXPECT_EQ(shell::Shell().settings.comPort, shell::kCom3);
  ASSERT_FALSE(shell::Shell().startMessages.empty());
  EXPECT_EQ(shell::Shell().startMessages[0].rfind("Schnittstelle COM3 nicht vorhanden.", 0), 0u)
      << shell::Shell().startMessages[0];
  // Each message stays whole on the bottom rows once the bar is up, the first on top.
  std::string bottom;
  int first = 0;
  for (int y = 4; y <= 25; ++y) {
    if (!first && Row(y).find("Schnittstelle COM3") == 0) first = y;
    if (first) bottom += Row(y).substr(0, Row(y).find_last_not_of(' ') + 1) + " ";
  }
  ASSERT_GT(first, 0);
  for (const std::string& m : shell::Shell().startMessages)
    EXPECT_NE(bottom.find(m), std::string::npos) << m << "\n" << bottom;
}

TEST_F(SerialPortTest, ADeviceThatCannotBeOpenedIsNamedAtTheDownload) {
  setenv("COM2", "/nonexistent/velko-test-port", 1);
  shell::InitSerialPortState(P());
  EXPECT_FALSE(shell::EnsurePortOpen(P(), shell::kCom2));
  unsetenv("COM2");
  EXPECT_NE(P().line.openError.find("/nonexistent/velko-test-port"), std::string::npos)
      << P().line.openError;
}

}  // namespace

// A missing port and a missing table: each message is seen whole at once; loading a
// good table from the options takes the table's message away and keeps the other.
TEST_F(SerialPortTest, StartMessagesAreShownWholeAndTheTableOneGoesWhenATableLoads) {
  setenv("COM3", "/nonexistent/velko-test-port-with-a-rather-long-name", 1);
  // A folder where the table should be: found first, and it cannot be read.
  std::filesystem::create_directory("VELKO.TAB");
  StartShell({"3"});
  unsetenv("COM3");
  auto bottom = [&] {
    std::string text;
    for (int y = 4; y <= 25; ++y) text += Row(y).substr(0, Row(y).find_last_not_of(' ') + 1) + " ";
    return text;
  };
  const std::vector<std::string> messages = shell::Shell().startMessages;
  ASSERT_GE(messages.size(), 2u);
  bool table = false;
  for (const std::string& m : messages) {
    EXPECT_NE(bottom().find(m), std::string::npos) << m << "\n" << bottom();
    table = table || m.find("Tabelle nicht gefunden") != std::string::npos;
  }
  EXPECT_TRUE(table);
  EXPECT_GT(messages[0].size(), 80u) << "a message longer than a row is not cut";

  shelltest::WriteFile("GOOD.TAB", shelltest::kTestTable);
  platform::ScriptText("TGOOD.TAB\r\x1b");
  shell::OptionsMenu(shell::Shell());
  // The main loop shows the messages again once only the bar is open.
  ASSERT_TRUE(shell::Shell().startMessagesStale);
  shell::ShowStartMessages(shell::Shell());
  EXPECT_EQ(bottom().find("Tabelle nicht gefunden"), std::string::npos) << bottom();
  EXPECT_NE(bottom().find("Schnittstelle COM3 nicht vorhanden."), std::string::npos) << bottom();
}

// At start-up a table is refused or cut with a start message that names the file and
// the line; a refused one is not called missing.
TEST_F(SerialPortTest, StartMessagesSayWhatTheTableLostOrWhyItWasRefused) {
  struct Row { std::string table; std::string said; bool empty; };
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "M" + std::to_string(i) + " 00\r\n";
  const Row rows[] = {
      {"ONE 01\r\nMOVA,# 7GXX\r\n",
       "Tabelle abgelehnt: VELKO.TAB, line 2: the pattern 7GXX of MOVA,# holds 7G", true},
      {many, "VELKO.TAB has more than 500 entries; 9500 further entries are ignored", false},
      {"LONG " + std::string(5000, '0') + "\r\n",
       "VELKO.TAB, line 1: the pattern of LONG has 5000 characters; only its first 20 are kept",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.said);
    shelltest::WriteFile("VELKO.TAB", r.table);
    StartShell({});
    std::string text;
    for (const std::string& m : shell::Shell().startMessages) text += m + "\n";
    EXPECT_NE(text.find(r.said), std::string::npos) << text;
    EXPECT_EQ(text.find("Tabelle nicht gefunden"), std::string::npos) << text;
    EXPECT_EQ(shell::Shell().compiler.table.count == 0, r.empty);
  }
}

// Messages that change while a window covers the bottom rows never draw over it, and
// what shows once it closed is the new set, not the old rows it gave back.
TEST_F(SerialPortTest, StartMessagesNeverDrawOverAWindowAndAreNotLeftBehindByIt) {
  setenv("COM3", "/nonexistent/velko-test-port-with-a-rather-long-name", 1);
  std::filesystem::create_directory("VELKO.TAB");
  StartShell({"3"});
  unsetenv("COM3");
  ASSERT_GE(shell::Shell().tableMessage, 0);
  tuikit::OpenPlainWindow(1, 18, 80, 25);
  std::string covered;
  for (int y = 18; y <= 25; ++y) covered += Row(y) + "\n";
  shell::ClearTableStartMessage(shell::Shell());
  std::string now;
  for (int y = 18; y <= 25; ++y) now += Row(y) + "\n";
  EXPECT_EQ(now, covered) << "drawn over the window";
  tuikit::CloseWindow();
  shell::ShowStartMessages(shell::Shell());
  std::string rows;
  for (int y = 4; y <= 25; ++y) rows += Row(y) + "\n";
  EXPECT_EQ(rows.find("Tabelle nicht gefunden"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Schnittstelle COM3 nicht vorhanden."), std::string::npos) << rows;
}
