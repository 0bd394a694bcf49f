// Faults injected over pseudo-terminals. The board is a pty whose master side this test
// holds behind a symbolic link (COM2 names the link); it vanishes (the master closes,
// as an unplugged adapter or a stopped board simulator) at a chosen point and comes back
// as a new pty behind the same link. Each case checks what the user is told, the exit
// status where the program ends, that nothing of the user's is lost, that the program
// burns no processor time while the device is gone, and that it ends in bounded time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/pty.h"
#include "tests/support/tmuxsession.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;

// The board: a pty behind `link`, and a thread on its master side that records every
// byte and answers it.
struct Board {
  std::string link;
  platform::PtyPair pty;
  std::thread peer;
  std::atomic<bool> stop{false};
  std::atomic<bool> open{false};
  std::mutex lock;
  std::string received;
  // The answer to each byte received ("" for none); set before Start.
  std::function<std::string(uint8_t)> answer;
  // The board vanishes by itself once it has received this many bytes (< 0: never).
  int64_t vanishAfter = -1;

  bool Start() {
    std::string error;
    if (!platform::PtyCreate(pty, error)) return false;
    if (!platform::PtyMakeLink(pty.slavePath, link, error)) return false;
    // The program opens the slave; ours would keep it from hanging up.
    close(pty.slaveFd);
    pty.slaveFd = -1;
    stop = false;
    open = true;
    peer = std::thread([this] { Run(); });
    return true;
  }
  void Run() {
    int64_t count = 0;
    while (!stop) {
      if (platform::WaitReadable({pty.masterFd}, 20000) < 0) continue;
      std::string chunk, error;
      if (!platform::PtyRead(pty.masterFd, chunk, error)) {
        // Nobody holds the slave side right now (between two opens): wait.
        platform::SleepMs(20);
        continue;
      }
      for (char c : chunk) {
        {
          std::lock_guard<std::mutex> g(lock);
          received.push_back(c);
        }
        if (vanishAfter >= 0 && ++count >= vanishAfter) {
          CloseNow();
          return;
        }
        if (answer) {
          const std::string reply = answer(uint8_t(c));
          if (!reply.empty()) platform::PtyWriteOrDrop(pty.masterFd, reply, 100000, error);
        }
      }
    }
  }
  void CloseNow() {
    if (!open.exchange(false)) return;
    platform::PtyRemoveLink(pty.slavePath, link);
    platform::PtyClose(pty);
  }
  // The board goes away now.
  void Vanish() {
    stop = true;
    if (peer.joinable()) peer.join();
    CloseNow();
  }
  // The board comes back: a new pty behind the same link.
  bool ComeBack() {
    Vanish();
    vanishAfter = -1;
    return Start();
  }
  std::string Received() {
    std::lock_guard<std::mutex> g(lock);
    return received;
  }
  ~Board() { Vanish(); }
};

// Processor time (user + system) a process has used, in seconds; < 0 when unknown.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The share of one core a process used over `ms` milliseconds of waiting.
double CpuShareOver(int pid, int64_t ms) {
  const double before = CpuSeconds(pid);
  platform::SleepMs(ms);
  return (CpuSeconds(pid) - before) / (double(ms) / 1000.0);
}

struct Faults : ::testing::Test {
  std::string socket;
  fs::path dir;
  testsupport::TmuxSession tmux;
  Board board;

