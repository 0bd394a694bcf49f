// The whole cycle without hardware: the echo example compiled by velkoc, downloaded as
// a byte stream over a pseudo-terminal to `boardsim stream --run`, which runs it in
// s51; the test then talks to the running program like the byte terminal does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"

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
    if (!fs::exists("/usr/bin/s51") && !fs::exists("/usr/local/bin/s51"))
      GTEST_SKIP() << "s51 (package sdcc-ucsim) not installed";
    dir = fs::temp_directory_path() /
          ("vk-s51-e2e-" + std::to_string(platform::NowUs()) + "-" + std::to_string(rand()));
    fs::create_directories(dir);
    platform::SerialInit(port);
  }
  void TearDown() override {
    platform::SerialClose(port);
    if (!pid.empty()) {
      std::string cmd = "kill " + pid + " 2>/dev/null; for i in $(seq 250); do "
                        "grep -qs '^State:[^Z]*$' /proc/" + pid + "/status || break; sleep 0.02; done";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Starts boardsim with the given arguments and opens its device.
  void StartBoard(const std::string& args) {
    std::string cmd = "cd '" + dir.string() + "' && " + Bin("boardsim") + " " + args +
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

  // One byte at a time as typed in the terminal, FFh and NUL among them.
  const std::string typed = std::string("A") + '\0' + '\xFF';
  for (char c : typed) {
    ASSERT_TRUE(platform::SerialWrite(port, std::string(1, c)));
    EXPECT_EQ(ReadBytes(1), std::string(1, char(uint8_t(c) + 1))) << "answer to " << int(uint8_t(c));
  }
  // The typed bytes are no download: the program keeps running.
  ASSERT_TRUE(WaitFor([&] { return Log().find("short burst passed") != std::string::npos; }));
  EXPECT_EQ(Count(Log(), "note program started"), 1u);
}

TEST_F(BoardsimRun, SecondDownloadReplacesTheRunningProgram) {
  std::string image = CompileEcho();
  StartBoard("stream --run --gap 300");
  ASSERT_TRUE(platform::SerialWrite(port, image));
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "note program started") == 1; })) << Log();
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "B");
  ASSERT_TRUE(WaitFor([&] { return Log().find("short burst passed") != std::string::npos; }));

  // Sends "OK" at start, then answers each byte with byte + 2 (9600 baud, timer 1).
  const std::vector<uint8_t> second = {
      0x75, 0x81, 0x30, 0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0x75, 0x98,
      0x50, 0xD2, 0x8E, 0x74, 0x4F, 0x11, 0x26, 0x74, 0x4B, 0x11, 0x26, 0x30, 0x98, 0xFD,
      0xC2, 0x98, 0xE5, 0x99, 0x24, 0x02, 0x11, 0x26, 0x80, 0xF3, 0xC2, 0x99, 0xF5, 0x99,
      0x30, 0x99, 0xFD, 0x22};
  ASSERT_TRUE(platform::SerialWrite(port, std::string(second.begin(), second.end())));
  // The old program answers the download's bytes until the pause ends the transfer;
  // then the new one starts and greets.
  std::string got = ReadUntil([](const std::string& s) {
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "OK") == 0;
  });
  ASSERT_GE(got.size(), 2u) << Log();
  EXPECT_EQ(got.substr(got.size() - 2), "OK") << Log();
  EXPECT_EQ(Count(Log(), "note program started"), 2u);
  ASSERT_TRUE(platform::SerialWrite(port, "A"));
  EXPECT_EQ(ReadBytes(1), "C");
}

TEST_F(BoardsimRun, MissingSimulatorIsReportedWithThePackageName) {
  std::string image = CompileEcho();
  StartBoard("stream --run --gap 300 --s51 /nonexistent/s51");
  ASSERT_TRUE(platform::SerialWrite(port, image));
  ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "board.err").find("sdcc-ucsim") != std::string::npos; }))
      << ReadAll(dir / "board.err");
  EXPECT_NE(ReadAll(dir / "board.err").find("/nonexistent/s51"), std::string::npos);
}

}  // namespace
