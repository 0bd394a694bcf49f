// Network serial ports against real peers, on 127.0.0.1 only, every wait bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/background.h"
#include "tests/support/tmuxsession.h"
#include "boardsim/boardsim.h"

namespace fs = std::filesystem;
using testsupport::OnPath;
using testsupport::ReadAll;
using testsupport::ShellQuote;

namespace {

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
  return testsupport::WaitUntil(done, timeoutMs, 20);
}

// A free TCP port on 127.0.0.1 for a peer that needs its port named up front.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool Listens(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

bool PythonHasSerial() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

class NetPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    name = "vk-net-" + std::to_string(getpid()) + "-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / name;
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!tmux.socket.empty()) testsupport::KillServer(tmux);
    testsupport::BackgroundStop(ser2net);
    testsupport::BackgroundStop(board);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Log() { return ReadAll((dir / "board.log").string()); }
  bool WaitLog(const std::string& text, size_t from = 0) {
    return WaitFor([&] { return Log().find(text, from) != std::string::npos; });
  }
  // ser2net as an RFC 2217 server in front of `device`, started at 19200 8N1 so that
  // what a client asks for shows on the device.
  bool StartSer2net(const std::string& device, const std::string& accepter = "telnet(rfc2217),tcp") {
    port = FreePort();
    std::string yaml = "connection: &con0\n  accepter: " + accepter + ",127.0.0.1," +
                       std::to_string(port) + "\n  connector: serialdev," + device +
                       ",19200n81,local\n";
    std::string error;
    std::system(("printf %s " + ShellQuote(yaml) + " > " + ShellQuote((dir / "s.yaml").string()))
                    .c_str());
    if (!testsupport::BackgroundStart(ser2net, dir.string(), "ser2net", "ser2net -n -d -c s.yaml -P ser2net.pidfile"))
      return false;
    return WaitFor([&] { return Listens(port); }, 10000);
  }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
  // velko in tmux with COM2 set to `com2`, at its menu bar with ECHO.VLK loaded.
  void StartVelko(const std::string& com2) {
    for (const char* f : {"VELKO.TAB", "ECHO.VLK"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f);
    tmux = {name, "v", (dir / "screen.txt").string(), ""};
    ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "v", "-x", "80", "-y", "25",
                                         "-c", dir.string(), "env", "COM2=" + com2,
                                         Bin("velko"), "2", "ECHO.VLK"}));
    ASSERT_TRUE(Screen("ECHO.VLK  answers every byte"));
    testsupport::SendLoneEsc(tmux);
    ASSERT_TRUE(WaitFor([&] { return Capture().find("Ende <Esc>") == std::string::npos; }));
    platform::SleepMs(150);  // a key right after Esc would read as an Alt key
  }
  std::string Capture() { return testsupport::CaptureScreen(tmux); }
  bool Screen(const std::string& text) { return testsupport::WaitScreen(tmux, text, 20000, 50); }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  // Terminal: type `number`, Enter; the answer shows in the receive pane.
  void TerminalSends(const std::string& number) {
    Keys({"T"});
    ASSERT_TRUE(Screen("Bytes eingeben,  Esc = Ende")) << Capture();
    Keys({"-l", number});
    Keys({"Enter"});
  }

  std::string name;
  fs::path dir;
  int port = 0;
  testsupport::Background board, ser2net;
  testsupport::TmuxSession tmux;
};

// ---- pyserial's RFC 2217 client against boardsim --listen --------------------------

