// The whole cycle without hardware: the echo example compiled by velkoc, downloaded as
// a byte stream over a pseudo-terminal to `boardsim stream --run`, which runs it on
// its 8052; the test then talks to the running program like the byte terminal does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/serial/port.h"

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits (at most 10 s) until `pred` holds; the programs run as separate processes.
template <class Pred>
bool WaitFor(Pred pred) {
  int64_t deadline = platform::NowUs() + 10'000'000;
  while (!pred()) {
    if (platform::NowUs() > deadline) return false;
    platform::SleepUs(5000);
  }
  return true;
}

// Sends "OK" at start, then answers each byte with byte + 2 (9600 baud, timer 1).
const std::string kBannerPlusTwo(
    "\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E\x74\x4F"
    "\x11\x26\x74\x4B\x11\x26\x30\x98\xFD\xC2\x98\xE5\x99\x24\x02\x11\x26\x80\xF3"
    "\xC2\x99\xF5\x99\x30\x99\xFD\x22",
    46);

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A fresh folder, with boardsim running in it in the background.
class BoardsimRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Bin("boardsim")) || !fs::exists(Bin("velkoc")))
      GTEST_SKIP() << "boardsim or velkoc not built in " << VK_BIN_DIR;
    dir = fs::temp_directory_path() /
          ("vk-board-e2e-" + std::to_string(platform::NowUs()) + "-" + std::to_string(rand()));
    fs::create_directories(dir);
    platform::SerialInit(port);
  }
  void TearDown() override {
    platform::SerialClose(port);
    StopBoard();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Ends boardsim with SIGTERM and waits (at most 5 s) until it is gone.
  void StopBoard() {
    if (pid.empty()) return;
    std::string cmd = "kill " + pid + " 2>/dev/null; for i in $(seq 250); do "
                      "grep -qs '^State:[^Z]*$' /proc/" + pid + "/status || break; sleep 0.02; done";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    pid.clear();
  }

  // Processes boardsim started (it runs the program itself: there should be none).
  int ChildrenOfBoard() {
    int n = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
      std::string status = ReadAll(e.path() / "status");
      if (status.find("\nPPid:\t" + pid + "\n") != std::string::npos) ++n;
    }
    return n;
  }

  // Download methods 2 to 4 as velko runs them: 60 00 00, then for each code byte one
  // reply from the board and 01 + the byte, one more reply, then method 2's end
  // sequence (pokes of a long jump to 0 at 3400h, start at 7400h).
  void LoaderDownload(const std::string& image) {
    auto reply = [&] {
      ASSERT_TRUE(platform::UartWaitData(port, 2'000'000)) << "no loader reply\n" << Log();
      platform::UartIn(port, platform::kUartData);
    };
    ASSERT_TRUE(platform::SerialWrite(port, std::string("\x60\x00\x00", 3)));
    for (char c : image) {
      reply();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x01", 1) + c));
    }
    reply();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(platform::SerialWrite(
        port, std::string("\x00\x62\x34\x00\x02\x62\x34\x01\x00\x62\x34\x02\x00\x61\x74\x00", 16)));
  }

  // Starts boardsim with the given arguments and opens its device.
  void StartBoard(const std::string& args) {
    // exec: the pid is boardsim's own, not that of a shell around it
    std::string cmd = "cd '" + dir.string() + "' && exec " +
                      Bin("boardsim") + " " + args +
                      " --log board.log > board.out 2> board.err & echo $! > '" +
                      (dir / "board.pid").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    pid = ReadAll(dir / "board.pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    std::string device;
    ASSERT_TRUE(WaitFor([&] {
      std::string out = ReadAll(dir / "board.out");
      size_t nl = out.find('\n');
      if (nl == std::string::npos) return false;
      device = out.substr(0, nl);
      return true;
    })) << ReadAll(dir / "board.err");
    std::string error;
    ASSERT_TRUE(platform::SerialOpenPath(port, device, error)) << error;
  }

  std::string CompileEcho() {
    for (const char* name : {"ECHO.VLK", "VELKO.TAB"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / name, dir / name);
    platform::ProcessResult r = platform::RunProgram(
        Bin("velkoc"), {"-q", "-t", (dir / "VELKO.TAB").string(), "-o",
                        (dir / "ECHO.BIN").string(), (dir / "ECHO.VLK").string()});
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.error;
    return ReadAll(dir / "ECHO.BIN");
  }

  // Reads from the board until `done` holds for what came (at most 10 s).
  template <class Pred>
  std::string ReadUntil(Pred done) {
    std::string got;
    int64_t deadline = platform::NowUs() + 10'000'000;
    while (!done(got) && platform::NowUs() < deadline) {
      if (platform::UartWaitData(port, 100'000)) {
        EXPECT_TRUE(platform::SerialReadAvailable(port, got));
      }
    }
    return got;
  }
  std::string ReadBytes(size_t n) {
    return ReadUntil([n](const std::string& s) { return s.size() >= n; });
  }

  std::string Log() { return ReadAll(dir / "board.log"); }

  fs::path dir;
  std::string pid;
  platform::SerialPort port;
};

TEST_F(BoardsimRun, EchoExampleAnswersEachByteWithItsSuccessor) {
  std::string image = CompileEcho();
  ASSERT_GT(image.size(), 51u);
  StartBoard("stream --run --gap 300");
  ASSERT_TRUE(platform::SerialWrite(port, image));
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 1; }))
      << ReadAll(dir / "board.err") << Log();
  EXPECT_NE(ReadAll(dir / "board.out").find("image " + std::to_string(image.size()) + " bytes"),
            std::string::npos);

  // One byte at a time as a quick user types them in the terminal, a quarter of a
  // second apart (within the transfer pause), FFh and NUL among them.
  const std::string typed = std::string("A") + '\0' + '\xFF' + "xyz";
  for (char c : typed) {
    ASSERT_TRUE(platform::SerialWrite(port, std::string(1, c)));
    EXPECT_EQ(ReadBytes(1), std::string(1, char(uint8_t(c) + 1))) << "answer to " << int(uint8_t(c));
    platform::SleepMs(250);
  }
  // The typed bytes are no download: the program keeps running.
  ASSERT_TRUE(WaitFor([&] { return Log().find("passed to the running program") != std::string::npos; }));
  EXPECT_EQ(Count(Log(), "note program started"), 1u);
}

