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
#include "platform/serial/port.h"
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

  std::string File(const std::string& f) const { return (dir / f).string(); }

  // `program` in tmux under sh with COM2 naming `url`: sh notes stty -g before and
  // after, the program's pid and its exit status; the pane then stays. The pid, or -1.
  // `args`: plain words after the program.
  int StartInTmux(const std::string& url, const std::string& program,
                  const std::string& args = "") {
    for (const char* f : {"VELKO.TAB"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f,
                    fs::copy_options::overwrite_existing);
    const std::string script =
        "stty -g > before.txt; sh -c 'echo $$ > pid.tmp; mv pid.tmp pid.txt; exec \"$0\" " + args + "' " +
        ShellQuote(program) + "; " + testsupport::NoteExitStatus(File("rc.txt")) +
        "; stty -g > after.tmp; mv after.tmp after.txt; exec cat";
    // A server of its own for each run, so that one ending never meets the next.
    if (!tmux.socket.empty()) testsupport::KillServer(tmux);
    tmux = {name + "-" + std::to_string(++runs), "p", File("screen.txt"), ""};
    if (!testsupport::Tmux(tmux, {"new-session", "-d", "-s", "p", "-x", "80", "-y", "25", "-c",
                                  dir.string(), "env", "COM2=" + url, "sh", "-c", script}))
      return -1;
    if (!testsupport::WaitFileText(File("pid.txt"), "\n", 10000, 20)) return -1;
    return std::atoi(ReadAll(File("pid.txt")).c_str());
  }
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  bool WaitScreen(const std::string& text, int64_t ms = 20000) {
    return testsupport::WaitScreen(tmux, text, ms, 20);
  }
  bool WaitGone(const std::string& text, int64_t ms) {
    return testsupport::WaitScreenGone(tmux, text, ms, 20);
  }
  // Columns first..last of every row, joined, runs of blanks as one: a message that
  // wraps inside a window reads on unbroken.
  std::string PaneText(int first, int last) {
    std::string s = Screen(), out, row;
    auto take = [&](const std::string& r) {
      int col = 0;
      for (size_t i = 0; i < r.size();) {
        const unsigned char c = uint8_t(r[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++col;
        if (col >= first && col <= last) out += r.substr(i, len);
        i += len;
      }
      for (; col < last; ++col) out += ' ';
    };
    for (char c : s) {
      if (c == '\n') {
        take(row);
        row.clear();
      } else {
        row.push_back(c);
      }
    }
    std::string squeezed;
    for (char c : out)
      if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed.push_back(c);
    return squeezed;
  }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  void Text(const std::string& text) { testsupport::SendText(tmux, text); }
  // The program ended with status 0 and the terminal is as sh left it.
  void ExpectEndedAndTerminalRestored() {
    ASSERT_TRUE(testsupport::WaitFileText(File("rc.txt"), "EXIT=", 10000, 20)) << Screen();
    EXPECT_NE(ReadAll(File("rc.txt")).find("EXIT=0"), std::string::npos) << ReadAll(File("rc.txt"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(File("after.txt")); }, 5000, 20));
    EXPECT_EQ(ReadAll(File("after.txt")), ReadAll(File("before.txt")));
  }

  std::string name;
  fs::path dir;
  testsupport::TmuxSession tmux;
  int runs = 0;
};

// ---- the port record itself --------------------------------------------------------

// One look at a flooding server reads a bounded amount and returns to the caller: a
// read of what is waiting takes at most 64 KB, and a wait while nothing but protocol
// comes ends at its time (or with the failed port), never reading on for ever. Each
// row runs in a child, so a look that never returns is a failure, not a hung test.
TEST_F(Hostile, OneLookAtAFloodingServerReadsABoundedAmountAndReturns) {
  struct Row { Attack attack; const char* what; bool wait; };
  const Row rows[] = {
      {Attack::kDataFlood, "data: one read of what waits", false},
      {Attack::kNopFlood, "IAC NOP: one wait of 2 s", true},
      {Attack::kEndlessSub, "sub-negotiation without end: one wait of 2 s", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HostilePeer peer;
    ASSERT_TRUE(peer.Start(r.attack));
    const std::string url = peer.Url();
    const int pid = fork();
    if (pid == 0) {
      platform::SerialPort port;
      std::string error;
      if (!platform::SerialOpenPath(port, url, error)) _exit(10);
      platform::SerialWrite(port, "A");  // the attack begins with the first data
      platform::SleepMs(300);            // and fills the socket meanwhile
      if (r.wait) {
        const int64_t start = platform::MonotonicNowUs();
        platform::SerialWait(port, -1, 2000000);
        _exit(platform::MonotonicNowUs() - start <= 2500000 ? 0 : 11);
      }
      std::string got;
      platform::SerialReadAvailable(port, got);
      _exit(got.size() <= 65536 ? 0 : 12);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    for (int i = 0; i < 500 && status < 0; ++i) {  // 5 s
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) status = WIFEXITED(st) ? WEXITSTATUS(st) : 100;
      else platform::SleepMs(10);
    }
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0) << "-1: the look did not return within 5 s; 12: it read more than 64 KB";
  }
}

// ---- echotest: a flood of any kind is dropped, with its cause, in bounded memory -------

TEST_F(Hostile, EchotestDropsAFloodingServerWithItsCause) {
  // A data flood reaches a program only as fast as it takes the data (the socket holds
  // the sender back): a slow reader (a loaded machine, the sanitizers) may never see
  // more than the limit in a second. Then it must still be bounded and end on its key.
  struct Row { Attack attack; const char* what; bool pacedByTheReader; };
  const Row rows[] = {
      {Attack::kToggleOptions, "option toggles", false},
      {Attack::kNopFlood, "IAC NOP", false},
      {Attack::kEndlessSub, "a sub-negotiation without end", false},
      {Attack::kUnknownOptions, "DO 99 and never reading", false},
      {Attack::kDataFlood, "data", true},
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
    if (!ended && r.pacedByTheReader) {
      EXPECT_LT(peak, 200 * 1024) << "KB resident";
      tool.PressKey();
      ASSERT_TRUE(tool.WaitEnd(2000)) << "echotest did not end on its key";
      EXPECT_TRUE(tool.status == 0 || tool.status == 4) << tool.status;
      continue;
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

// ---- velko's byte terminal ---------------------------------------------------------

// The attack begins with the first number sent from the terminal. Whatever it is, velko
// stays within bounded memory, tells the cause in the receive pane, leaves the terminal
// on Esc within a second and ends on File -> Quit with the terminal as it was.
TEST_F(Hostile, VelkosTerminalStaysInItsKeysAndTellsTheCause) {
  if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
  // The data flood comes as fast as velko shows it (see the echotest case above): it is
  // dropped when velko reads past the limit, and otherwise shown, in bounded memory.
  struct Row { Attack attack; const char* what; bool pacedByTheReader; };
  const Row rows[] = {
      {Attack::kToggleOptions, "option toggles", false},
      {Attack::kNopFlood, "IAC NOP", false},
      {Attack::kUnknownOptions, "DO 99 and never reading", false},
      {Attack::kDataFlood, "data", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* f : {"pid.txt", "rc.txt", "before.txt", "after.txt"}) fs::remove(File(f));
    HostilePeer peer;
    ASSERT_TRUE(peer.Start(r.attack));
    const int pid = StartInTmux(peer.Url(), Bin("velko"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitScreen("File       Edit      Compile")) << Screen();
    Keys({"T"});
    ASSERT_TRUE(WaitScreen("Bytes eingeben,  Esc = Ende")) << Screen();
    const long before = nettest::ResidentKb(pid);
    Text("65");
    Keys({"Enter"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.attacking.load(); }, 5000, 10));
    const long peak = PeakKb(pid, 2000);
    EXPECT_LT(peak - before, 64 * 1024) << "KB more than before the attack";
    const std::string cause = "* COM2 (" + peer.Url() + "): the far end sends more than";
    const bool told = testsupport::WaitUntil(
        [&] { return PaneText(36, 79).find(cause) != std::string::npos; }, 5000, 50);
    if (r.pacedByTheReader && !told) {
      // Not dropped: then nothing else was said either.
      EXPECT_EQ(PaneText(36, 79).find("* COM2"), std::string::npos) << PaneText(36, 79);
    } else {
      EXPECT_TRUE(told) << PaneText(36, 79);
      // Dropped as a vanished device is: looked for again, and the server, honest now,
      // is taken up.
      EXPECT_TRUE(testsupport::WaitUntil(
          [&] { return PaneText(36, 79).find("connected again") != std::string::npos; }, 5000,
          50))
          << PaneText(36, 79);
    }
    testsupport::SendLoneEsc(tmux, 0);
    EXPECT_TRUE(WaitGone("Bytes eingeben", 1000)) << "Esc not answered within 1 s\n" << Screen();
    ASSERT_TRUE(WaitGone("Bytes eingeben", 5000));
    platform::SleepMs(150);
    Keys({"F"});
    ASSERT_TRUE(WaitScreen("Quit", 2000)) << Screen();
    Keys({"Q"});
    ASSERT_TRUE(WaitScreen("Exit to DOS  y/n ?", 2000)) << Screen();
    Keys({"y"});
    ExpectEndedAndTerminalRestored();
  }
}

// The server is not there when velko starts (the start-up says so), comes, and resets
// the connection in the middle of a download and listens no more: the download window
// names the reset, and once it closed nothing on the screen names an older cause (the
// port missing, a refused connection).
TEST_F(Hostile, VelkoNamesAConnectionResetInTheMiddleOfADownload) {
  if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
  const int port = nettest::FreePort();
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
  fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / "ECHO.VLK", dir / "ECHO.VLK");
  const int pid = StartInTmux(url, Bin("velko"), "2 ECHO.VLK");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitScreen("ECHO.VLK  answers every byte")) << Screen();
  testsupport::SendLoneEsc(tmux);
  ASSERT_TRUE(WaitGone("Ende <Esc>", 5000)) << Screen();
  ASSERT_TRUE(WaitScreen("Schnittstelle COM2 nicht vorhanden.", 5000)) << Screen();
  HostilePeer peer;
  peer.resetAfter = 8;
  ASSERT_TRUE(peer.Start(Attack::kResetAfter, port));
  Keys({"R"});
  ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.attacking.load(); }, 20000, 20));
  const std::string told = "COM2 (" + peer.Url() + "): the connection was reset";
  std::string seen;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        seen = PaneText(1, 80);
        return seen.find(told) != std::string::npos;
      },
      10000, 20))
      << Screen();
  EXPECT_NE(seen.find("download stopped after"), std::string::npos) << seen;
  // Once the window has closed, nothing names another cause.
  platform::SleepMs(2500);
  const std::string after = Screen();
  EXPECT_EQ(after.find("nicht vorhanden"), std::string::npos) << after;
  EXPECT_EQ(after.find("connection refused"), std::string::npos) << after;
  Keys({"F"});
  ASSERT_TRUE(WaitScreen("Quit", 2000)) << Screen();
  Keys({"Q"});
  ASSERT_TRUE(WaitScreen("Exit to DOS  y/n ?", 2000)) << Screen();
  Keys({"y"});
  ExpectEndedAndTerminalRestored();
}

