// The byte terminal on the fake UART: numbers typed become bytes, bytes received are
// shown, M/S/N switch the line format.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "shell/terminal.h"
#include "shelltest.h"

namespace {

class TerminalTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The bar window is window 1, as in the program.
    tuikit::OpenPlainWindow(1, 1, 80, 3);
    fake.timeline.clear();
  }
  void TearDown() override {
    tuikit::CloseWindow();
    ShellTest::TearDown();
  }
  void Type(const std::string& keys) { platform::ScriptText(keys); }
  // Keys at virtual times, 10 ms apart from `startUs` on.
  // The screen as the last keyboard tick before the terminal closed saw it.
  static std::string& Seen(int y) {
    static std::string rows[26];
    return rows[y];
  }
  static void Snapshot() {
    for (int y = 1; y <= 25; ++y) Seen(y) = platform::ScreenRowText(y);
  }
  std::string SeenText(int x, int y, int n) { return Seen(y).substr(x - 1, n); }
  void Run() {
    for (int y = 1; y <= 25; ++y) Seen(y).assign(80, ' ');
    platform::SetTickHook(Snapshot);
    shell::ByteTerminal();
    platform::SetTickHook(nullptr);
    EXPECT_EQ(platform::ScriptOverruns(), 0);
    EXPECT_EQ(tuikit::TopWindow(), 1);
  }
  // Line formats asked for, in order ("8N2", "8M1" ...), from the time line.
  std::string Formats() {
    std::string out;
    for (const auto& e : fake.timeline)
      if (e.kind == platform::FakeEvent::kSettings) out += e.text.substr(5) + " ";
    return out;
  }
};

struct SendCase {
  std::string keys;
  std::string sent;
};

TEST_F(TerminalTest, NumbersBecomeBytes) {
  const SendCase cases[] = {
      {"65\r\x1b", "A"},
      {"300\r\x1b", ","},                 // low 8 bits: 44 = 2Ch
      {"\r\x1b", ""},                     // Enter with no digits sends nothing
      {"12\x1b", ""},                      // Esc with digits pending sends nothing
      {"0\r255\r256\r\x1b", std::string("\x00\xFF\x00", 3)},
      {"1x2\r\x1b", "\x0C"},               // other keys are ignored
      {"99999999999\r7\r\x1b", "\x07"},    // beyond 32 bits: nothing
  };
  for (const SendCase& c : cases) {
    fake.timeline.clear();
    Type(c.keys);
    Run();
    EXPECT_EQ(FakePcBytes(fake), c.sent) << c.keys;
  }
}

TEST_F(TerminalTest, PastedSymbolsAreNoDigitsEnterOrEsc) {
  // The note (0Dh) and the left arrow (1Bh) pasted between digits neither send the
  // number nor end the terminal; the real Enter sends 12, the real Esc ends it.
  Type("1");
  platform::ScriptKeys({{0x0D, 0, true}, {0x1B, 0, true}});
  Type("2\r\x1b");
  Run();
  EXPECT_EQ(FakePcBytes(fake), "\x0C");
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
}

TEST_F(TerminalTest, ParityLettersSwitchTheLine) {
  Type("1M2\r");
  Type("s7\rn8\r");
  platform::ScriptKey(27, 0, 200000);
  Run();
  EXPECT_EQ(FakePcBytes(fake), "\x0C\x07\x08");
  EXPECT_EQ(Formats(), "8M1 8S1 8N2 ");
  // The mark format came before the byte 12 was sent.
  size_t markAt = 0, byteAt = 0;
  for (size_t i = 0; i < fake.timeline.size(); ++i) {
    if (fake.timeline[i].kind == platform::FakeEvent::kSettings && !markAt) markAt = i + 1;
    if (fake.timeline[i].kind == platform::FakeEvent::kPcByte && !byteAt) byteAt = i + 1;
  }
  EXPECT_LT(markAt, byteAt);
  // The send pane shows the letters and digits pressed.
  EXPECT_EQ(SeenText(2, 6, 3), "1M2");
  EXPECT_EQ(SeenText(2, 7, 2), "s7");
  EXPECT_EQ(SeenText(2, 8, 2), "n8");
}

TEST_F(TerminalTest, RightArrowAndDeleteActAsTheirScanCodes) {
  // An extended key arrives as 0 and its scan code: Right's is "M", Delete's "S".
  platform::ScriptExtended(platform::scan::kRight);
  platform::ScriptExtended(platform::scan::kDel);
  Type("\x1b");
  Run();
  EXPECT_EQ(Formats(), "8M1 8S1 ");
}

