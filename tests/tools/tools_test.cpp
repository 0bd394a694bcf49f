// The five tools end to end against scripted boards on the fake UART.
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "platform/files/files.h"
#include "platform/serial/pty.h"

using namespace platform;
using namespace tools;
using tooltest::TempDir;
using tooltest::ToolFixture;

namespace {

std::string ReadAll(const std::string& path) {
  std::string bytes, error;
  ReadFileBytes(path, bytes, error);
  return bytes;
}

std::string ModemAndBytes(const FakeUart& f) {
  // The time line without the open and the settings.
  FakeUart copy = f;
  copy.timeline.clear();
  for (const FakeEvent& e : f.timeline)
    if (e.kind == FakeEvent::kModem || e.kind == FakeEvent::kPcByte) copy.timeline.push_back(e);
  return FakeTimelineText(copy);
}

// ---- romdump ------------------------------------------------------------------

using RomdumpTest = ToolFixture;

TEST_F(RomdumpTest, CopiesAllBytesWithOneQueryEach) {
  TempDir dir;
  std::vector<uint8_t> rom = GeneratedRom();
  UseBoard(BoardMode::kBasic, rom);
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitOk) << messages;

  std::string expectSent = " ";
  std::string expectScreen;
  for (int n = 0; n < kRomSize; ++n) {
    expectSent += "PRINT CBY(" + std::to_string(n) + ")\r";
    expectScreen += std::to_string(rom[size_t(n)]) + " ";
  }
  EXPECT_EQ(FakePcBytes(fake), expectSent);
  EXPECT_EQ(screen, expectScreen);
  std::string file = ReadAll(kRomFileName);
  ASSERT_EQ(file.size(), 8192u);
  EXPECT_EQ(file, std::string(rom.begin(), rom.end()));
  EXPECT_FALSE(std::filesystem::exists(kRomPartName));
  // The wake-up blank, 1000 ms, then 2 ms waits of the flushes only.
  const std::vector<int64_t>& sleeps = VirtualSleeps();
  ASSERT_EQ(sleeps.size(), size_t(1 + 3 + 3 * kRomSize));
  EXPECT_EQ(sleeps[0], 1000000);
  for (size_t i = 1; i < sleeps.size(); ++i) ASSERT_EQ(sleeps[i], 2000) << i;
  // Two inits: at the start of the program and of its main step.
  int settings = 0;
  for (const FakeEvent& e : fake.timeline) settings += e.kind == FakeEvent::kSettings;
  EXPECT_EQ(settings, 2);
}

TEST_F(RomdumpTest, TellsHowFarItGotAndEndsNamingTheFileWritten) {
  TempDir dir;
  UseBoard(BoardMode::kBasic, GeneratedRom());
  std::vector<std::string> progress;
  con.progress = [&](const std::string& t) { progress.push_back(t); };
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitOk) << messages;
  // Before each query how many bytes are in, then the end of the display.
  ASSERT_EQ(progress.size(), size_t(kRomSize + 1));
  EXPECT_EQ(progress[0], "romdump: 0 of 8192 bytes (0 %)");
  // Each query takes its three 2 ms flushes and the imitation's 40 ms of work on the
  // virtual clock: 46 ms a byte, so the 4096 bytes still to come take about 188 s.
  EXPECT_EQ(progress[4096], "romdump: 4096 of 8192 bytes (50 %), about 188 s left");
  EXPECT_EQ(progress[8191], "romdump: 8191 of 8192 bytes (99 %), about 0 s left");
  EXPECT_EQ(progress.back(), "");
  EXPECT_EQ(messages, "romdump: BASIC52.BIN written (8192 bytes)\n");
}

TEST_F(RomdumpTest, FileIsFullLengthWhenAnswersAreZero) {
  TempDir dir;
  UseBoard(BoardMode::kBasic, std::vector<uint8_t>(8192, 0));
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitOk);
  EXPECT_EQ(ReadAll(kRomFileName), std::string(8192, '\0'));
}

