// Each tool as a program against boardsim over a real pseudo-terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/serial/port.h"
#include "platform/serial/pty.h"
#include "boardsim/boardsim.h"
#include "tests/support/basicstandin.h"

using namespace platform;
using namespace tools;
using tooltest::TempDir;

namespace {

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Polls `done` every 20 ms for at most `ms` (the tools run as separate processes).
template <class Pred>
bool WaitFor(Pred done, int64_t ms = 10'000) {
  const int64_t end = NowUs() + ms * 1000;
  while (NowUs() < end) {
    if (done()) return true;
    SleepMs(20);
  }
  return done();
}

// Waits until the file holds exactly `want`, then returns what it holds.
std::string WaitForContent(const std::filesystem::path& p, const std::string& want,
                           int64_t ms = 10'000) {
  WaitFor([&] { return ReadAll(p) == want; }, ms);
  return ReadAll(p);
}

// boardsim running in the background in the current directory.
class BoardProcess {
 public:
  bool Start(const std::string& args) {
    Shell(Bin("boardsim") + " " + args + " > board.out 2> board.err & echo $! > board.pid");
    pid_ = ReadAll("board.pid");
    while (!pid_.empty() && (pid_.back() == '\n')) pid_.pop_back();
    for (int i = 0; i < 250; ++i) {
      std::string out = ReadAll("board.out");
      size_t nl = out.find('\n');
      if (nl != std::string::npos) {
        device = out.substr(0, nl);
        return true;
      }
      SleepMs(20);
    }
    return false;
  }
  // Ends it with SIGTERM and waits (at most 5 s) until it is gone.
  // Holds the board (SIGSTOP) for `ms`, as a busy machine may, then lets it go on.
  void Stall(int ms) {
    Shell("kill -STOP " + pid_ + " && sleep " + std::to_string(ms / 1000.0) + "; kill -CONT " +
          pid_);
  }
  int Stop() {
    if (pid_.empty()) return -1;
    // Gone means no process or a zombie its new parent has not reaped yet.
    Shell("kill " + pid_ + " 2>/dev/null; for i in $(seq 250); do grep -qs '^State:[^Z]*$' /proc/" +
          pid_ + "/status || break; sleep 0.02; done");
    pid_.clear();
    return 0;
  }
  ~BoardProcess() { Stop(); }
  std::string device;

 private:
  std::string pid_;
};

// The tools wait 40 ms for each byte, which a simulated board on a busy machine can
// miss (a late echo puts the answers after it out of step); the tests give it 2 s.
const std::string kSlowLink = "VELKO_LINK_WAIT=2000 ";

// Runs a tool with COM2 set to the device; returns its exit status.
int RunTool(const std::string& device, const std::string& tool, const std::string& args,
            const std::string& stdinFrom = "< /dev/null", const std::string& env = kSlowLink) {
  Shell(env + "COM2='" + device + "' " + stdinFrom + " " + Bin(tool) + " " + args +
        " > tool.out 2> tool.err; echo $? > tool.rc");
  return std::atoi(ReadAll("tool.rc").c_str());
}

std::string OnePass() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += std::to_string(b) + " ";
  return s;
}

TEST(OverPty, PortdemoTalksToTheSimulatedInterpreter) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("basic --log board.log"));
  EXPECT_EQ(RunTool(board.device, "portdemo", ""), 0) << ReadAll("tool.err");
  EXPECT_EQ(ReadAll("tool.out"), " 15\n");
  board.Stop();
  EXPECT_EQ(BoardsimLogBytes(ReadAll("board.log"), "in"),
            "PORT1 = 15\rPRINT PORT1\rPORT1= 255\rPWM 20000,20000,100\r");
}

// The simulated interpreter with a known ROM (the generated one reversed, so it differs
// from the board's default) in rom.bin of the current folder.
std::string StartRomBoard(BoardProcess& board) {
  std::vector<uint8_t> rom = GeneratedRom();
  std::reverse(rom.begin(), rom.end());
  std::string bytes(rom.begin(), rom.end()), error;
  if (!SaveFile("rom.bin", bytes, error) || !board.Start("basic --cby rom.bin --quick")) return "";
  return bytes;
}