TEST_F(NetPeers, PyserialSettingsArriveInTheBoardsLog) {
  if (!PythonHasSerial()) GTEST_SKIP() << "/usr/bin/python3 without python3-serial";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " echo --listen 0 --log board.log"));
  std::string url = testsupport::BackgroundFirstLine(board);
  ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  const std::string script =
      "import sys, serial\n"
      "p = serial.serial_for_url(sys.argv[1], baudrate=4800, parity='O', stopbits=2, timeout=2)\n"
      "p.dtr = True\n"
      "p.rts = False\n"
      "p.rts = True\n"
      "p.write(b'A')\n"
      "p.read(1)\n"
      "p.baudrate = 9600\n"
      "p.parity = 'N'\n"
      "p.write(b'\\xff\\x41')\n"
      "sys.stdout.write(p.read(2).hex())\n"
      "p.close()\n";
  std::string py = (dir / "client.py").string();
  std::system(("printf %s " + ShellQuote(script) + " > " + ShellQuote(py)).c_str());
  int rc = std::system(("timeout 20 /usr/bin/python3 " + ShellQuote(py) + " " + url + " > " +
                        ShellQuote((dir / "py.out").string()) + " 2>&1")
                           .c_str());
  ASSERT_EQ(rc, 0) << ReadAll((dir / "py.out").string());
  // The echo board answers what it read: at 9600 8N1 the bytes as they were sent.
  EXPECT_EQ(ReadAll((dir / "py.out").string()), "ff41");
  ASSERT_TRUE(WaitLog("left"));
  std::string log = Log();
  for (const char* want : {"note baud 4800", "note parity odd", "note stop bits 2", "note DTR on",
                           "note RTS off", "note RTS on", "wrong baud rate",
                           "note baud 9600", "note parity none"})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  // The order: the format came before the first byte, RTS on before it too.
  EXPECT_LT(log.find("note baud 4800"), log.find(" in "));
  EXPECT_LT(log.find("note RTS on"), log.find(" in "));
  EXPECT_EQ(tools::BoardsimLogBytes(log, "in").substr(1), "\xFF\x41");
}

// ---- sendfile's framing over RFC 2217, the port named with --port --------------------

TEST_F(NetPeers, SendfileFramesItsFileWithTheResetPulsesOverRfc2217) {
  // Under --run the closing pulse boots the board into the file just sent.
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board",
                          Bin("boardsim") + " stream --listen 0 --image got.bin --log board.log --run"));
  std::string url = testsupport::BackgroundFirstLine(board);
  ASSERT_FALSE(url.empty());
  std::string file;
  for (int i = 0; i < 3000; ++i) file.push_back(char(i * 7 + (i >> 8)));
  std::ofstream((dir / "f.bin").string(), std::ios::binary) << file;
  ASSERT_EQ(ReadAll((dir / "f.bin").string()).size(), file.size());
  std::string out = (dir / "tool.out").string();
  int rc = std::system(("cd " + ShellQuote(dir.string()) + " && timeout 30 " + Bin("sendfile") +
                        " --port " + url + " f.bin 0 < /dev/null > " + ShellQuote(out) + " 2>&1")
                           .c_str());
  EXPECT_EQ(rc, 0) << ReadAll(out);
  // The framing, not a pause, ends the transfer: the image is there at once.
  ASSERT_TRUE(WaitFor([&] { return ReadAll((dir / "got.bin").string()).size() == file.size(); },
                      5000))
      << Log();
  EXPECT_TRUE(ReadAll((dir / "got.bin").string()) == file);
  // The image is written when the framing ends the download; the closing reset pulse
  // that boots it reaches the log a moment later, so wait for that line itself.
  EXPECT_TRUE(WaitLog("note boot")) << Log();
  std::string log = Log();
  EXPECT_LT(log.find("note download begins"), log.find(" in ")) << log;
  EXPECT_LT(log.find(" in "), log.find("note download ends")) << log;
  EXPECT_LT(log.find("note download ends"), log.find("note boot")) << log;
  ASSERT_TRUE(WaitLog("note program started at")) << Log();
  EXPECT_LT(Log().find("note boot"), Log().find("note program started at"));
}

// ---- velko against boardsim --listen --run -----------------------------------------