TEST_F(RomdumpTest, ABoardThatFallsSilentLeavesNoCompleteLookingFile) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveFile(kRomFileName, "old copy", error));
  UseBoard(BoardMode::kBasic);
  int lines = 0;
  auto answer = fake.onPcByte;
  fake.onPcByte = [&](FakeUart& f, uint8_t b) {
    if (lines >= 100) return;  // the board stops answering after 100 queries
    if (b == 13) ++lines;
    answer(f, b);
  };
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitBoardSilent);
  EXPECT_EQ(ReadAll(kRomFileName), "old copy");
  EXPECT_EQ(ReadAll(kRomPartName).size(), 100u);  // what came before the silence
  EXPECT_NE(messages.find("COM2"), std::string::npos) << messages;
  EXPECT_NE(messages.find("does not answer"), std::string::npos) << messages;
  EXPECT_NE(messages.find("BASIC52.BIN not written"), std::string::npos) << messages;
  EXPECT_LT(NowUs(), 10 * 1000000);
}

TEST_F(RomdumpTest, AnAdapterPulledOutStopsTheCopyWithOneMessage) {
  TempDir dir;
  UseBoard(BoardMode::kBasic);
  int lines = 0;
  auto answer = fake.onPcByte;
  fake.onPcByte = [&](FakeUart& f, uint8_t b) {
    answer(f, b);
    if (b == 13 && ++lines == 51) f.vanishOnNextIo = true;  // gone during query 51
  };
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitDeviceFailed);
  EXPECT_FALSE(std::filesystem::exists(kRomFileName));
  EXPECT_EQ(ReadAll(kRomPartName).size(), 50u);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  EXPECT_NE(messages.find("romdump: COM2 (fake): the device vanished"), std::string::npos) << messages;
  EXPECT_NE(messages.find("BASIC52.BIN not written"), std::string::npos) << messages;
  EXPECT_LT(NowUs(), 10 * 1000000);
}

TEST_F(RomdumpTest, AFileThatCannotBeCreatedStopsBeforeTheQueries) {
  TempDir dir;
  std::filesystem::create_directory(kRomPartName);
  UseBoard(BoardMode::kBasic);
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitFileError);
  EXPECT_NE(messages.find(kRomPartName), std::string::npos) << messages;
  EXPECT_EQ(FakePcBytes(fake), " ");
}

TEST_F(RomdumpTest, ABin52ThatCannotBeWrittenStopsBeforeAnythingIsSent) {
  TempDir dir;
  std::filesystem::create_directory(kRomFileName);
  UseBoard(BoardMode::kBasic);
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitFileError);
  EXPECT_EQ(messages, "romdump: BASIC52.BIN: is a directory\n");
  EXPECT_EQ(FakePcBytes(fake), "");
  EXPECT_EQ(NowUs(), 0);
}