// The board stops for 200 ms now and then during the copy (longer than the tools'
// default byte wait): with the wait raised every byte still comes out right.
TEST(OverPty, RomdumpCopiesTheWholeRomAlsoWhenTheBoardStalls) {
  TempDir dir;
  BoardProcess board;
  const std::string rom = StartRomBoard(board);
  ASSERT_FALSE(rom.empty());
  Shell("(" + kSlowLink + "COM2='" + board.device + "' " + Bin("romdump") +
        " < /dev/null > tool.out 2> tool.err; echo $? > tool.rc.tmp; mv tool.rc.tmp tool.rc) &");
  for (size_t at : {200u, 3000u, 6000u}) {
    ASSERT_TRUE(WaitFor([&] { return ReadAll("BASIC52.BIN.part").size() >= at; }, 120'000))
        << ReadAll("tool.err");
    board.Stall(200);
  }
  EXPECT_EQ(WaitForContent("tool.rc", "0\n", 120'000), "0\n") << ReadAll("tool.err");
  EXPECT_EQ(ReadAll("BASIC52.BIN"), ReadAll("rom.bin"));
  EXPECT_FALSE(std::filesystem::exists("BASIC52.BIN.part"));
  std::string screen = ReadAll("tool.out");
  EXPECT_EQ(std::count(screen.begin(), screen.end(), ' '), 8192);
  // Standard error is a file here: no progress in it, only the closing line.
  EXPECT_EQ(ReadAll("tool.err"), "romdump: BASIC52.BIN written (8192 bytes)\n");
}

// With standard error on a terminal romdump shows how far it got: one line rewritten in
// place while the byte values go elsewhere, a line of its own among them when they
// share that terminal.
TEST(OverPty, RomdumpShowsItsProgressOnATerminal) {
  struct Case {
    const char* label;
    bool outputToo;  // standard output on the same terminal
  };
  for (const Case c : {Case{"values to a file", false}, Case{"values on the terminal", true}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardProcess board;
    ASSERT_FALSE(StartRomBoard(board).empty());
    PtyPair terminal;
    std::string error;
    ASSERT_TRUE(PtyCreate(terminal, error)) << error;
    const std::string out = c.outputToo ? terminal.slavePath : std::string("tool.out");
    Shell(kSlowLink + "COM2='" + board.device + "' " + Bin("romdump") + " < /dev/null > " + out +
          " 2> " + terminal.slavePath + " & echo $! > tool.pid");
    const std::string pid = ReadAll("tool.pid").substr(0, ReadAll("tool.pid").find('\n'));
    ASSERT_FALSE(pid.empty());
    std::string shown;
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = shown.find(what); at != std::string::npos; at = shown.find(what, at + 1))
        ++n;
      return n;
    };
    // Rewritten five times a second in place; as lines, one at the start (then every 10 s).
    const size_t want = c.outputToo ? 1 : 3;
    EXPECT_TRUE(WaitFor([&] {
      PtyRead(terminal.masterFd, shown, error);
      return count(" of 8192 bytes (") >= want && (!c.outputToo || count("\n") > 0);
    }))
        << shown;
    kill(std::atoi(pid.c_str()), SIGTERM);
    WaitFor([&] {
      return Shell("grep -qs '^State:[^Z]*$' /proc/" + pid + "/status") != 0;
    });
    EXPECT_NE(shown.find("romdump: 0 of 8192 bytes (0 %)"), std::string::npos) << shown;
    if (c.outputToo) {
      EXPECT_EQ(count("\r"), 0u) << shown;
      EXPECT_NE(shown.find("romdump: 0 of 8192 bytes (0 %)\n"), std::string::npos) << shown;
    } else {
      EXPECT_GE(count("\rromdump: "), want) << shown;
      EXPECT_GE(count("\x1b[K"), want) << shown;
      EXPECT_EQ(count("\n"), 0u) << shown;
    }
    PtyClose(terminal);
  }
}

// The stand-in interpreter (an 8051 program of our own, tests/support/basicstandin.h)
// in standin.bin, run by `boardsim basic --rom` on the core at the chip's pace, behind
// `latency` ms of adapter latency. Empty when it cannot be built.
std::string StartStandInBoard(BoardProcess& board, int latencyMs) {
  std::string error;
  std::vector<uint8_t> image = chiptest::BasicStandIn(error);
  EXPECT_FALSE(image.empty()) << error;
  if (image.empty() || !SaveFile("standin.bin", std::string(image.begin(), image.end()), error))
    return "";
  if (!board.Start("basic --rom standin.bin --log board.log --latency " +
                   std::to_string(latencyMs)))
    return "";
  return std::string(image.begin(), image.end());
}

// The tools against the interpreter's pace (the echo at once, 35-40 ms of work, 4.34 s
// of PWM, nothing taken while it works) over a pty with 0 and 16 ms of latency, with
// the tools' default byte wait.
TEST(OverPty, PortdemoAgainstTheStandInOnTheCoreAtAnyLatency) {
  for (int latencyMs : {0, 16}) {
    SCOPED_TRACE(std::to_string(latencyMs) + " ms");
    TempDir dir;
    BoardProcess board;
    ASSERT_FALSE(StartStandInBoard(board, latencyMs).empty());
    // A blank first: the program times it for the baud rate, as the chip does.
    Shell("printf ' ' > '" + board.device + "'");
    SleepMs(300);
    EXPECT_EQ(RunTool(board.device, "portdemo", "", "< /dev/null", ""), 0) << ReadAll("tool.err");
    EXPECT_EQ(ReadAll("tool.out"), " 15\n");
  }
}

TEST(OverPty, RomdumpAgainstTheStandInReadsEveryValueWhole) {
  for (int latencyMs : {0, 16}) {
    SCOPED_TRACE(std::to_string(latencyMs) + " ms");
    TempDir dir;
    BoardProcess board;
    const std::string image = StartStandInBoard(board, latencyMs);
    ASSERT_FALSE(image.empty());
    Shell("COM2='" + board.device + "' " + Bin("romdump") +
          " < /dev/null > tool.out 2> tool.err & echo $! > tool.pid");
    const std::string pid = ReadAll("tool.pid");
    ASSERT_FALSE(pid.empty());
    // 8 KB at the chip's pace take minutes: the first 24 bytes (one- and two-digit
    // addresses, whose answers came right at the old fixed wait) are compared.
    ASSERT_TRUE(WaitFor([] { return ReadAll("BASIC52.BIN.part").size() >= 24; }, 60'000))
        << ReadAll("tool.err");
    kill(std::atoi(pid.c_str()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] {
      return Shell("grep -qs '^State:[^Z]*$' /proc/" + pid.substr(0, pid.size() - 1) +
                   "/status") != 0;
    }));
    const std::string part = ReadAll("BASIC52.BIN.part");
    ASSERT_GE(part.size(), 24u);
    EXPECT_EQ(part, image.substr(0, part.size()));
  }
}

TEST(OverPty, AnInterruptedRomdumpKeepsWhatCameInThePartFile) {
  TempDir dir;
  BoardProcess board;
  const std::string rom = StartRomBoard(board);
  ASSERT_FALSE(rom.empty());
  Shell(kSlowLink + "COM2='" + board.device + "' " + Bin("romdump") +
        " < /dev/null > tool.out 2> tool.err & echo $! > tool.pid");
  const std::string pid = ReadAll("tool.pid");
  ASSERT_FALSE(pid.empty());
  // The part file grows while the board answers, not only when the copy ends.
  ASSERT_TRUE(WaitFor([] { return ReadAll("BASIC52.BIN.part").size() >= 100; }))
      << ReadAll("tool.err");
  kill(std::atoi(pid.c_str()), SIGTERM);
  ASSERT_TRUE(WaitFor([&] {
    return Shell("grep -qs '^State:[^Z]*$' /proc/" + pid.substr(0, pid.size() - 1) + "/status") != 0;
  }));
  std::string part = ReadAll("BASIC52.BIN.part");
  EXPECT_GE(part.size(), 100u);
  EXPECT_LT(part.size(), 8192u);
  EXPECT_EQ(part, rom.substr(0, part.size()));
  EXPECT_FALSE(std::filesystem::exists("BASIC52.BIN"));
}

// The reference board's firmware takes what sendfile sends over either link: on the
// pty a pause ends the transfer, over RFC 2217 the closing pulse does; the monitor board
// is the same board, whose receiver the reset with DTR on starts as well.
TEST(ThroughTheFirmware, SendfileDeliversTheFileByteExact) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(char((i * 37) & 0xFF));
  for (const char* mode : {"stream --gap 300", "stream --listen 0", "monitor --listen 0"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(SaveFile("prog.bin", data, error));
    BoardProcess board;
    ASSERT_TRUE(board.Start(std::string(mode) + " --image got.bin --log board.log"));
    EXPECT_EQ(RunTool(board.device, "sendfile", "prog.bin 0"), 0) << ReadAll("tool.err");
    EXPECT_EQ(ReadAll("tool.out"), "\n" + std::string(1000, '.') + "\nok\n");
    EXPECT_EQ(WaitForContent("got.bin", data), data);
    EXPECT_TRUE(WaitFor([] {
      return ReadAll("board.out").find("image 1000 bytes at 0000h") != std::string::npos;
    })) << ReadAll("board.out");
    board.Stop();
    // On the wire: the file and nothing else; the receiver answers nothing.
    const std::string log = ReadAll("board.log");
    EXPECT_TRUE(BoardsimLogBytes(log, "in") == data) << log;
    EXPECT_EQ(BoardsimLogBytes(log, "out"), "") << log;
  }
}

// sfrdemo against the firmware's monitor over either link, and over RFC 2217 against
// the stream board too: its firmware waits for commands after a reset with DTR off.
TEST(ThroughTheFirmware, SfrdemoCountsPortOneUntilAKeyArrives) {
  for (const char* mode : {"monitor", "monitor --listen 0", "stream --listen 0"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    BoardProcess board;
    ASSERT_TRUE(board.Start(std::string(mode) + " --log board.log"));
    // A byte on standard input is the key.
    Shell("(sleep 0.3; echo x) | " + kSlowLink + "COM2='" + board.device + "' " +
          Bin("sfrdemo") + " > tool.out 2> tool.err; echo $? > tool.rc");
    EXPECT_EQ(ReadAll("tool.rc"), "0\n") << ReadAll("tool.err");
    EXPECT_EQ(ReadAll("tool.out"), "SP = 7\nPCON = 0\nP1 = 255\n");
    board.Stop();
    // Byte-exact on the wire: the three reads, then read P1 and write it back plus one,
    // over and over, each value the one the monitor answered.
    const std::string log = ReadAll("board.log");
    const std::string in = BoardsimLogBytes(log, "in"), out = BoardsimLogBytes(log, "out");
    std::string wantIn("\x02\x81\x02\x87\x02\x90", 6), wantOut("\x07\x00\xFF", 3);
    ASSERT_GE(in.size(), 6u) << log;
    const size_t rounds = (in.size() - 6) / 5;
    ASSERT_GE(rounds, 5u) << "it counted for 0.3 s";
    for (size_t i = 0; i < rounds; ++i) {
      wantIn += std::string("\x02\x90\x01\x90", 4) + char(uint8_t(i));
      wantOut += char(uint8_t(0xFF + i));
    }
    EXPECT_EQ(in.substr(0, wantIn.size()), wantIn);
    EXPECT_EQ(out.substr(0, wantOut.size()), wantOut);
  }
}

TEST(OverPty, EchotestRunsOnePassWhenTheInputIsEmpty) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("echo"));
  EXPECT_EQ(RunTool(board.device, "echotest", ""), 0) << ReadAll("tool.err");
  EXPECT_EQ(ReadAll("tool.out"), OnePass());
}

TEST(OverPty, ClosedStandardDescriptorsAreNeverTakenForTheDevice) {
  // With a standard descriptor closed, the device would be opened on that number and
  // read as the keyboard (or written as the output).
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("echo"));
  for (const char* closed : {"<&-", "<&- 1>&-", "<&- 1>&- 2>&-"}) {
    Shell("COM2='" + board.device + "' timeout 20 " + Bin("echotest") + " " + closed +
          "; echo $? > tool.rc");
    EXPECT_EQ(ReadAll("tool.rc"), "0\n") << closed;
  }
  EXPECT_EQ(RunTool(board.device, "echotest", "", "<&-"), 0) << ReadAll("tool.err");
  EXPECT_EQ(ReadAll("tool.out"), OnePass());
}

TEST(OverPty, AKeyOnATerminalEndsPortdemoAndTheTerminalIsLeftAsItWas) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("basic"));
  PtyPair terminal;
  std::string error;
  ASSERT_TRUE(PtyCreate(terminal, error)) << error;
  ASSERT_TRUE(TerminalSetCooked(terminal.slaveFd));
  // The status is written beside and renamed, so tool.rc never appears half written.
  Shell("(" + kSlowLink + "COM2='" + board.device + "' " + Bin("portdemo") + " < " +
        terminal.slavePath +
        " > tool.out 2> tool.err; echo $? > tool.rc.tmp; mv tool.rc.tmp tool.rc) &");
  EXPECT_EQ(WaitForContent("tool.out", " 15\n"), " 15\n");
  EXPECT_TRUE(WaitFor([&] { return !TerminalIsCooked(terminal.slaveFd); }))
      << "keys are read one by one, unechoed";
  EXPECT_FALSE(std::filesystem::exists("tool.rc")) << "it waits for the key";
  PtyWriteOrDrop(terminal.masterFd, "x", 100000, error);
  EXPECT_EQ(WaitForContent("tool.rc", "0\n"), "0\n") << ReadAll("tool.err");
  EXPECT_TRUE(TerminalIsCooked(terminal.slaveFd));
  std::string echoed, pending;
  PtyRead(terminal.masterFd, echoed, error);
  EXPECT_EQ(echoed, "") << "the key was not echoed";
  // A line end completes the terminal's line: "x\n" if the key had been left there.
  PtyWriteOrDrop(terminal.masterFd, "\n", 100000, error);
  WaitFor([&] {
    PtyRead(terminal.slaveFd, pending, error);
    return pending.find('\n') != std::string::npos;
  });
  EXPECT_EQ(pending, "\n") << "the key was consumed";
  PtyClose(terminal);
}