  void SetUp() override {
    if (!testsupport::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    platform::UseRealClock();
    socket = "faults-" + std::to_string(getpid()) + "-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    tmux = {socket, "p", (dir / "screen.txt").string(), ""};
    board.link = (dir / "com2").string();
  }
  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    board.Vanish();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs a program in tmux with COM2 naming the board's link; returns its pid.
  int RunInTmux(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"new-session", "-d", "-s", "p", "-x", "80", "-y", "25",
                                     "-c", dir.string(), "env", "COM2=" + board.link};
    args.insert(args.end(), command.begin(), command.end());
    if (!testsupport::Tmux(tmux, args)) return -1;
    const std::string out = (dir / "pid.txt").string();
    const std::string cmd = "tmux -L " + socket + " display -p -t p '#{pane_pid}' > " + out;
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::atoi(ReadAll(out).c_str());
  }
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  // The screen with its rows joined and the frame characters taken out, so a message
  // that wraps in a window reads as one text.
  std::string ScreenText() {
    std::string s = Screen(), out;
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = uint8_t(s[i]);
      if (c == '\n') {
        ++i;
        continue;
      }
      if (c >= 0xE2 && c <= 0xE2 && i + 2 < s.size()) {  // box drawing: one frame character
        i += 3;
        continue;
      }
      out.push_back(s[i++]);
    }
    // Runs of blanks (the rest of a row, the space to the next window) become one.
    std::string squeezed;
    for (char c : out)
      if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed.push_back(c);
    return squeezed;
  }
  // Columns first..last (1-based) of every row, joined: the inside of one window, where
  // a message that wraps at the window's edge reads on unbroken. Runs of blanks become one.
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
  bool WaitPane(int first, int last, const std::string& text, int64_t ms = 20000) {
    return testsupport::WaitUntil(
        [&] { return PaneText(first, last).find(text) != std::string::npos; }, ms, 50);
  }
  bool WaitText(const std::string& text, int64_t ms = 20000) {
    return testsupport::WaitUntil(
        [&] { return ScreenText().find(text) != std::string::npos; }, ms, 50);
  }
  bool WaitScreen(const std::string& text, int64_t ms = 20000) {
    return testsupport::WaitScreen(tmux, text, ms, 50);
  }
  bool WaitReceived(const std::string& bytes, int64_t ms = 10000) {
    return testsupport::WaitUntil(
        [&] { return board.Received().find(bytes) != std::string::npos; }, ms, 20);
  }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  void Text(const std::string& text) { testsupport::SendText(tmux, text); }

  // quorbel past its start screen, in its key loop; its pid (-1 when it did not get
  // there).
  int QuorbelAtItsKeyLoop() {
    const int pid = RunInTmux({QUORBEL_PROGRAM});
    if (pid <= 0 || !WaitScreen("V. 1.1, May 1997")) return -1;
    Keys({"Space"});
    return WaitScreen("F1-Help") ? pid : -1;
  }

  // velko at its main bar, its byte terminal open.
  int VelkoTerminal() {
    for (const char* f : {"VELKO.TAB"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f);
    const int pid = RunInTmux({VELKO_PROGRAM});
    EXPECT_TRUE(WaitScreen("File       Edit      Compile")) << Screen();
    Keys({"T"});
    EXPECT_TRUE(WaitScreen("Bytes eingeben,  Esc = Ende")) << Screen();
    return pid;
  }
};

// Mark parity asked for again and again: every number typed after it still reaches the
// board (a pty drops parity, and the repeated request used to end the port silently).
TEST_F(Faults, VelkoTerminalParitySwitchesLoseNoByte) {
  ASSERT_TRUE(board.Start());
  VelkoTerminal();
  Text("65");
  Keys({"Enter"});
  ASSERT_TRUE(WaitReceived("A"));
  Text("mmmm68");
  Keys({"Enter"});
  Text("ssm69");
  Keys({"Enter"});
  Text("n70");
  Keys({"Enter"});
  ASSERT_TRUE(WaitReceived("ADEF")) << "received: " << board.Received();
  EXPECT_EQ(ScreenText().find("* "), std::string::npos) << "no message on a pty: " << ScreenText();
}

