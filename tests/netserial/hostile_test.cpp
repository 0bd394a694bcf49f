// The programs against a hostile RFC 2217 server on loopback (tests/netserial/
// hostilepeer.h): memory stays bounded, keys are answered, the program can be left,
// the terminal comes back as it was and the message names the cause.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/netserial/hostilepeer.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;
using nettest::Attack;
using nettest::HostilePeer;
using testsupport::ReadAll;
using testsupport::ShellQuote;

namespace {

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

// A tool run as a child: standard input a pipe the test holds (a byte written is the
// key that ends it), output and errors into files.
struct Tool {
  int pid = -1;
  int keyFd = -1;
  std::string out, err;
  int status = -1;

  bool Start(const fs::path& dir, const std::string& url, const std::vector<std::string>& argv) {
    out = (dir / "tool.out").string();
    err = (dir / "tool.err").string();
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(keys[0], 0);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(e, 2);
      setenv("COM2", url.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(keys[0]);
    keyFd = keys[1];
    return pid > 0;
  }
  void PressKey() {
    if (keyFd >= 0) (void)!write(keyFd, "k", 1);
  }
  // True when it ended within `ms`; its status in `status`.
  bool WaitEnd(int64_t ms) {
    const int64_t end = platform::MonotonicNowUs() + ms * 1000;
    while (platform::MonotonicNowUs() < end) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid = -1;
        return true;
      }
      platform::SleepMs(10);
    }
    return false;
  }
  ~Tool() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (keyFd >= 0) close(keyFd);
  }
};

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseRealClock();
    name = "vk-hostile-" + std::to_string(getpid()) + "-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / name;
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!tmux.socket.empty()) testsupport::KillServer(tmux);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The most memory `pid` held while `ms` passed (sampled every 50 ms), in KB.
  long PeakKb(int pid, int64_t ms) {
    long peak = 0;
    for (int64_t t = 0; t < ms; t += 50) {
      peak = std::max(peak, nettest::ResidentKb(pid));
      platform::SleepMs(50);
    }
    return peak;
  }

  std::string name;
  fs::path dir;
  testsupport::TmuxSession tmux;
};

// ---- echotest: a flood of any kind is dropped, with its cause, in bounded memory -------

TEST_F(Hostile, EchotestDropsAFloodingServerWithItsCause) {
  struct Row { Attack attack; const char* what; };
  const Row rows[] = {
      {Attack::kToggleOptions, "option toggles"},
      {Attack::kNopFlood, "IAC NOP"},
      {Attack::kEndlessSub, "a sub-negotiation without end"},
      {Attack::kUnknownOptions, "DO 99 and never reading"},
      {Attack::kDataFlood, "data"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HostilePeer peer;
    ASSERT_TRUE(peer.Start(r.attack));
    Tool tool;
    ASSERT_TRUE(tool.Start(dir, peer.Url(), {Bin("echotest")}));
    const int pid = tool.pid;
    long peak = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {  // 5 s at most
      peak = std::max(peak, nettest::ResidentKb(pid));
      ended = tool.WaitEnd(50);
    }
    ASSERT_TRUE(ended) << "echotest still ran after 5 s";
    EXPECT_TRUE(peer.attacking);
    EXPECT_EQ(tool.status, 4) << ReadAll(tool.err);
    EXPECT_LT(peak, 200 * 1024) << "KB resident";
    const std::string err = ReadAll(tool.err);
    EXPECT_NE(err.find("echotest: COM2 (" + peer.Url() + "): the far end sends more than"),
              std::string::npos)
        << err;
  }
}

// Options switched on and off at a pace no flood limit catches: the link works on, the
// switching is told once, and the repeated refusals are not told over and over.
TEST_F(Hostile, EchotestTellsOptionSwitchingOnceAndGoesOn) {
  HostilePeer peer;
  peer.bytesPerSecond = 20000;
  ASSERT_TRUE(peer.Start(Attack::kToggleOptions));
  Tool tool;
  ASSERT_TRUE(tool.Start(dir, peer.Url(), {Bin("echotest")}));
  const long peak = PeakKb(tool.pid, 3000);
  tool.PressKey();
  ASSERT_TRUE(tool.WaitEnd(5000)) << "echotest did not end after a key";
  EXPECT_EQ(tool.status, 0) << ReadAll(tool.err);
  EXPECT_GT(peer.attackBytes.load(), 20000u);
  EXPECT_LT(peak, 200 * 1024) << "KB resident";
  const std::string err = ReadAll(tool.err);
  EXPECT_EQ(Count(err, "the far end keeps switching its options"), 1) << err;
  EXPECT_LE(Count(err, "refuses 8-bit BINARY"), 2) << err;
  EXPECT_LE(Count(err, "\n"), 8) << err;
  // The echo still came back in its place.
  const std::string out = ReadAll(tool.out);
  EXPECT_EQ(out.rfind("0 1 2 3 4 5 ", 0), 0u) << out.substr(0, 200);
}

// ---- a far end that takes nothing -------------------------------------------------

// sendfile writes as fast as the line takes it; a server that reads nothing lets the
// bytes pile up. The tool stops with the cause instead of waiting for ever.
TEST_F(Hostile, SendfileStopsWhenTheFarEndTakesNothing) {
  HostilePeer peer;
  ASSERT_TRUE(peer.Start(Attack::kNeverReads));
  const std::string file = (dir / "big.bin").string();
  {
    std::ofstream f(file, std::ios::binary);
    const std::string block(65536, 'x');
    for (int i = 0; i < 512; ++i) f << block;  // 32 MB, far more than any buffer holds
  }
  Tool tool;
  ASSERT_TRUE(tool.Start(dir, peer.Url(), {Bin("sendfile"), file, "0"}));
  ASSERT_TRUE(tool.WaitEnd(20000)) << "sendfile still waits after 20 s";
  EXPECT_EQ(tool.status, 4) << ReadAll(tool.err);
  EXPECT_NE(ReadAll(tool.err).find("the far end takes nothing"), std::string::npos)
      << ReadAll(tool.err);
}

}  // namespace