TEST_F(TerminalTest, MouseMotionToTheRightSwitchesToMark) {
  shell::MouseState& m = shell::Mouse();
  m.push = [](uint8_t ch, uint8_t scan) { platform::PushKey(ch, scan); };
  shell::MouseTickWith(m, 25, 0, false, false);
  Type("\x1b");
  Run();
  EXPECT_EQ(Formats(), "8M1 ");
}

TEST_F(TerminalTest, ReceivedBytesAreShownAsNumbersWhileTyping) {
  platform::FakeBoardSendAt(fake, 10000, std::string("\x00\xFF\x41", 3));
  platform::ScriptKey('6', 0, 50000);
  platform::ScriptKey('5', 0, 60000);
  platform::ScriptKey('\r', 0, 70000);
  platform::FakeBoardSendAt(fake, 90000, "\x07");
  platform::ScriptKey(27, 0, 200000);
  Run();
  EXPECT_EQ(SeenText(36, 5, 12), "0 255 65 7  ");
  EXPECT_EQ(FakePcBytes(fake), "A");
  // The send pane kept the focus: the digits went to its own window.
  EXPECT_EQ(SeenText(2, 6, 3), "65 ");
}

TEST_F(TerminalTest, PanesAndTheirTitles) {
  platform::ScriptKey(27, 0, 100000);
  Run();
  std::string top = Seen(4);
  EXPECT_EQ(top.substr(0, 30).find(" Senden "), 11u) << top;
  EXPECT_NE(top.substr(34).find(" Empfangen "), std::string::npos) << top;
  EXPECT_EQ(SeenText(2, 5, 27), "Bytes eingeben,  Esc = Ende");
}

// A driver without mark and space parity: the receive pane says what it did not take,
// each shortfall once however often the letters come, and the bytes still go out.
TEST_F(TerminalTest, AFormatTheDriverDoesNotTakeIsToldOnceInTheReceivePane) {
  fake.takesStickParity = false;
  Type("m1\rs2\rm3\rs4\rn5\r");
  platform::ScriptKey(27, 0, 200000);
  Run();
  EXPECT_EQ(FakePcBytes(fake), "\x01\x02\x03\x04\x05");
  std::string receive, send;
  for (int y = 5; y <= 23; ++y) {
    receive += SeenText(36, y, 44);
    send += SeenText(2, y, 28) + "|";
  }
  const std::string mark = "* COM2 (fake): the driver did not take mark parity";
  const std::string space = "* COM2 (fake): the driver did not take space parity";
  const auto squeeze = [](std::string t) {
    std::string out;
    for (char c : t)
      if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
    return out;
  };
  receive = squeeze(receive);
  send = squeeze(send);
  ASSERT_NE(receive.find(mark), std::string::npos) << receive;
  ASSERT_NE(receive.find(space), std::string::npos) << receive;
  EXPECT_EQ(receive.find(mark, receive.find(mark) + 1), std::string::npos) << receive;
  EXPECT_EQ(receive.find(space, receive.find(space) + 1), std::string::npos) << receive;
  // The send pane shows only what was typed, one number a row.
  EXPECT_EQ(send.find("driver"), std::string::npos) << send;
  EXPECT_NE(send.find("m1 |s2 |m3 |s4 |n5 |"), std::string::npos) << send;
}

// The device vanishes while the terminal runs: a line in the receive pane says so
// once, a number typed meanwhile is said to be not sent, and when the device is back
// the line is set up again in the chosen format and the user told.
platform::FakeUart* g_fake = nullptr;