// The board vanishes while the byte terminal runs: told once in the receive pane, no
// processor time while it is gone, taken up again when it is back.
TEST_F(Faults, VelkoTerminalBoardGoneAndBack) {
  ASSERT_TRUE(board.Start());
  const int pid = VelkoTerminal();
  ASSERT_GT(pid, 0);
  Text("65");
  Keys({"Enter"});
  ASSERT_TRUE(WaitReceived("A"));
  board.Vanish();
  Text("66");
  Keys({"Enter"});
  // A read sees the hang-up, a write the vanished device: whichever comes first.
  ASSERT_TRUE(WaitPane(36, 79, "waiting for it to come back")) << PaneText(36, 79);
  EXPECT_NE(PaneText(36, 79).find("* COM2 (" + board.link + "):"), std::string::npos)
      << PaneText(36, 79);
  EXPECT_TRUE(WaitPane(36, 79, "66 not sent: no device")) << PaneText(36, 79);
  const double share = CpuShareOver(pid, 2000);
  EXPECT_LT(share, 0.05) << "velko used " << share * 100 << " % of a core with the board gone";
  RecordProperty("velko_cpu_percent_board_gone", std::to_string(share * 100));
  ASSERT_TRUE(board.ComeBack());
  ASSERT_TRUE(WaitPane(36, 79, "connected again, 9600 8N2")) << PaneText(36, 79);
  Text("67");
  Keys({"Enter"});
  EXPECT_TRUE(WaitReceived("C")) << board.Received();
  // Told once.
  const std::string text = PaneText(36, 79);
  const std::string told = "waiting for it to come back";
  EXPECT_EQ(text.find(told, text.find(told) + 1), std::string::npos) << text;
}

// The board vanishes in the middle of a download, for each method: the window says so
// with how far it got, no byte is listed that was not written, velko runs on; once the
// board is back, the next Run downloads the whole program.
TEST_F(Faults, VelkoDownloadBoardGoneMidway) {
  for (int method = 1; method <= 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    testsupport::KillServer(tmux);
    board.Vanish();
    board.received.clear();
    // Methods 2 to 4: a loader that answers the header and each 01h + byte pair.
    const auto loader = [method] {
      return [pair = 0, header = 3, zeros = method == 4 ? 10 : 0](uint8_t b) mutable {
        if (zeros > 0) {
          --zeros;
          return std::string();
        }
        if (header > 0) return --header == 0 ? std::string("\xAA") : std::string();
        if (pair == 1) {
          pair = 0;
          return std::string("\xAA");
        }
        if (b == 0x01) pair = 1;
        return std::string();
      };
    };
    board.answer = loader();
    board.vanishAfter = 30;
    ASSERT_TRUE(board.Start());
    std::error_code ec;
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / "VELKO.TAB", dir / "VELKO.TAB",
                  fs::copy_options::overwrite_existing, ec);
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / "ECHO.VLK", dir / "ECHO.VLK",
                  fs::copy_options::overwrite_existing, ec);
    const int pid = RunInTmux({VELKO_PROGRAM, "2", "ECHO"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitScreen("Ende <Esc>")) << Screen();
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(testsupport::WaitScreenGone(tmux, "Ende <Esc>", 10000, 50)) << Screen();
    if (method != 1) {
      Keys({"O"});
      ASSERT_TRUE(WaitScreen("Potokoll")) << Screen();
      Keys({"P"});
      Text(std::to_string(method));
      Keys({"Enter"});
      ASSERT_TRUE(WaitScreen("Potokoll      " + std::to_string(method))) << Screen();
      testsupport::SendLoneEsc(tmux);
      ASSERT_TRUE(testsupport::WaitScreenGone(tmux, "Potokoll", 10000, 50)) << Screen();
    }
    const int64_t t0 = platform::NowUs();
    Keys({"R"});
    ASSERT_TRUE(WaitText("download stopped after")) << ScreenText();
    const std::string told = ScreenText();
    EXPECT_NE(told.find("* COM2 (" + board.link + "): the device"), std::string::npos) << told;
    // Method 1 lists each byte it wrote: exactly the 30 the board took.
    if (method == 1) {
      EXPECT_NE(told.find("download stopped after 30 of"), std::string::npos) << told;
    }
    const size_t of = told.find(" of ", told.find("download stopped after"));
    ASSERT_NE(of, std::string::npos) << told;
    const size_t total = std::stoul(told.substr(of + 4));
    EXPECT_LT(platform::NowUs() - t0, 15000000);
    // velko runs on: the bar answers, and waiting there costs no processor time.
    ASSERT_TRUE(WaitScreen("File       Edit      Compile")) << Screen();
    EXPECT_EQ(board.Received().size(), 30u);
    const double share = CpuShareOver(pid, 1000);
    EXPECT_LT(share, 0.05) << "velko used " << share * 100 << " % of a core after the download";
    // The source is the user's: untouched by the failed download.
    EXPECT_EQ(ReadAll((dir / "ECHO.VLK").string()),
              ReadAll((fs::path(VK_SOURCE_DIR) / "examples" / "ECHO.VLK").string()));

    // The board comes back: the next Run opens the device again and the whole
    // download goes through, to the last byte of its end sequence.
    board.Vanish();
    board.answer = loader();
    ASSERT_TRUE(board.ComeBack());
    const size_t before = board.Received().size();
    Keys({"R"});
    // Method 1 streams the bytes; the loaders get a header, a pair per byte and a
    // start sequence (method 4 after a burst of ten zeros).
    const std::string ends[] = {"",
                                std::string("\x61\x74\x00", 3),
                                std::string("\x61\x78\x00", 3),
                                std::string("\x00\x61\x80\x00", 4)};
    const std::string& end = ends[method - 1];
    const size_t expected = method == 1 ? total : (method == 4 ? 10 : 0) + 3 + 2 * total;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
          const std::string got = board.Received().substr(before);
          return got.size() >= expected + end.size() &&
                 got.compare(got.size() - end.size(), end.size(), end) == 0;
        },
        30000, 50))
        << "received " << board.Received().size() - before << " of at least " << expected
        << " bytes\n" << ScreenText();
    if (method == 1) {
      EXPECT_EQ(board.Received().size() - before, total);
    }
    ASSERT_TRUE(WaitScreen("File       Edit      Compile")) << Screen();
  }
}