TEST_F(BoardsimRun, SecondDownloadReplacesTheRunningProgram) {
  std::string image = CompileEcho();
  StartBoard("stream --run --gap 300");
  ASSERT_TRUE(platform::SerialWrite(port, image));
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 1; })) << Log();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "B") << Log();
  ASSERT_TRUE(WaitFor([&] { return Log().find("passed to the running program") != std::string::npos; }));

  // Paced as velko's method 1 sends: one byte every 40 ms.
  for (char c : kBannerPlusTwo) {
    ASSERT_TRUE(platform::SerialWrite(port, std::string(1, c)));
    platform::SleepMs(40);
  }
  // The old program answers the download's bytes until the pause ends the transfer;
  // then the new one starts and greets.
  std::string got = ReadUntil([](const std::string& s) {
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "OK") == 0;
  });
  ASSERT_GE(got.size(), 2u) << Log();
  EXPECT_EQ(got.substr(got.size() - 2), "OK") << Log();
  // the note may reach the log a moment after the program's first bytes reach the PC
  EXPECT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 2; })) << Log();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "C");
}

TEST_F(BoardsimRun, LoaderRunsEachDownloadAndTypedBytesDoNotStopTheProgram) {
  std::string image = CompileEcho();
  StartBoard("loader --run");
  LoaderDownload(image);
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 1; }))
      << ReadAll(dir / "board.err") << Log();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "B") << Log();

  // 96 0 0 typed one by one go to the program; they start no transfer.
  for (char c : std::string("\x60\x00\x00", 3)) {
    ASSERT_TRUE(platform::SerialWrite(port, std::string(1, c)));
    EXPECT_EQ(ReadBytes(1), std::string(1, char(c + 1))) << Log();
    platform::SleepMs(300);
  }
  EXPECT_EQ(Log().find("program stopped"), std::string::npos) << Log();

  // A second download stops the program at once and starts the new one.
  LoaderDownload(kBannerPlusTwo);
  std::string got = ReadUntil([](const std::string& s) { return s.find("OK") != std::string::npos; });
  EXPECT_EQ(got, "OK") << Log();
  EXPECT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 2; })) << Log();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "C");

  EXPECT_EQ(ChildrenOfBoard(), 0) << "the program runs inside boardsim";
}

// ---- bad input through the firmware, over a pty and over RFC 2217 -----------------

// The PC's modem lines as velko sets them (a pty has none: there boardsim stands in).
void Lines(platform::SerialPort& port, bool rts, bool dtr, int thenMs) {
  platform::UartOut(port, platform::kUartModemControl,
                    uint8_t((rts ? platform::kMcrRts : 0) | (dtr ? platform::kMcrDtr : 0)));
  platform::SleepMs(thenMs);
}

// What goes wrong before a good download: the board is left by it in the middle of
// something, and the good download's own reset pulse (or on a pty what stands for it)
// must bring it back.
enum class Trouble {
  kTruncatedLoad,   // the PC stops after a few code bytes
  kResetMidLoad,    // a reset pulse in the middle of a loader download
  kStrayBytes,      // stray bytes and a header that comes too slowly between commands
  kTruncatedStream, // method 1 framing around the first few bytes only
  kResetMidStream,  // method 1's framing begun again in the middle of its bytes
};