// ---- quorbel -------------------------------------------------------------------------

// A flood of data after the first line sent: quorbel's memory stays bounded (its ring
// and one bounded read beside it), typing reaches the editor at once and Esc, y ends it.
// A flood of protocol bytes is dropped and told in the output window.
TEST_F(Hostile, QuorbelStaysBoundedAndAnswersItsKeys) {
  if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
  struct Row { Attack attack; const char* what; const char* told; };
  const Row rows[] = {
      {Attack::kDataFlood, "data", nullptr},
      {Attack::kNopFlood, "IAC NOP", "the far end sends more than"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* f : {"pid.txt", "rc.txt", "before.txt", "after.txt"}) fs::remove(File(f));
    HostilePeer peer;
    ASSERT_TRUE(peer.Start(r.attack));
    const int pid = StartInTmux(peer.Url(), Bin("quorbel"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitScreen("V. 1.1, May 1997")) << Screen();
    Keys({"Space"});
    ASSERT_TRUE(WaitScreen("F1-Help")) << Screen();
    const long before = nettest::ResidentKb(pid);
    Text("1");
    Keys({"Enter"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.attacking.load(); }, 5000, 10));
    const long peak = PeakKb(pid, 3000);
    EXPECT_LT(peak - before, 64 * 1024) << "KB more than before the attack";
    if (r.told) {
      EXPECT_TRUE(WaitScreen(r.told, 5000)) << Screen();
    }
    Text("PRINT 42");
    EXPECT_TRUE(WaitScreen("PRINT 42", 1000)) << "typing not shown within 1 s\n" << Screen();
    testsupport::SendLoneEsc(tmux, 0);
    ASSERT_TRUE(WaitScreen("Exit to DOS?", 1000)) << Screen();
    Keys({"y"});
    ExpectEndedAndTerminalRestored();
  }
}

}  // namespace