// quorbel: the board vanishes; told once, no processor time while it is gone (about
// 42 000 wake-ups a second before), taken up again when it is back.
TEST_F(Faults, QuorbelBoardGoneAndBack) {
  board.answer = [](uint8_t b) { return b == 13 ? std::string("\r\n>") : std::string(1, char(b)); };
  ASSERT_TRUE(board.Start());
  const int pid = QuorbelAtItsKeyLoop();
  ASSERT_GT(pid, 0);
  board.Vanish();
  ASSERT_TRUE(WaitText("waiting for it to come back")) << ScreenText();
  EXPECT_NE(ScreenText().find("Error! COM2 (" + board.link + "):"), std::string::npos)
      << ScreenText();
  const double share = CpuShareOver(pid, 2000);
  EXPECT_LT(share, 0.05) << "quorbel used " << share * 100 << " % of a core with the board gone";
  RecordProperty("quorbel_cpu_percent_board_gone", std::to_string(share * 100));
  ASSERT_TRUE(board.ComeBack());
  ASSERT_TRUE(WaitText("connected again, 9600 8N1")) << ScreenText();
  Text("10 PRINT 7");
  Keys({"Enter"});
  EXPECT_TRUE(WaitReceived("10 PRINT 7\r")) << board.Received();
}

// What the board prints during quorbel's ten-second start screen is kept and shown when
// the key loop runs (it used to be flushed).
TEST_F(Faults, QuorbelKeepsWhatTheBoardSentDuringTheStartScreen) {
  ASSERT_TRUE(board.Start());
  ASSERT_GT(RunInTmux({QUORBEL_PROGRAM}), 0);
  ASSERT_TRUE(WaitScreen("V. 1.1, May 1997")) << Screen();
  std::string error, counter;
  for (int i = 0; i < 6; ++i) counter += "count " + std::to_string(i) + "\r\n";
  ASSERT_EQ(platform::PtyWriteOrDrop(board.pty.masterFd, counter, 1000000, error),
            int64_t(counter.size())) << error;
  platform::SleepMs(300);  // the bytes are in quorbel's hands before the key comes
  Keys({"Space"});
  ASSERT_TRUE(WaitScreen("F1-Help")) << Screen();
  // All six lines fit the output window: the first is there as well as the last.
  EXPECT_TRUE(WaitText("count 5")) << ScreenText();
  EXPECT_NE(ScreenText().find("count 0 count 1 count 2"), std::string::npos) << ScreenText();
}