TEST_F(RomdumpTest, APlantedPartLinkIsReplacedNotWrittenThrough) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveFile("victim", "keep", error));
  std::filesystem::create_symlink("victim", kRomPartName);
  UseBoard(BoardMode::kBasic, GeneratedRom());
  int lines = 0;
  auto answer = fake.onPcByte;
  fake.onPcByte = [&](FakeUart& f, uint8_t b) {
    if (lines >= 300) return;  // silent after 300 queries: the part file stays
    if (b == 13) ++lines;
    answer(f, b);
  };
  EXPECT_EQ(RomdumpMain(link, con, {}), kExitBoardSilent);
  EXPECT_EQ(ReadAll("victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(kRomPartName));
  EXPECT_EQ(ReadAll(kRomPartName).size(), 300u);
}

// ---- portdemo -------------------------------------------------------------------

using PortdemoTest = ToolFixture;

TEST_F(PortdemoTest, SendsTheStatementsAsWrittenAndShowsPortOne) {
  UseBoard(BoardMode::kBasic);
  EXPECT_EQ(PortdemoMain(link, con, {}), kExitOk) << messages;
  EXPECT_EQ(FakePcBytes(fake), "PORT1 = 15\rPRINT PORT1\rPORT1= 255\rPWM 20000,20000,100\r");
  EXPECT_EQ(screen, " 15\n");
  EXPECT_EQ(board.basic.port1, 255);
  EXPECT_EQ(board.basic.pwm[0], 20000);
  EXPECT_EQ(board.basic.pwm[1], 20000);
  EXPECT_EQ(board.basic.pwm[2], 100);
  EXPECT_EQ(keyWaits, 1);
}

// Against the imitation's working times (40 ms a query, 4.34 s of PWM) behind a line
// latency of 0, 16 and 50 ms, as USB adapters add: romdump's copy is byte for byte,
// portdemo shows " 15" and waits out the PWM.
TEST_F(RomdumpTest, TheCopyIsExactAtAnyLineLatency) {
  for (int64_t latencyMs : {0, 16, 50}) {
    TempDir dir;
    platform::UseVirtualClock(0);
    FakeUartInit(fake);
    SerialOpenFake(link.line.port, fake, "COM2");
    replyDelayUs = latencyMs * 1000;
    screen.clear();
    const std::vector<uint8_t> rom = GeneratedRom();
    UseBoard(BoardMode::kBasic, rom);
    ASSERT_EQ(RomdumpMain(link, con, {}), kExitOk) << latencyMs << " ms: " << messages;
    EXPECT_EQ(ReadAll(kRomFileName), std::string(rom.begin(), rom.end())) << latencyMs;
  }
}

TEST_F(PortdemoTest, WaitsOutThePwmAndShowsPortOneAtAnyLineLatency) {
  for (int64_t latencyMs : {0, 16, 50}) {
    platform::UseVirtualClock(0);
    FakeUartInit(fake);
    SerialOpenFake(link.line.port, fake, "COM2");
    replyDelayUs = latencyMs * 1000;
    screen.clear();
    messages.clear();
    UseBoard(BoardMode::kBasic);
    EXPECT_EQ(PortdemoMain(link, con, {}), kExitOk) << latencyMs << " ms: " << messages;
    EXPECT_EQ(screen, " 15\n") << latencyMs;
    // The key wait comes only once the PWM's 4.34 s are over and the prompt came.
    EXPECT_GT(NowUs(), 4340000 + 4 * latencyMs * 1000);
  }
}

TEST_F(PortdemoTest, ASilentBoardEndsWithAMessageInsteadOfHanging) {
  EXPECT_EQ(PortdemoMain(link, con, {}), kExitBoardSilent);
  EXPECT_NE(messages.find("portdemo: COM2"), std::string::npos) << messages;
  EXPECT_EQ(keyWaits, 0);
  EXPECT_LT(NowUs(), 5 * 1000000);
}

// ---- the interpreter's error answer -------------------------------------------

// The imitation, except that from the `firstError`th command line on (0-based) every line
// is answered with the interpreter's error text. romdump took "ERROR:" for a value of 0
// and went on, portdemo showed "  0": neither may take the error for a value.
TEST_F(ToolFixture, AnErrorAnswerStopsTheToolNamingTheDeviceAndTheError) {
  struct Row {
    const char* tool;
    int firstError;
    const char* command;
  };
  const Row rows[] = {{"romdump", 100, "PRINT CBY(100)"},
                      {"portdemo", 1, "PRINT PORT1"},
                      {"portdemo", 0, "PORT1 = 15"},
                      {"portdemo", 3, "PWM 20000,20000,100"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " " + r.command);
    TempDir dir;
    platform::UseVirtualClock(0);
    FakeUartInit(fake);
    SerialOpenFake(link.line.port, fake, "COM2");
    screen.clear();
    messages.clear();
    keyWaits = 0;
    const std::vector<uint8_t> rom = GeneratedRom();
    UseBoard(BoardMode::kBasic, rom);
    int lines = 0;
    auto answer = fake.onPcByte;
    fake.onPcByte = [&](FakeUart& f, uint8_t b) {
      if (b == ' ' && lines == 0 && FakePcBytes(f) == " ") return answer(f, b);  // wake-up
      if (lines < r.firstError) {
        if (b == 13) ++lines;
        return answer(f, b);
      }
      if (b != 13) return FakeBoardSend(f, std::string(1, char(b)), 1042);
      FakeBoardSend(f, "\r\n\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>", 35000);
    };
    const bool romdump = std::string(r.tool) == "romdump";
    const int rc = romdump ? RomdumpMain(link, con, {}) : PortdemoMain(link, con, {});
    EXPECT_EQ(rc, kExitBoardError) << messages;
    EXPECT_NE(messages.find(std::string(r.tool) + ": COM2 (fake): the interpreter answered " +
                            r.command + " with \"ERROR: BAD SYNTAX\""),
              std::string::npos)
        << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    if (romdump) {
      // What came before the error is kept in the part file, as on other failures.
      EXPECT_FALSE(std::filesystem::exists(kRomFileName));
      EXPECT_EQ(ReadAll(kRomPartName), std::string(rom.begin(), rom.begin() + 100));
      EXPECT_NE(messages.find("at byte 100; BASIC52.BIN not written, the 100 bytes read so far "
                              "are in BASIC52.BIN.part"),
                std::string::npos)
          << messages;
    } else {
      // No value was shown for the error, and no key waited for.
      EXPECT_EQ(screen.find(" 0"), std::string::npos) << screen;
      EXPECT_EQ(keyWaits, 0);
    }
  }
}

// ---- sendfile --------------------------------------------------------------------

using SendfileTest = ToolFixture;

TEST_F(SendfileTest, ResetPulseBytesAndClosingPulse) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveFile("f.bin", "abc", error));
  EXPECT_EQ(SendfileMain(link, con, {"f.bin"}), kExitOk);
  EXPECT_EQ(screen, "\n...\nok\n");
  EXPECT_EQ(ModemAndBytes(fake),
            "0.000 modem dtr=0 rts=0\n"   // LinkInit at the start
            "0.000 modem dtr=0 rts=0\n"   // and again in the main step
            "0.000 modem dtr=0 rts=1\n"   // reset pulse
            "0.000 modem dtr=1 rts=1\n"
            "100.000 modem dtr=1 rts=0\n"
            "500.000 pc 61\n"
            "500.000 pc 62\n"
            "500.000 pc 63\n"
            "500.000 modem dtr=1 rts=1\n"  // closing pulse
            "600.000 modem dtr=0 rts=1\n"
            "700.000 modem dtr=0 rts=0\n");
}

