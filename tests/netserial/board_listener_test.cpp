// boardsim --listen against clients that misbehave: one that holds the board and says
// nothing, one that floods it while another knocks, downloads larger than an 8051's
// memory over the network and over a pseudo-terminal, and a log that would grow
// without end. The clients are plain TCP sockets of the test; boardsim is the real
// program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "tests/support/background.h"
#include "tests/support/tmuxsession.h"

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 15000) {
  return testsupport::WaitUntil(done, timeoutMs, 20);
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What arrives on `fd` within `ms`, telnet commands (IAC ...) left out; `closed` says
// whether the far end closed the connection.
std::string ReadData(int fd, int ms, bool& closed) {
  std::string raw;
  closed = false;
  const int64_t end = platform::NowUs() + int64_t(ms) * 1000;
  while (platform::NowUs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      break;
    }
    raw.append(buf, size_t(n));
  }
  std::string data;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (uint8_t(raw[i]) != 0xFF) {
      data.push_back(raw[i]);
      continue;
    }
    if (i + 1 < raw.size() && uint8_t(raw[i + 1]) == 0xFF) {
      data.push_back(raw[i]);
      ++i;
    } else if (i + 1 < raw.size() && uint8_t(raw[i + 1]) == 250) {  // SB ... IAC SE
      size_t se = raw.find("\xFF\xF0", i);
      i = se == std::string::npos ? raw.size() : se + 1;
    } else {
      i += 2;  // WILL/WONT/DO/DONT option
    }
  }
  return data;
}

class BoardListener : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Bin("boardsim"))) GTEST_SKIP() << "boardsim not built";
    dir = fs::temp_directory_path() /
          ("vk-listen-" + std::to_string(getpid()) + "-" + std::to_string(platform::NowUs()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (int fd : fds) close(fd);
    if (!board.pid.empty()) {
      // ends within 5 s of the signal (gone or a zombie), or the test fails
      const std::string& pid = board.pid;
      const std::string alive = "grep -qs '^State:[^Z]*$' /proc/" + pid + "/status";
      EXPECT_EQ(std::system(("kill " + pid + "; for i in $(seq 250); do " + alive +
                             " || break; sleep 0.02; done; ! " + alive).c_str()), 0)
          << "boardsim " << pid << " did not end on SIGTERM";
      board.pid.clear();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Starts boardsim with `args` and returns its first line (device or rfc2217://...).
  std::string Start(const std::string& args) {
    EXPECT_TRUE(testsupport::BackgroundStart(board, dir.string(), "board", Bin("boardsim") + " " + args))
        << "no process id of the board: it would outlive the test";
    const std::string line = testsupport::BackgroundFirstLine(board, 15000);
    EXPECT_FALSE(line.empty()) << ReadFile(dir / "board.err");
    return line;
  }
  int Port(const std::string& url) { return std::atoi(url.substr(url.rfind(':') + 1).c_str()); }
  int Client(int port) {
    int fd = Connect(port);
    if (fd >= 0) fds.push_back(fd);
    return fd;
  }
  std::string Log() { return ReadFile(dir / "board.log"); }

  fs::path dir;
  testsupport::Background board;
  std::vector<int> fds;
};

TEST_F(BoardListener, AClientThatSaysNothingGivesWayToTheNextAfterFiveSeconds) {
  const int port = Port(Start("echo --listen 0 --log board.log"));
  const int a = Client(port);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(WaitFor([&] { return Log().find("note client 127.0.0.1:") != std::string::npos; }));
  platform::SleepMs(5200);
  const int b = Client(port);
  ASSERT_GE(b, 0);
  ASSERT_EQ(write(b, "Z", 1), 1);
  bool closed = false;
  EXPECT_EQ(ReadData(b, 3000, closed), "Z") << Log();
  EXPECT_FALSE(closed);
  EXPECT_NE(Log().find("s: dropped, another client waits"), std::string::npos) << Log();
  ReadData(a, 500, closed);
  EXPECT_TRUE(closed) << "the silent one was let go";
}

TEST_F(BoardListener, AClientThatKeepsSendingKeepsTheBoardAndANewcomerIsTurnedAwayAtOnce) {
  const int port = Port(Start("echo --listen 0 --log board.log"));
  const int a = Client(port);
  ASSERT_GE(a, 0);
  fcntl(a, F_SETFL, O_NONBLOCK);
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 37 + 11) % 255);
  const int64_t start = platform::NowUs();
  int b = -1;
  bool closed = false;
  std::string toB;
  while (platform::NowUs() - start < 3'000'000) {
    (void)!write(a, garbage.data(), garbage.size());
    char sink[65536];
    while (read(a, sink, sizeof sink) > 0) {
    }
    if (b < 0 && platform::NowUs() - start > 1'000'000) {
      b = Client(port);
      ASSERT_GE(b, 0);
      const int64_t knocked = platform::NowUs();
      toB = ReadData(b, 1000, closed);
      EXPECT_TRUE(closed) << "the newcomer hears at once that the board is taken";
      EXPECT_LT(platform::NowUs() - knocked, 1'000'000);
    }
    platform::SleepMs(5);
  }
  EXPECT_TRUE(toB.empty());
  EXPECT_NE(Log().find("turned away: the board is busy with"), std::string::npos) << Log();
  // The one it serves is still served.
  fcntl(a, F_SETFL, 0);
  char sink[65536];
  while (recv(a, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  platform::SleepMs(300);
  while (recv(a, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  ASSERT_EQ(write(a, "Q", 1), 1);
  std::string got = ReadData(a, 2000, closed);
  EXPECT_NE(got.find('Q'), std::string::npos);
}

// More than the board's RAM holds for an image, sent as fast as the pty takes it: the
// board's 9600 baud line carries it in about 17 s, the firmware keeps its 16 128 bytes
// and boardsim says how many more came.
TEST_F(BoardListener, ADownloadLargerThanTheBoardIsCutAtItsMemoryAndSaid) {
  const std::string device = Start("stream --gap 1000 --log board.log --image got.bin");
  ASSERT_FALSE(device.empty());
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::string data;
  for (int i = 0; i < 16128 + 500; ++i) data.push_back(char((i * 31 + (i >> 8)) & 0xFF));
  for (size_t at = 0; at < data.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, data.size() - at);
    ASSERT_EQ(write(fd, data.data() + at, n), ssize_t(n));
  }
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir / "board.out").find("image ") != std::string::npos; },
                      60000))
      << ReadFile(dir / "board.err") << ReadFile(dir / "board.out");
  close(fd);
  const std::string out = ReadFile(dir / "board.out");
  EXPECT_NE(out.find("image 16128 bytes at 0000h, start 0000h; 500 more bytes not stored: the "
                     "board keeps 16128"),
            std::string::npos) << out;
  const std::string got = ReadFile(dir / "got.bin");
  size_t same = 0;
  while (same < got.size() && same < data.size() && got[same] == data[same]) ++same;
  EXPECT_TRUE(got == data.substr(0, 16128))
      << got.size() << " bytes, the same as sent up to " << same << "\n" << out;
  EXPECT_NE(Log().find("note download ends: 16628 bytes"), std::string::npos) << Log();
}