struct BadInputCase {
  const char* name;
  Trouble trouble;
  bool net;
  bool method4 = false;  // the good download by method 4 (its zero lead first), not 2
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public BoardsimRun, public ::testing::WithParamInterface<BadInputCase> {
 protected:
  bool Stream() const {
    return GetParam().trouble == Trouble::kTruncatedStream ||
           GetParam().trouble == Trouble::kResetMidStream;
  }
  // velko's reset pulse before methods 2 to 4.
  void ResetPulse() {
    Lines(port, true, false, 100);
    Lines(port, false, false, 400);
  }
  // Method 1 with the bytes 5 ms apart (the board takes them as they come).
  void StreamBytes(const std::string& bytes) {
    for (char c : bytes) {
      ASSERT_TRUE(platform::SerialWrite(port, std::string(1, c)));
      platform::SleepMs(5);
    }
  }
  void Method1(const std::string& image) {
    Lines(port, true, true, 200);
    Lines(port, false, true, 400);
    StreamBytes(image);
    Lines(port, true, true, 100);
    Lines(port, true, false, 100);
    Lines(port, false, false, 0);
  }
  void Drain() {
    platform::SleepMs(100);
    std::string stale;
    while (platform::UartWaitData(port, 50'000)) platform::SerialReadAvailable(port, stale);
  }
};

TEST_P(BadInput, AResetOrTheNextDownloadsPulseBringsTheBoardBack) {
  const BadInputCase c = GetParam();
  const std::string image = CompileEcho();
  ASSERT_GT(image.size(), 51u);
  StartBoard(std::string(Stream() ? "stream --gap 300" : "loader") + " --run" +
             (c.net ? " --listen 0" : ""));
  auto reply = [&] {
    ASSERT_TRUE(platform::UartWaitData(port, 2'000'000)) << "no loader reply\n" << Log();
    platform::UartIn(port, platform::kUartData);
  };
  switch (c.trouble) {
    case Trouble::kTruncatedLoad:
    case Trouble::kResetMidLoad:
      ResetPulse();
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x60\x00\x00", 3)));
      for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(reply());
        ASSERT_TRUE(platform::SerialWrite(port, std::string("\x01", 1) + image[size_t(i)]));
      }
      if (c.trouble == Trouble::kResetMidLoad) ResetPulse();
      platform::SleepMs(300);
      break;
    case Trouble::kStrayBytes:
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x37\xFF\x00", 3)));
      platform::SleepMs(20);
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x60", 1)));
      platform::SleepMs(250);
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x00\x00", 2)));
      platform::SleepMs(20);
      // The monitor still answers: SP as after a reset.
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x02\x81", 2)));
      EXPECT_EQ(ReadBytes(1), "\x07") << Log();
      break;
    case Trouble::kTruncatedStream:
      Method1(image.substr(0, 5));
      platform::SleepMs(500);
      break;
    case Trouble::kResetMidStream:
      Lines(port, true, true, 200);
      Lines(port, false, true, 400);
      StreamBytes(image.substr(0, 20));
      break;
  }
  const size_t started = Count(Log(), "note program started");
  Drain();

  // The good download: velko's method 2 (or 1) of the echo example.
  if (Stream()) {
    Method1(image);
  } else if (c.method4) {
    ResetPulse();
    StreamBytes(std::string(10, '\0'));
    ASSERT_TRUE(platform::SerialWrite(port, std::string("\x60\x00\x00", 3)));
    for (char b : image) {
      ASSERT_NO_FATAL_FAILURE(reply());
      ASSERT_TRUE(platform::SerialWrite(port, std::string("\x01", 1) + b));
    }
    ASSERT_NO_FATAL_FAILURE(reply());
    ASSERT_TRUE(platform::SerialWrite(port, std::string("\x00\x00\x61\x80\x00", 5)));
  } else {
    ResetPulse();
    ASSERT_NO_FATAL_FAILURE(LoaderDownload(image));
  }
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == started + 1; }))
      << Log();
  const std::string log = Log();
  const size_t last = log.rfind("note image ");
  ASSERT_NE(last, std::string::npos) << log;
  EXPECT_NE(log.find("image " + std::to_string(image.size()) + " bytes at 0000h", last),
            std::string::npos)
      << log.substr(last);
  Drain();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "B") << Log();
}

const BadInputCase kBadInput[] = {
    {"TruncatedLoadPty", Trouble::kTruncatedLoad, false},
    {"TruncatedLoadRfc2217", Trouble::kTruncatedLoad, true},
    {"TruncatedLoadThenMethod4Pty", Trouble::kTruncatedLoad, false, true},
    {"TruncatedLoadThenMethod4Rfc2217", Trouble::kTruncatedLoad, true, true},
    {"ResetMidLoadRfc2217", Trouble::kResetMidLoad, true},
    {"StrayBytesPty", Trouble::kStrayBytes, false},
    {"StrayBytesRfc2217", Trouble::kStrayBytes, true},
    {"TruncatedStreamPty", Trouble::kTruncatedStream, false},
    {"TruncatedStreamRfc2217", Trouble::kTruncatedStream, true},
    {"ResetMidStreamRfc2217", Trouble::kResetMidStream, true},
};

INSTANTIATE_TEST_SUITE_P(ThroughTheFirmware, BadInput, ::testing::ValuesIn(kBadInput),
                         [](const ::testing::TestParamInfo<BadInputCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