TEST_F(SendfileTest, PauseFollowsEveryByteAlsoTheLast) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveFile("f.bin", "abc", error));
  EXPECT_EQ(SendfileMain(link, con, {"f.bin", "5"}), kExitOk);
  EXPECT_EQ((std::vector<int64_t>(VirtualSleeps().begin(), VirtualSleeps().end())),
            (std::vector<int64_t>{100000, 400000, 5000, 5000, 5000, 100000, 100000}));
}

TEST_F(SendfileTest, AMissingFileSaysFehlerAndStillPulses) {
  TempDir dir;
  EXPECT_EQ(SendfileMain(link, con, {"missing.bin"}), kExitFileError);
  EXPECT_EQ(screen, "\nFehler!\n");
  EXPECT_EQ(FakePcBytes(fake), "");
  EXPECT_EQ(ModemAndBytes(fake),
            "0.000 modem dtr=0 rts=0\n"
            "0.000 modem dtr=0 rts=0\n"
            "0.000 modem dtr=0 rts=1\n"
            "0.000 modem dtr=1 rts=1\n"
            "100.000 modem dtr=1 rts=0\n"
            "500.000 modem dtr=1 rts=1\n"
            "600.000 modem dtr=0 rts=1\n"
            "700.000 modem dtr=0 rts=0\n");
  EXPECT_NE(messages.find("missing.bin"), std::string::npos);
}