// A board fed without end fills no disk: past --log-max the log is begun again, the
// lines before kept in FILE.1, neither above the bound.
TEST_F(BoardListener, TheLogIsBegunAgainPastItsBoundAndThePartBeforeKept) {
  const std::string device = Start("echo --log board.log --log-max 1");
  ASSERT_FALSE(device.empty());
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // 400 KB in and back: each byte is " XX" on an in line and on an out line, 2.4 MB.
  const std::string chunk(4096, '\x5A');
  size_t back = 0;
  char sink[65536];
  for (int i = 0; i < 100; ++i) {
    size_t sent = 0;
    while (sent < chunk.size()) {
      ssize_t n = write(fd, chunk.data() + sent, chunk.size() - sent);
      if (n > 0) sent += size_t(n);
      ssize_t r = read(fd, sink, sizeof sink);
      if (r > 0) back += size_t(r);
      if (n <= 0 && r <= 0) platform::SleepMs(1);
    }
  }
  ASSERT_TRUE(WaitFor([&] {
    ssize_t r = read(fd, sink, sizeof sink);
    if (r > 0) back += size_t(r);
    return back >= 100u * chunk.size();
  })) << back;
  close(fd);
  EXPECT_TRUE(fs::exists(dir / "board.log.1"));
  EXPECT_LE(fs::file_size(dir / "board.log"), 1u << 20);
  EXPECT_LE(fs::file_size(dir / "board.log.1"), 1u << 20);
  EXPECT_NE(Log().find("log continued: the lines before are in"), std::string::npos);
}

TEST_F(BoardListener, AFramedDownloadOverTheNetworkIsCutAtTheBoardsMemoryToo) {
  const int port = Port(Start("stream --listen 0 --log board.log"));
  const int a = Client(port);
  ASSERT_GE(a, 0);
  auto control = [&](uint8_t v) {
    const char sb[] = {'\xFF', '\xFA', 44, 5, char(v), '\xFF', '\xF0'};
    ASSERT_EQ(write(a, sb, sizeof sb), ssize_t(sizeof sb));
  };
  control(8);   // DTR on
  control(11);  // RTS on: reset held
  control(12);  // RTS off with DTR on: the download begins
  // The firmware keeps 16 128 bytes; the line carries these in about 17 s, and the
  // closing reset acts only after the last of them (or fewer would be counted).
  const std::string chunk(16128 + 200, '\x5A');
  ASSERT_EQ(write(a, chunk.data(), chunk.size()), ssize_t(chunk.size()));
  control(11);  // RTS on: the download ends
  control(9);   // DTR off
  control(12);  // RTS off: the firmware boots and takes the image
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir / "board.out").find("image ") != std::string::npos; },
                      60000))
      << Log();
  EXPECT_NE(ReadFile(dir / "board.out")
                .find("image 16128 bytes at 0000h, start 0000h; 200 more bytes not stored: the "
                      "board keeps 16128"),
            std::string::npos) << ReadFile(dir / "board.out");
}

}  // namespace