TEST_F(NetPeers, VelkoRunsTheEchoProgramOverRfc2217ASecondRunReplacesItAndResetStopsIt) {
  if (!OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board",
                          Bin("boardsim") + " stream --run --listen 0 --log board.log"));
  std::string url = testsupport::BackgroundFirstLine(board);
  ASSERT_FALSE(url.empty());
  StartVelko(url);

  Keys({"R"});
  ASSERT_TRUE(WaitLog("note program started at")) << Capture() << Log();
  TerminalSends("65");
  ASSERT_TRUE(Screen("Esc = Ende \u2551    \u255166 ")) << Capture() << Log();
  testsupport::SendLoneEsc(tmux);
  ASSERT_TRUE(WaitFor([&] { return Capture().find("Bytes eingeben") == std::string::npos; }))
      << Capture();

  // The second Run: the reset framing stops the program before the first byte.
  size_t before = Log().size();
  Keys({"R"});
  ASSERT_TRUE(WaitLog("note program started at", before)) << Capture() << Log();
  std::string log = Log();
  size_t reset = log.find("note program stopped: reset", before);
  size_t begins = log.find("note download begins", before);
  size_t firstByte = log.find(" in ", before);
  ASSERT_NE(reset, std::string::npos) << log;
  EXPECT_LT(reset, begins) << log;
  EXPECT_LT(begins, firstByte) << log;
  // Only the terminal's 65 ever reached a running program (the echo program answers
  // every byte it gets; the firmware's receiver answers none).
  EXPECT_EQ(tools::BoardsimLogBytes(log, "out"), "B") << log;
  EXPECT_EQ(tools::BoardsimLogBytes(log.substr(before), "image"),
            tools::BoardsimLogBytes(log.substr(0, before), "image"))
      << "the same program twice";

  // Hexedit -> Reset: the pulse with DTR off stops the program; the firmware boots into
  // its command loop (docs/board.md) and does not start the program again, so the
  // terminal's byte gets no answer.
  before = Log().size();
  Keys({"H"});
  ASSERT_TRUE(Screen("\u2551Reset     \u2551")) << Capture();
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(WaitLog("note boot", before)) << Capture() << Log();
  log = Log();
  reset = log.find("note program stopped: reset", before);
  ASSERT_NE(reset, std::string::npos) << log;
  EXPECT_LT(reset, log.find("note boot", before)) << log;
  EXPECT_EQ(log.find("note download begins", before), std::string::npos)
      << "a reset is no download\n" << log;
  testsupport::SendLoneEsc(tmux);
  ASSERT_TRUE(WaitFor([&] {
    return Capture().find("\u2551Reset     \u2551") == std::string::npos;
  })) << Capture();
  TerminalSends("67");
  ASSERT_TRUE(WaitLog(" in 43", before)) << Capture() << Log();
  platform::SleepMs(500);  // the echo program would have answered within a few ms
  EXPECT_EQ(Log().find("note program started at", before), std::string::npos) << Log();
  EXPECT_EQ(tools::BoardsimLogBytes(Log(), "out"), "B") << Log();
}

TEST_F(NetPeers, VelkoMethodTwoAndTheMarkParityTerminalOverRfc2217) {
  if (!OnPath("tmux")) GTEST_SKIP() << "tmux not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board",
                          Bin("boardsim") + " loader --run --listen 0 --log board.log"));
  std::string url = testsupport::BackgroundFirstLine(board);
  ASSERT_FALSE(url.empty());
  StartVelko(url);
  Keys({"O"});
  ASSERT_TRUE(Screen("Potokoll      1")) << Capture();
  Keys({"P"});
  testsupport::SendText(tmux, "2");
  Keys({"Enter"});
  ASSERT_TRUE(Screen("Potokoll      2")) << Capture();
  testsupport::SendLoneEsc(tmux);
  ASSERT_TRUE(WaitFor([&] { return Capture().find("Potokoll") == std::string::npos; }));

  // Run: the reset pulse, then the loader exchange; the loader starts the program.
  Keys({"R"});
  ASSERT_TRUE(WaitLog("note program started")) << Capture() << Log();
  std::string log = Log();
  EXPECT_LT(log.find("note reset held"), log.find("note boot")) << log;
  EXPECT_LT(log.find("note boot"), log.find(" in 60 00 00")) << log;

  // Terminal with mark parity: the board's 8N1 UART takes the mark bit as a stop bit.
  Keys({"T"});
  ASSERT_TRUE(Screen("Bytes eingeben,  Esc = Ende")) << Capture();
  Keys({"M"});
  testsupport::SendText(tmux, "65");
  Keys({"Enter"});
  ASSERT_TRUE(Screen("\u255166 ")) << Capture() << Log();
  EXPECT_NE(Log().find("note parity mark"), std::string::npos) << Log();
}