// The closing pulse as the last three modem events of the time line.
std::string LastModem(const FakeUart& f, int n) {
  std::string out;
  for (auto e = f.timeline.rbegin(); e != f.timeline.rend() && n > 0; ++e)
    if (e->kind == FakeEvent::kModem) {
      out = std::string("dtr=") + (e->dtr ? "1" : "0") + " rts=" + (e->rts ? "1" : "0") + "\n" + out;
      --n;
    }
  return out;
}
const char kClosingPulse[] = "dtr=1 rts=1\ndtr=0 rts=1\ndtr=0 rts=0\n";

// A pipe: its bytes go out as the writer produces them. The writer here adds the next
// piece only once the board has the first, so a sender that read everything before
// sending would never finish.
TEST_F(SendfileTest, APipeIsSentAsItsWriterWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  int keep = fds[1];  // the writer stays until the board saw "abc"
  fake.onPcByte = [&keep](FakeUart&, uint8_t b) {
    if (b == 'c' && keep >= 0) {
      ASSERT_EQ(write(keep, "de", 2), 2);
      close(keep);
      keep = -1;
    }
  };
  EXPECT_EQ(SendfileMain(link, con, {"/dev/fd/" + std::to_string(fds[0])}), kExitOk)
      << messages;
  close(fds[0]);
  EXPECT_EQ(FakePcBytes(fake), "abcde");
  EXPECT_EQ(screen, "\n.....\nok\n");
  EXPECT_EQ(LastModem(fake, 3), kClosingPulse);
}

// An endless source (/dev/zero) stopped by a signal: the closing pulse still runs and
// the exit status says it was stopped.
TEST_F(SendfileTest, AStopSignalEndsAnEndlessFileWithTheClosingPulse) {
  int count = 0;
  fake.onPcByte = [&count](FakeUart&, uint8_t) {
    if (++count == 10000) raise(SIGTERM);
  };
  EXPECT_EQ(SendfileMain(link, con, {"/dev/zero"}), kExitStopped);
  EXPECT_EQ(FakePcBytes(fake).size(), 10000u);
  EXPECT_EQ(LastModem(fake, 3), kClosingPulse);
  EXPECT_NE(messages.find("stopped by a signal after 10000 bytes"), std::string::npos) << messages;
  EXPECT_NE(screen.find("Fehler!"), std::string::npos);
  platform::StopSignalsForget();
}

TEST_F(SendfileTest, ADirectoryIsRefusedWithItsReason) {
  TempDir dir;
  std::filesystem::create_directory("sub");
  EXPECT_EQ(SendfileMain(link, con, {"sub"}), kExitFileError);
  EXPECT_NE(messages.find("sub: Is a directory"), std::string::npos) << messages;
  EXPECT_EQ(LastModem(fake, 3), kClosingPulse);
}

TEST_F(SendfileTest, WithoutParametersItOnlyInitialisesTheLine) {
  EXPECT_EQ(SendfileMain(link, con, {}), kExitOk);
  EXPECT_EQ(screen, "");
  EXPECT_EQ(ModemAndBytes(fake), "0.000 modem dtr=0 rts=0\n0.000 modem dtr=0 rts=0\n");
}

TEST(SendfilePause, WholeMillisecondsOrZero) {
  struct Row { const char* text; int64_t ms; };
  const Row rows[] = {{"", 0},     {"7", 7},         {"020", 20}, {"abc", 0},
                      {"12x", 0},  {"-5", 0},        {"+5", 0},   {" 5", 0},
                      {"600000", 600000}, {"600001", 0}, {"99999999999", 0}};
  for (const Row& r : rows) EXPECT_EQ(ParsePauseMs(r.text), r.ms) << r.text;
}