TEST_F(TerminalTest, AVanishedDeviceIsToldAndTakenUpAgainWhenItIsBack) {
  g_fake = &fake;
  platform::ScriptKey('m', 0, 10000);
  platform::ScriptKey('6', 0, 20000);
  platform::ScriptKey('5', 0, 30000);
  platform::ScriptKey('\r', 0, 40000);
  platform::ScriptKey('6', 0, 2000000);
  platform::ScriptKey('8', 0, 2010000);
  platform::ScriptKey('\r', 0, 2020000);
  platform::ScriptKey('7', 0, 5000000);
  platform::ScriptKey('0', 0, 5010000);
  platform::ScriptKey('\r', 0, 5020000);
  platform::ScriptKey(27, 0, 5500000);
  fake.onPcByte = [once = true](platform::FakeUart& f, uint8_t) mutable {
    if (!once) return;
    once = false;
    f.vanishOnNextIo = true;  // gone right after the first byte
    f.present = false;
  };
  // Back after four seconds.
  platform::SetTickHook([] {
    Snapshot();
    if (platform::NowUs() >= 4000000) g_fake->present = true;
  });
  shell::ByteTerminal();
  platform::SetTickHook(nullptr);
  EXPECT_EQ(FakePcBytes(fake), "AF");  // 65, nothing of 68, then 70
  std::string pane;
  for (int y = 5; y <= 23; ++y) pane += SeenText(36, y, 44) + "|";
  EXPECT_NE(pane.find("* COM2 (fake): the device vanished"), std::string::npos) << pane;
  EXPECT_NE(pane.find("68 not sent: no device"), std::string::npos) << pane;
  EXPECT_NE(pane.find("* COM2 (fake): connected again, 9600 8M1"), std::string::npos) << pane;
  // Told once.
  EXPECT_EQ(pane.find("vanished", pane.find("vanished") + 1), std::string::npos) << pane;
  EXPECT_EQ(Formats(), "8M1 8N2 8M1 ") << "mark, then set up again in mark";
}

// A listener on `port` whose full queue nobody takes from: the kernel leaves further
// connection requests unanswered, as a host that is switched off does.
struct SilentHost {
  int fd = -1;
  std::vector<int> queued;
  bool full = false;
  explicit SilentHost(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 0) != 0) return;
    for (int i = 0; i < 16 && !full; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)!connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      pollfd pf{c, POLLOUT, 0};
      full = poll(&pf, 1, 200) == 0;
      if (full) {
        close(c);
      } else {
        queued.push_back(c);
      }
    }
  }
  ~SilentHost() {
    for (int c : queued) close(c);
    close(fd);
  }
};

// The board's machine is switched off while the terminal looks for its network port:
// each look leaves the connection to the kernel and comes back at once, so the keys
// go on acting (a look that waited would end each time on the 5 s connect timeout).
TEST_F(TerminalTest, LookingForANetworkPortThatDoesNotAnswerKeepsTheKeysLive) {
  int freePort = 0;
  {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    freePort = ntohs(sa.sin_port);
    close(s);
  }
  const std::string url = "tcp://127.0.0.1:" + std::to_string(freePort);
  shell::InitSerialPortState(shell::Port());
  platform::SetComDevice(2, url);
  static std::unique_ptr<SilentHost> host;
  static int hostPort = 0;
  host.reset();
  hostPort = freePort;
  platform::ScriptKey('n', 0, 1500000);
  platform::ScriptKey('s', 0, 2500000);
  platform::ScriptKey(27, 0, 3000000);
  // Refused at first (nothing listens); from 1 s on the host takes no more calls.
  platform::SetTickHook([] {
    Snapshot();
    if (platform::NowUs() >= 1000000 && !host) host = std::make_unique<SilentHost>(hostPort);
  });
  shell::ByteTerminal();
  platform::SetTickHook(nullptr);
  platform::SetComDevice(2, "");
  ASSERT_TRUE(host && host->full) << "the kernel answered every connection request";
  host.reset();
  std::string all;
  for (int y = 1; y <= 25; ++y) all += Seen(y) + "\n";
  EXPECT_EQ(SeenText(36, 5, 24), "* COM2 (tcp://127.0.0.1:") << all;
  EXPECT_NE(shell::Port().line.openError.find(": connecting to 127.0.0.1 port " +
                                         std::to_string(freePort) + ", no answer yet"),
            std::string::npos)
      << shell::Port().line.openError;
  EXPECT_EQ(SeenText(2, 6, 2), "ns") << "both keys acted\n" << all;
}

TEST(NumberText, Values) {
  uint8_t b = 0;
  EXPECT_FALSE(shell::NumberTextByte("", b));
  EXPECT_TRUE(shell::NumberTextByte("2147483647", b));
  EXPECT_EQ(b, 0xFF);
  EXPECT_FALSE(shell::NumberTextByte("2147483648", b));
  EXPECT_TRUE(shell::NumberTextByte("00065", b));
  EXPECT_EQ(b, 65);
}

}  // namespace