// ---- ser2net in front of boardsim's pseudo-terminal --------------------------------

TEST_F(NetPeers, VelkoMethodOneAndTerminalThroughSer2net) {
  if (!OnPath("ser2net") || !OnPath("tmux"))
    GTEST_SKIP() << "ser2net or tmux not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " stream --run --log board.log"));
  std::string pty = testsupport::BackgroundFirstLine(board);
  ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
  ASSERT_TRUE(StartSer2net(pty)) << ReadAll((dir / "ser2net.err").string());
  StartVelko(Url());

  Keys({"R"});
  ASSERT_TRUE(WaitLog("note program started")) << Capture() << Log();
  // What velko asked for reached the device: 9600 baud and two stop bits (the
  // pseudo-terminal drops parity, so that is not to be seen there).
  std::string stty = (dir / "stty.txt").string();
  std::system(("stty -F " + pty + " -a > " + ShellQuote(stty) + " 2>&1").c_str());
  EXPECT_NE(ReadAll(stty).find("speed 9600 baud"), std::string::npos) << ReadAll(stty);
  EXPECT_NE(ReadAll(stty).find(" cstopb"), std::string::npos) << ReadAll(stty);

  TerminalSends("65");
  ASSERT_TRUE(Screen("Esc = Ende \u2551    \u255166 ")) << Capture() << Log();
}

TEST_F(NetPeers, QuorbelListsTheBoardsProgramThroughSer2net) {
  if (!OnPath("ser2net") || !OnPath("tmux")) GTEST_SKIP() << "ser2net or tmux not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " basic --log board.log"));
  std::string pty = testsupport::BackgroundFirstLine(board);
  ASSERT_TRUE(StartSer2net(pty)) << ReadAll((dir / "ser2net.err").string());
  tmux = {name, "q", (dir / "screen.txt").string(), ""};
  ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "q", "-x", "80", "-y", "25",
                                       "-c", dir.string(), "env", "COM2=" + Url(),
                                       Bin("quorbel")}));
  ASSERT_TRUE(Screen("V. 1.1, May 1997")) << Capture();
  Keys({"Space"});
  ASSERT_TRUE(Screen("F1-Help  F2-Save")) << Capture();
  testsupport::SendText(tmux, " ");  // the interpreter measures the baud rate on a blank
  Keys({"Enter"});
  ASSERT_TRUE(Screen("READY")) << Capture();
  // Typed out of order, so that only the board's listing puts them in order.
  testsupport::SendText(tmux, "20 PRINT 2");
  Keys({"Enter"});
  ASSERT_TRUE(Screen(">20 PRINT 2")) << Capture();
  platform::SleepMs(700);  // the first line after reset is stored for 0.45 s; then the prompt
  testsupport::SendText(tmux, "10 PRINT 1");
  Keys({"Enter"});
  ASSERT_TRUE(Screen(">10 PRINT 1")) << Capture();
  auto row = [&](int r) {
    std::string screen = Capture();
    size_t pos = 0;
    for (int i = 0; i < r && pos != std::string::npos; ++i) pos = screen.find('\n', pos) + 1;
    return screen.substr(pos, screen.find('\n', pos) - pos);
  };
  auto listed = [&] {
    return row(1).find("10     PRINT 1") != std::string::npos &&  // LIST re-spaces
           row(2).find("20     PRINT 2") != std::string::npos;
  };
  ASSERT_FALSE(listed()) << "typed order\n" << Capture();
  // F4: LIST, and the listing becomes the text of the editor.
  Keys({"F4"});
  ASSERT_TRUE(WaitFor(listed)) << Capture();
  EXPECT_NE(tools::BoardsimLogBytes(Log(), "in").find("LIST\r"), std::string::npos) << Log();
}