// ---- sfrdemo -----------------------------------------------------------------------

using SfrdemoTest = ToolFixture;

TEST_F(SfrdemoTest, ShowsThreeRegistersThenCountsPortOne) {
  UseFirmwareBoard();
  keyAfter = 3;
  EXPECT_EQ(SfrdemoMain(link, con, {}), kExitOk);
  EXPECT_EQ(screen, "SP = 7\nPCON = 0\nP1 = 255\n");
  EXPECT_EQ(FakePcBytes(fake), std::string("\x02\x81\x02\x87\x02\x90"
                                           "\x02\x90\x01\x90\x00"
                                           "\x02\x90\x01\x90\x01"
                                           "\x02\x90\x01\x90\x02",
                                           21));
  EXPECT_EQ(chip::SfrRef(*chipBoard.chip, chip::kP1), 2);  // the firmware wrote P1
  EXPECT_EQ(keyChecks, 3);
}

TEST_F(SfrdemoTest, NoAnswerReadsAsZero) {
  EXPECT_EQ(SfrdemoMain(link, con, {}), kExitOk);
  EXPECT_EQ(screen, "SP = 0\nPCON = 0\nP1 = 0\n");
  EXPECT_EQ(FakePcBytes(fake).substr(6), std::string("\x02\x90\x01\x90\x01", 5));
}

// ---- echotest ------------------------------------------------------------------------

using EchotestTest = ToolFixture;

std::string OnePass() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += std::to_string(b) + " ";
  return s;
}

TEST_F(EchotestTest, ALoopBackShowsEveryValuePassAfterPass) {
  UseBoard(BoardMode::kEcho);
  keyAfter = 2;
  EXPECT_EQ(EchotestMain(link, con, {}), kExitOk);
  EXPECT_EQ(screen, OnePass() + OnePass());
  EXPECT_EQ(keyChecks, 2);
}

// Nothing at all came back: the zeros are shown as the kit always did, and the status
// and a message say that the board is silent.
TEST_F(EchotestTest, ASilentLineShowsZerosAfterOneWaitEachAndEndsAsASilentBoard) {
  EXPECT_EQ(EchotestMain(link, con, {}), kExitBoardSilent);
  std::string zeros;
  for (int b = 0; b < 256; ++b) zeros += "0 ";
  EXPECT_EQ(screen, zeros + "\n");
  EXPECT_EQ(NowUs(), 256 * kLinkReceiveTimeoutUs);
  EXPECT_EQ(messages, "echotest: COM2 (fake): nothing came back (none of the 256 bytes sent was answered)\n");
}

// One answer is enough for a line that works: a board that echoes a single 0 is no
// silent board (0 is also what a missing answer shows).
TEST_F(EchotestTest, ASingleAnswerOfZeroCountsAsAnAnswer) {
  fake.onPcByte = [](FakeUart& f, uint8_t b) {
    if (b == 7) FakeBoardSend(f, std::string(1, '\0'));
  };
  EXPECT_EQ(EchotestMain(link, con, {}), kExitOk);
  EXPECT_EQ(messages, "");
}

TEST_F(EchotestTest, AnAdapterPulledOutStopsItWithOneMessage) {
  UseBoard(BoardMode::kEcho);
  auto echo = fake.onPcByte;
  int sent = 0;
  fake.onPcByte = [&](FakeUart& f, uint8_t b) {
    echo(f, b);
    if (++sent == 10) f.vanishOnNextIo = true;
  };
  keyAfter = 1000;
  EXPECT_EQ(EchotestMain(link, con, {}), kExitDeviceFailed);
  EXPECT_NE(messages.find("echotest: COM2"), std::string::npos) << messages;
  EXPECT_NE(messages.find("vanished"), std::string::npos) << messages;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
  EXPECT_EQ(sent, 10);
}

}  // namespace