TEST(OverPty, ASilentBoardEndsTheBasicToolsWithAMessage) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("stream"));  // a receiver never answers
  int64_t t0 = NowUs();
  // With the default byte wait: each echo of the command is waited for in turn.
  EXPECT_EQ(RunTool(board.device, "portdemo", "", "< /dev/null", ""), kExitBoardSilent);
  EXPECT_LT(NowUs() - t0, 10 * 1000000);
  std::string err = ReadAll("tool.err");
  EXPECT_NE(err.find("portdemo: COM2 (" + board.device + "): the board does not answer"),
            std::string::npos)
      << err;
}

// A tool that watches for a key takes the line mode off its terminal. Every way out
// it can catch gives the terminal back as it was found, and a stopped tool hands it to
// the shell in line mode and takes keys one by one again after the continue.
TEST(OverPty, EveryWayOutOfAToolGivesTheTerminalBack) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("echo"));
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  auto lineMode = [&] {
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
  };
  auto sameAsBefore = [&] {
    termios t{};
    tcgetattr(slave, &t);
    return t.c_lflag == before.c_lflag && t.c_iflag == before.c_iflag &&
           t.c_oflag == before.c_oflag && t.c_cc[VMIN] == before.c_cc[VMIN];
  };
  auto start = [&]() -> pid_t {
    pid_t pid = fork();
    if (pid == 0) {
      struct rlimit none{};
      setrlimit(RLIMIT_CORE, &none);  // no core files from the dumping signals
      dup2(slave, 0);
      int out = open("tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1);
      close(master);
      setenv("COM2", board.device.c_str(), 1);
      // The sanitizers of the test build leave these signals to the program.
      setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:detect_leaks=0", 1);
      execl(Bin("echotest").c_str(), "echotest", nullptr);
      _exit(127);
    }
    return pid;
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGPIPE};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !lineMode(); })) << "the tool never took keys one by one";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(sameAsBefore());
    tcsetattr(slave, TCSANOW, &before);
  }

  SCOPED_TRACE("stop and continue");
  pid_t pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return !lineMode(); }));
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(sameAsBefore());  // the shell gets its line mode back
  kill(pid, SIGCONT);
  ASSERT_TRUE(WaitFor([&] { return !lineMode(); })) << "still in line mode after the continue";
  ASSERT_EQ(write(master, "k", 1), 1);  // a key without Enter ends the test
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(sameAsBefore());
  close(master);
  close(slave);
}