TEST_F(NetPeers, QuorbelOverARawTcpPortSaysThatTheFormatStaysBehind) {
  if (!OnPath("ser2net") || !OnPath("tmux")) GTEST_SKIP() << "ser2net or tmux not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " basic --log board.log"));
  std::string pty = testsupport::BackgroundFirstLine(board);
  ASSERT_TRUE(StartSer2net(pty, "tcp")) << ReadAll((dir / "ser2net.err").string());
  const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  tmux = {name, "q", (dir / "screen.txt").string(), ""};
  ASSERT_TRUE(testsupport::Tmux(tmux, {"new-session", "-d", "-s", "q", "-x", "80", "-y", "25",
                                       "-c", dir.string(), "env", "COM2=" + url,
                                       Bin("quorbel")}));
  ASSERT_TRUE(Screen("V. 1.1, May 1997")) << Capture();
  Keys({"Space"});
  ASSERT_TRUE(Screen("a tcp:// link carries the data only")) << Capture();
  // The data itself passes: the interpreter answers.
  testsupport::SendText(tmux, " ");
  Keys({"Enter"});
  ASSERT_TRUE(Screen("READY")) << Capture();
}

// The first answer is not lost to timing: ser2net sends the echo of the first byte
// right behind its answer to a setting, and holds it until that answer is
// acknowledged. echotest waits 40 ms for each answer, so a late first one made every
// value count for the next byte ("0 0 1 2 ...").
TEST_F(NetPeers, EchotestThroughSer2netGetsEveryValueBackInItsPlace) {
  if (!OnPath("ser2net")) GTEST_SKIP() << "ser2net not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " echo --log board.log"));
  std::string pty = testsupport::BackgroundFirstLine(board);
  ASSERT_TRUE(StartSer2net(pty)) << ReadAll((dir / "ser2net.err").string());
  std::string want;
  for (int i = 0; i < 256; ++i) want += std::to_string(i) + " ";
  for (int run = 0; run < 3; ++run) {
    std::string out = (dir / "tool.out").string();
    int rc = std::system(("COM2=" + Url() + " timeout 30 " + Bin("echotest") +
                          " < /dev/null > " + ShellQuote(out) + " 2>&1")
                             .c_str());
    EXPECT_EQ(rc, 0) << ReadAll(out);
    EXPECT_EQ(ReadAll(out), want) << "run " << run;
  }
}

TEST_F(NetPeers, AToolThroughSer2net) {
  if (!OnPath("ser2net")) GTEST_SKIP() << "ser2net not installed";
  ASSERT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " basic --log board.log"));
  std::string pty = testsupport::BackgroundFirstLine(board);
  ASSERT_TRUE(StartSer2net(pty)) << ReadAll((dir / "ser2net.err").string());
  std::string out = (dir / "tool.out").string();
  int rc = std::system(("COM2=" + Url() + " timeout 30 " + Bin("portdemo") + " < /dev/null > " +
                        ShellQuote(out) + " 2>&1")
                           .c_str());
  EXPECT_EQ(rc, 0) << ReadAll(out);
  EXPECT_EQ(ReadAll(out), " 15\n");
  EXPECT_EQ(tools::BoardsimLogBytes(Log(), "in"),
            "PORT1 = 15\rPRINT PORT1\rPORT1= 255\rPWM 20000,20000,100\r");
}

}  // namespace