// quorbel's F3 on a 600-line file: the board vanishes after a few lines; the upload
// stops at once (not one line per 1.6 s for 15 minutes), the text keeps what was sent.
// Once the board is back, the same file goes up whole.
TEST_F(Faults, QuorbelUploadStopsWhenTheBoardVanishes) {
  std::string file;
  for (int i = 1; i <= 600; ++i)
    file += std::to_string(i * 10) + " PRINT " + std::to_string(i) + "\r\n";
  std::ofstream(dir / "BIG.BAS", std::ios::binary) << file;
  board.answer = [](uint8_t b) { return b == 13 ? std::string("\r\n>") : std::string(1, char(b)); };
  board.vanishAfter = 3 * 11;  // three lines "10 PRINT 1\r" ...
  ASSERT_TRUE(board.Start());
  const int pid = QuorbelAtItsKeyLoop();
  ASSERT_GT(pid, 0);
  Keys({"F3"});
  ASSERT_TRUE(WaitScreen("BIG     .BAS")) << Screen();
  Keys({"Right"});
  const int64_t t0 = platform::NowUs();
  Keys({"Enter"});
  ASSERT_TRUE(WaitText("Upload stopped after")) << ScreenText();
  EXPECT_LT(platform::NowUs() - t0, 8000000);
  EXPECT_NE(ScreenText().find("of 600 lines."), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("10 PRINT 1"), std::string::npos) << ScreenText();
  const double share = CpuShareOver(pid, 1000);
  EXPECT_LT(share, 0.05) << "quorbel used " << share * 100 << " % of a core after the upload";

  // The board is back: the same file goes up whole, and the file itself is untouched.
  ASSERT_TRUE(board.ComeBack());
  ASSERT_TRUE(WaitText("connected again, 9600 8N1")) << ScreenText();
  const size_t before = board.Received().size();
  Keys({"F3"});
  ASSERT_TRUE(WaitScreen("BIG     .BAS")) << Screen();
  Keys({"Right"});
  Keys({"Enter"});
  ASSERT_TRUE(WaitReceived("6000 PRINT 600\r", 60000)) << ScreenText();
  std::string sent = board.Received().substr(before), lines;
  for (int i = 1; i <= 600; ++i)
    lines += std::to_string(i * 10) + " PRINT " + std::to_string(i) + "\r";
  EXPECT_NE(sent.find(lines), std::string::npos) << sent.substr(0, 200);
  EXPECT_EQ(ReadAll((dir / "BIG.BAS").string()), file);
}

// quorbel's F4: the board starts its listing and vanishes in the middle of it. The
// text typed stays (not the half listing), the failure is told, nothing spins, and the
// board is taken up again when it is back.
TEST_F(Faults, QuorbelListingCutOffByAVanishingBoardKeepsTheText) {
  ASSERT_TRUE(board.Start());
  const int pid = QuorbelAtItsKeyLoop();
  ASSERT_GT(pid, 0);
  Text("10 A=1");
  Keys({"Enter"});
  Text("20 B=2");
  Keys({"F4"});
  ASSERT_TRUE(WaitReceived("LIST\r")) << board.Received();
  std::string error;
  const std::string half = "LIST\r\n15 HALF=1\r\n16 HA";
  ASSERT_EQ(platform::PtyWriteOrDrop(board.pty.masterFd, half, 1000000, error),
            int64_t(half.size())) << error;
  platform::SleepMs(100);
  board.Vanish();
  ASSERT_TRUE(WaitText("waiting for it to come back")) << ScreenText();
  EXPECT_NE(ScreenText().find("Error! COM2 (" + board.link + "):"), std::string::npos)
      << ScreenText();
  EXPECT_NE(ScreenText().find("10 A=1"), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("20 B=2"), std::string::npos) << ScreenText();
  EXPECT_EQ(ScreenText().find("15 HALF=1"), std::string::npos) << ScreenText();
  const double share = CpuShareOver(pid, 1000);
  EXPECT_LT(share, 0.05) << "quorbel used " << share * 100 << " % of a core with the board gone";
  ASSERT_TRUE(board.ComeBack());
  EXPECT_TRUE(WaitText("connected again, 9600 8N1")) << ScreenText();
}