TEST(OverPty, PortErrorsNameTheDeviceAndTheCause) {
  TempDir dir;
  EXPECT_EQ(RunTool("/nonexistent/ttyX", "romdump", ""), kExitPortError);
  EXPECT_NE(ReadAll("tool.err").find("romdump: COM2 (/nonexistent/ttyX): no such device"),
            std::string::npos)
      << ReadAll("tool.err");
  BoardProcess board;
  ASSERT_TRUE(board.Start("echo"));
  SerialPort holder;
  std::string error;
  ASSERT_TRUE(SerialOpenPath(holder, board.device, error)) << error;
  EXPECT_EQ(RunTool(board.device, "echotest", ""), kExitPortError);
  EXPECT_NE(ReadAll("tool.err").find("busy"), std::string::npos) << ReadAll("tool.err");
  SerialClose(holder);
}

TEST(OverPty, LinkNamesTheDeviceWhileTheBoardRuns) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("echo --link board.tty"));
  ASSERT_TRUE(WaitFor([] { return std::filesystem::is_symlink("board.tty"); }));
  EXPECT_EQ(std::filesystem::read_symlink("board.tty").string(), board.device);
  EXPECT_EQ(RunTool("board.tty", "echotest", ""), 0) << ReadAll("tool.err");
  board.Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("board.tty")));
}

TEST(OverPty, LoaderAnswersAMonitorLoadAndReportsTheImage) {
  TempDir dir;
  BoardProcess board;
  ASSERT_TRUE(board.Start("loader --image got.bin"));
  SerialPort port;
  std::string error;
  ASSERT_TRUE(SerialOpenPath(port, board.device, error)) << error;
  auto reply = [&] {
    if (!UartWaitData(port, 2000000)) return false;
    UartIn(port, kUartData);
    return true;
  };
  SerialWrite(port, std::string("\x60\x00\x00", 3));
  const std::string code = "\x75\x90\x0F";
  for (char c : code) {
    ASSERT_TRUE(reply());
    SerialWrite(port, std::string("\x01", 1) + c);
  }
  ASSERT_TRUE(reply());
  SerialWrite(port, std::string("\x00\x00\x61\x80\x00", 5));
  EXPECT_EQ(WaitForContent("got.bin", code), code);
  EXPECT_FALSE(UartWaitData(port, 100000)) << "the end sequence is not answered";
  SerialClose(port);
  EXPECT_NE(ReadAll("board.out").find("image 3 bytes at 0000h, start 8000h"),
            std::string::npos);
}

TEST(OverPty, RunStartsTheReceivedImageOnTheChip) {
  TempDir dir;
  // 8051 program: serial port at 9600 baud, sends back every byte plus one.
  const std::string program(
      "\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E"
      "\x30\x98\xFD\xC2\x98\xE5\x99\x04\xC2\x99\xF5\x99\x30\x99\xFD\x80\xEF",
      34);
  std::string error;
  ASSERT_TRUE(SaveFile("prog.bin", program, error));
  BoardProcess board;
  ASSERT_TRUE(board.Start("stream --run --gap 200 --log board.log"));
  EXPECT_EQ(RunTool(board.device, "sendfile", "prog.bin"), 0) << ReadAll("tool.err");
  // A byte sent before the transfer pause has ended would count as part of the image
  // (and start the pause again): wait until the board has started the program.
  ASSERT_TRUE(WaitFor([] {
    return ReadAll("board.log").find("note program started") != std::string::npos;
  })) << ReadAll("board.log");
  SerialPort port;
  ASSERT_TRUE(SerialOpenPath(port, board.device, error)) << error;
  std::string got;
  for (int i = 0; i < 100 && got.empty(); ++i) {  // until the simulator answers
    SerialWrite(port, "A");
    if (UartWaitData(port, 100000)) SerialReadAvailable(port, got);
  }
  SleepMs(50);
  SerialReadAvailable(port, got);
  ASSERT_FALSE(got.empty()) << ReadAll("board.err");
  EXPECT_EQ(got.find_first_not_of('B'), std::string::npos) << got;
  SerialClose(port);
}

}  // namespace