// quorbel's F4 against a board that never answers: the text typed stays.
TEST_F(Faults, QuorbelListingFromASilentBoardKeepsTheText) {
  ASSERT_TRUE(board.Start());  // receives, answers nothing
  ASSERT_GT(QuorbelAtItsKeyLoop(), 0);
  Text("10 A=1");
  Keys({"Enter"});
  Text("20 B=2");
  Keys({"F4"});
  ASSERT_TRUE(WaitText("The board did not answer LIST; the text is unchanged.")) << ScreenText();
  EXPECT_NE(ScreenText().find("10 A=1"), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("20 B=2"), std::string::npos) << ScreenText();
}

// sendfile: the board vanishes mid-file. It stops at once with the device named, ends
// with its device-failure status, and spends no processor time waiting.
TEST_F(Faults, SendfileStopsWhenTheBoardVanishes) {
  const std::string file = (dir / "prog.bin").string();
  std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
  board.vanishAfter = 200;
  ASSERT_TRUE(board.Start());
  const int64_t t0 = platform::NowUs();
  const pid_t child = fork();
  if (child == 0) {
    setenv("COM2", board.link.c_str(), 1);
    const std::string err = (dir / "err.txt").string();
    freopen("/dev/null", "w", stdout);
    freopen(err.c_str(), "w", stderr);
    execl(SENDFILE_PROGRAM, "sendfile", file.c_str(), "2", nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  pid_t done = 0;
  while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 && platform::NowUs() - t0 < 20000000)
    platform::SleepMs(20);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "sendfile did not end";
  }
  const double seconds = double(platform::NowUs() - t0) / 1e6;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  const std::string err = ReadAll((dir / "err.txt").string());
  EXPECT_NE(err.find(board.link), std::string::npos) << err;
  EXPECT_LT(seconds, 5.0);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                     usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  EXPECT_LT(cpu, 0.5 * seconds + 0.3) << "cpu " << cpu << " s in " << seconds << " s";
}

// romdump against the simulated BASIC-52 board, which is stopped in the middle of the
// copy: romdump ends with its device-failure status, names the device, and the part file
// keeps what came (BASIC52.BIN is not made from a partial copy).
TEST_F(Faults, RomdumpStopsWhenTheBoardVanishesAndKeepsThePart) {
  const std::string link = (dir / "basic").string();
  const pid_t sim = fork();
  if (sim == 0) {
    freopen("/dev/null", "w", stdout);
    execl(BOARDSIM_PROGRAM, "boardsim", "basic", "--link", link.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::is_symlink(link); }, 10000, 20));
  const std::string part = (dir / "BASIC52.BIN.part").string();
  const int64_t t0 = platform::NowUs();
  const pid_t child = fork();
  if (child == 0) {
    setenv("COM2", link.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    freopen("err.txt", "w", stderr);
    execl(ROMDUMP_PROGRAM, "romdump", nullptr);
    _exit(127);
  }
  const bool grew = testsupport::WaitUntil(
      [&] { return ReadAll(part).size() >= 300; }, 30000, 20);
  kill(sim, SIGTERM);
  int simStatus = 0;
  waitpid(sim, &simStatus, 0);
  int status = 0;
  struct rusage usage{};
  pid_t done = 0;
  while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 && platform::NowUs() - t0 < 60000000)
    platform::SleepMs(20);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "romdump did not end";
  }
  ASSERT_TRUE(grew) << ReadAll((dir / "err.txt").string());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4) << ReadAll((dir / "err.txt").string());
  EXPECT_NE(ReadAll((dir / "err.txt").string()).find(link), std::string::npos)
      << ReadAll((dir / "err.txt").string());
  const size_t kept = ReadAll(part).size();
  EXPECT_GE(kept, 300u);
  EXPECT_LT(kept, 8192u);
  EXPECT_FALSE(fs::exists(dir / "BASIC52.BIN"));
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                     usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  const double seconds = double(platform::NowUs() - t0) / 1e6;
  EXPECT_LT(cpu, 0.5 * seconds + 0.3) << "cpu " << cpu << " s in " << seconds << " s";
}

}  // namespace
