// The download methods on the fake UART: exact byte sequences, modem-line framing and
// the waits between them on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "shell/download.h"
#include "shell/hexeditor.h"
#include "shelltest.h"

namespace {

// The time line as compact tokens: "+40" = 40 ms passed, "M3" = modem control 3
// (bit 0 DTR, bit 1 RTS), "60" = the PC sent 60h, "L8N2" = a line format.
std::string Tokens(const platform::FakeUart& f, bool withSettings = false) {
  std::string out;
  int64_t last = -1;
  for (const platform::FakeEvent& e : f.timeline) {
    if (e.kind == platform::FakeEvent::kOpen || e.kind == platform::FakeEvent::kClose ||
        e.kind == platform::FakeEvent::kBoardByte)
      continue;
    if (e.kind == platform::FakeEvent::kSettings && !withSettings) continue;
    if (last >= 0 && e.timeUs != last) {
      char buf[32];
      int64_t d = e.timeUs - last;
      if (d % 1000 == 0)
        std::snprintf(buf, sizeof buf, "+%lld ", static_cast<long long>(d / 1000));
      else
        std::snprintf(buf, sizeof buf, "+%.3f ", d / 1000.0);
      out += buf;
    }
    last = e.timeUs;
    char buf[40];
    switch (e.kind) {
      case platform::FakeEvent::kModem:
        std::snprintf(buf, sizeof buf, "M%d ", (e.dtr ? 1 : 0) | (e.rts ? 2 : 0));
        break;
      case platform::FakeEvent::kPcByte: std::snprintf(buf, sizeof buf, "%02X ", e.byte); break;
      default: std::snprintf(buf, sizeof buf, "L%s ", e.text.c_str()); break;
    }
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The loader on the board for methods 2 to 4: after 60 00 00 one reply, then one reply
// after each 01h + byte pair.
struct Loader {
  int header = 3;
  int pairState = 0;  // 1: 01h seen, value next
  int replies = 0;
  std::string image;
  void Attach(platform::FakeUart& f) {
    f.onPcByte = [this](platform::FakeUart& u, uint8_t b) {
      if (header < 0) return;  // after the end sequence began nothing is answered
      if (header > 0) {
        if (--header == 0) Reply(u);
        return;
      }
      if (pairState == 1) {
        image.push_back(static_cast<char>(b));
        pairState = 0;
        Reply(u);
      } else if (b == 0x01) {
        pairState = 1;
      } else {
        header = -1;  // end sequence: nothing is answered any more
      }
    };
  }
  void Reply(platform::FakeUart& u) {
    if (header < 0) return;
    ++replies;
    platform::FakeBoardSend(u, std::string(1, '\xAA'), 1000);
  }
};

class DownloadTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shell::Shell().sourceName = "PROG.VLK";
    platform::SerialInit(shell::Port().line.port);
    shell::UseFakePort(shell::Port(), fake);
    fake.timeline.clear();
  }
  compiler::CompilerState& C() { return shell::Shell().compiler; }
  // A compiled image of `length` bytes: zeros below the start address, then 1, 2, 3 ...
  void MakeImage(int length) {
    C().image.length = length;
    for (int o = 0; o < length; ++o) {
      uint8_t v = o < 51 ? 0 : static_cast<uint8_t>(o - 50);
      C().image.bytes[o] = v;
      C().image.hexText[o] = shell::FormatHexByte(v);
    }
    C().imageEnd = length - 1;
  }
  void Method(int m) { shell::Shell().settings.downloadMethod = static_cast<int16_t>(m); }
};

TEST_F(DownloadTest, StreamLoadSendsUpToImageEndFramedByTheModemLines) {
  C().image.bytes[0] = 0x12;
  C().image.bytes[1] = 0x34;
  C().image.bytes[2] = 0x56;
  C().image.bytes[3] = 0x78;
  C().imageEnd = 3;
  std::string shown;
  fake.onModemLines = [&](platform::FakeUart&, bool dtr, bool rts) {
    if (dtr && rts && FakePcBytes(fake).size() == 4) shown = Text(2, 5, 12);
  };
  shell::Download(shell::Shell());
  // InitUart, 100 ms, both lines on 200 ms, DTR only 400 ms, then a byte every 40 ms,
  // both on 200 ms, RTS only 200 ms, both off.
  EXPECT_EQ(Tokens(fake),
            "M0 +100 M3 +200 M1 +400 12 +40 34 +40 56 +40 78 +40 M3 +200 M2 +200 M0")
      << FakeTimelineText(fake);
  EXPECT_EQ(shown, "12 34 56 78 ");
  // 500 ms after the last line change the window is closed.
  EXPECT_EQ(platform::NowUs() - fake.timeline.back().timeUs, 1000000);
}

TEST_F(DownloadTest, StreamLoadStartsWithTheNormalLineFormat) {
  C().imageEnd = 3;
  shell::SetLineControl(shell::Port(), shell::kLineMark);  // left by the terminal
  fake.timeline.clear();
  shell::Download(shell::Shell());
  EXPECT_EQ(fake.settings.parity, 'N');
  EXPECT_EQ(fake.settings.stopBits, 2);
  EXPECT_EQ(fake.settings.baud, 9600);
}

TEST_F(DownloadTest, StreamLoadWithImageEnd2SendsNothingAndLeavesTheLines) {
  C().imageEnd = 2;
  WatchScreens();
  shell::Download(shell::Shell());
  EXPECT_EQ(Tokens(fake, true), "");
  // It says so, where the program ends and what makes it longer, for 1.5 s; then the
  // closing pause.
  const std::string seen = shelltest::SeenWith("Nichts gesendet");
  EXPECT_NE(seen.find("Nichts gesendet: das Programm endet bei 0002h,"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("Methode 1 sendet erst ab 4 Bytes."), std::string::npos) << seen;
  EXPECT_NE(seen.find("Hexedit Edit mit Esc auf dem letzten Byte"), std::string::npos) << seen;
  EXPECT_EQ(platform::NowUs(), 1500000 + 1000000);
}

TEST_F(DownloadTest, StreamLoadClearsNoAnswer) {
  C().imageEnd = 0;
  C().errorCode = compiler::kErrNoAnswer;
  shell::Download(shell::Shell());
  EXPECT_EQ(C().errorCode, 0);
  C().errorCode = 7;
  shell::Download(shell::Shell());
  EXPECT_EQ(C().errorCode, 7);
}

TEST_F(DownloadTest, MonitorLoadMethod2WithLength53) {
  MakeImage(53);
  Method(2);
  Loader board;
  board.Attach(fake);
  shell::Download(shell::Shell());
  std::string want = "60 00 00";
  for (int o = 0; o < 53; ++o) want += " 01 " + shell::FormatHexByte(C().image.bytes[o]);
  want += " 00 62 34 00 02 62 34 01 00 62 34 02 00 61 74 00";
  EXPECT_EQ(Hex(FakePcBytes(fake)), want);
  EXPECT_EQ(board.image.size(), 53u);
  EXPECT_EQ(board.image.substr(51), "\x01\x02");
  EXPECT_EQ(board.replies, 54);
  EXPECT_EQ(C().errorCode, 0);
  // Reset pulse first: RTS for 100 ms, then 400 ms before the first byte (4 ms pause).
  std::string t = Tokens(fake);
  EXPECT_EQ(t.substr(0, 26), "M2 +100 M0 +404 60 00 00 +");
  // The end sequence: 00, 4 ms, the three pokes and the start command without pauses.
  const std::string end = "00 +4 62 34 00 02 62 34 01 00 62 34 02 00 61 74 00";
  EXPECT_EQ(t.substr(t.size() - end.size()), end) << t;
}

TEST_F(DownloadTest, MonitorLoadMethod3PokesAt7800) {
  MakeImage(52);
  Method(3);
  Loader board;
  board.Attach(fake);
  shell::Download(shell::Shell());
  std::string bytes = Hex(FakePcBytes(fake));
  EXPECT_EQ(bytes.substr(bytes.size() - 47), "00 62 78 00 02 62 78 01 00 62 78 02 00 61 78 00");
}

TEST_F(DownloadTest, MonitorLoadWithoutABoard) {
  MakeImage(53);
  Method(2);
  std::string shown;
  fake.onPcByte = [&](platform::FakeUart&, uint8_t b) {
    if (b == 0x62 && shown.empty()) shown = Row(5);
  };
  shell::Download(shell::Shell());
  EXPECT_EQ(Hex(FakePcBytes(fake)),
            "60 00 00 01 00 00 62 34 00 02 62 34 01 00 62 34 02 00 61 74 00");
  EXPECT_NE(shown.find("System antwortet nicht."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("System antwortet nicht.", shown.find("nicht.") + 1), std::string::npos);
  EXPECT_EQ(C().errorCode, 0);
}

TEST_F(DownloadTest, MonitorLoadMethod4StartsWithTheZeroBurst) {
  MakeImage(52);
  Method(4);
  Loader board;
  board.header = 13;  // ten zeros, then 60 00 00
  board.Attach(fake);
  shell::Download(shell::Shell());
  std::string t = Tokens(fake);
  // Ten zeros 4 ms apart; the burst's last pause and the 4 ms before the header.
  const std::string start =
      "M2 +100 M0 +400 00 +4 00 +4 00 +4 00 +4 00 +4 00 +4 00 +4 00 +4 00 +4 00 +8 60 00 00 ";
  EXPECT_EQ(t.substr(0, start.size()), start) << t;
  // Each pair is paced by 4 ms pauses; no pokes; the end sequence with its own pauses.
  EXPECT_NE(t.find("01 +4 01 +4"), std::string::npos) << t;
  const std::string end = "+4 00 +40 00 +40 61 +10 80 +10 00";
  EXPECT_EQ(t.substr(t.size() - end.size()), end) << t;
  EXPECT_EQ(t.find("62"), std::string::npos);
}

TEST_F(DownloadTest, MonitorLoadWithNothingCompiledOnlyPulsesReset) {
  MakeImage(51);  // length not above the start address
  Method(2);
  WatchScreens();
  shell::Download(shell::Shell());
  EXPECT_EQ(Tokens(fake), "M2 +100 M0");
  const std::string seen = shelltest::SeenWith("Nichts gesendet");
  EXPECT_NE(seen.find("Nichts gesendet: kein Code ab der Startadresse 51."), std::string::npos)
      << seen;
  EXPECT_EQ(platform::NowUs(), 100000 + 400000 + 1500000 + 1000000);
}

// Every download that sent its bytes ends with their number in the window, below the
// hex bytes it showed, for at least 1 s before the window closes.
namespace counted {
int64_t firstUs = -1, lastUs = -1;
std::string screen;
void Watch() {
  const std::string now = shelltest::ScreenNow();
  if (now.find("54 Bytes gesendet.") == std::string::npos) return;
  if (firstUs < 0) {
    firstUs = platform::NowUs();
    screen = now;
  }
  lastUs = platform::NowUs();
}
}  // namespace counted

TEST_F(DownloadTest, ADownloadEndsWithTheNumberOfBytesSent) {
  for (int method : {1, 2, 3, 4}) {
    SCOPED_TRACE(method);
    MakeImage(54);
    Method(method);
    Loader loader;
    if (method == 4) loader.header = 13;  // ten zeros, then 60 00 00
    loader.Attach(fake);
    counted::firstUs = counted::lastUs = -1;
    platform::SetTickHook(counted::Watch);
    shell::Download(shell::Shell());
    platform::SetTickHook(nullptr);
    ASSERT_GE(counted::firstUs, 0) << "no count shown";
    // The last of the 54 bytes' hex (method 1 the image from offset 0, methods 2-4
    // the hex text) is 03, on a row above the count.
    const size_t bytesAt = counted::screen.rfind("02 03 ");
    ASSERT_NE(bytesAt, std::string::npos) << counted::screen;
    EXPECT_LT(counted::screen.find('\n', bytesAt), counted::screen.find("54 Bytes gesendet."));
    // Seen by the keyboard's ticks (about 55 ms apart) from its first to its last.
    EXPECT_GE(counted::lastUs - counted::firstUs, 1000000 - 2 * 55000) << counted::screen;
    EXPECT_EQ(tuikit::TopWindow(), 0);
    fake.onPcByte = nullptr;
    fake.timeline.clear();
  }
}

TEST_F(DownloadTest, MethodOutsideOneToFiveDoesNothing) {
  MakeImage(60);
  Method(6);
  shell::Download(shell::Shell());
  EXPECT_EQ(Tokens(fake, true), "");
  EXPECT_EQ(tuikit::TopWindow(), 0);
}

TEST_F(DownloadTest, ExternalLoadWithoutALoaderWritesWorkBinAndShowsAnError) {
  MakeImage(54);
  Method(5);
  shell::Shell().settings.loaderPath = "";
  shell::Download(shell::Shell());
  EXPECT_EQ(shelltest::ReadFile("WORK.BIN").size(), 54u);
  EXPECT_EQ(shelltest::ReadFile("WORK.BIN").substr(51), "\x01\x02\x03");
}

struct ExternalCase {
  const char* program;
  const char* params;
  const char* shown;  // first row of the window
  const char* words;  // the row below it: how the program ended, or why it did not start
};

TEST_F(DownloadTest, ExternalLoadShowsTheProgramsResult) {
  // A loader that a signal ends.
  shelltest::WriteFile("killed.sh", "#!/bin/sh\nkill -TERM $$\n");
  std::filesystem::permissions("killed.sh", std::filesystem::perms::owner_all);
  const ExternalCase cases[] = {
      {"", "", "2", "VELKO_LOADER ist nicht gesetzt"},
      {"true", "", "0", "true: beendet mit Status 0."},
      {"false", "", "1", "false: beendet mit Exit-Status 1."},
      // The parameters reach the program as they are: no shell splits "x;false".
      {"test", "x;false", "0", "test: beendet mit Status 0."},
      {"test", "a = b", "1", "test: beendet mit Exit-Status 1."},
      {"./killed.sh", "", "143", "./killed.sh: durch Signal 15 beendet."},
      {"/nonexistent/loader", "", "2", "/nonexistent/loader"},
  };
  for (const ExternalCase& c : cases) {
    MakeImage(52);
    Method(5);
    shell::Shell().settings.loaderPath = c.program;
    shell::Shell().settings.loaderParams = c.params;
    static std::string shown, words, file;
    shown.clear();
    // The closing pause of 4 s runs the keyboard tick: the last tick sees the result.
    platform::SetTickHook(+[] {
      shown = platform::ScreenText(2, 5, 20);
      words = platform::ScreenText(2, 6, 60);
      file = platform::ScreenText(2, 7, 30);
    });
    shell::Download(shell::Shell());
    platform::SetTickHook(nullptr);
    std::string first = shown.substr(0, shown.find(' '));
    EXPECT_EQ(first, c.shown) << c.program << " " << c.params << ": " << shown;
    EXPECT_EQ(words.rfind(c.words, 0), 0u) << c.program << ": " << words;
    EXPECT_EQ(file.rfind("WORK.BIN: 52 Bytes", 0), 0u) << c.program << ": " << file;
  }
}

TEST_F(DownloadTest, ExternalLoadNamesTheMissingProgram) {
  MakeImage(52);
  Method(5);
  shell::Shell().settings.loaderPath = "/nonexistent/loader";
  static std::string second;
  second.clear();
  platform::SetTickHook(+[] { second = platform::ScreenText(2, 6, 60); });
  shell::Download(shell::Shell());
  platform::SetTickHook(nullptr);
  EXPECT_NE(second.find("/nonexistent/loader"), std::string::npos) << second;
}

TEST(LoaderEnvironment, ComesFromTheTwoVariables) {
  setenv("VELKO_LOADER", "/usr/bin/loader", 1);
  setenv("VELKO_LOADER_ARGS", "-p 3", 1);
  shell::Settings s;
  shell::ReadLoaderEnvironment(s);
  EXPECT_EQ(s.loaderPath, "/usr/bin/loader");
  EXPECT_EQ(s.loaderParams, "-p 3");
  unsetenv("VELKO_LOADER");
  unsetenv("VELKO_LOADER_ARGS");
  shell::ReadLoaderEnvironment(s);
  EXPECT_EQ(s.loaderPath, "");
}

}  // namespace

// The device vanishes during a download: only the bytes it took are listed, the rest
// of the exchange (framing, end sequence) is not sent into the void, and the window
// says why, with how far the download got.
namespace failing {
std::string* g_seen = nullptr;
// Each new content of the window, its rows joined (a long message wraps at the edge).
void Watch() {
  std::string all;
  for (int y = 5; y <= 23; ++y) all += platform::ScreenText(2, y, 78);
  all = all.substr(0, all.find_last_not_of(' ') + 1);
  if (!all.empty() && g_seen->find(all) == std::string::npos) *g_seen += all + "\n";
}
}  // namespace failing

TEST_F(DownloadTest, AVanishingDeviceStopsEachMethodAndSaysHowFarItGot) {
  struct Case { int method; int vanishAfter; const char* sent; const char* stopped; };
  const Case cases[] = {
      {1, 2, "01 02", "download stopped after 2 of 54 bytes"},
      {2, 7, "60 00 00 01 00 01 00", "download stopped after 2 of 53 bytes"},
      {2, 3, "60 00 00", "download stopped after 0 of 53 bytes"},
      // Gone in the end sequence, after every pair went: told now, not at the next Run.
      {2, 3 + 2 * 53 + 1, nullptr, "download stopped after 53 of 53 bytes"},
  };
  for (const Case& c : cases) {
    FakeUartInit(fake);
    shell::UseFakePort(shell::Port(), fake);
    MakeImage(53);
    if (c.method == 1) {  // method 1 sends the bytes up to ImageEnd: make them visible
      for (int o = 0; o < 54; ++o) C().image.bytes[o] = static_cast<uint8_t>(o + 1);
      C().imageEnd = 53;
    }
    Method(c.method);
    Loader loader;
    loader.Attach(fake);
    auto answer = fake.onPcByte;
    int count = 0;
    fake.onPcByte = [&](platform::FakeUart& u, uint8_t b) {
      answer(u, b);
      if (++count == c.vanishAfter) u.vanishOnNextIo = true;
    };
    std::string seen;
    failing::g_seen = &seen;
    platform::SetTickHook(failing::Watch);
    shell::Download(shell::Shell());
    platform::SetTickHook(nullptr);
    EXPECT_EQ(FakePcBytes(fake).size(), size_t(c.vanishAfter)) << "method " << c.method;
    if (c.sent) {
      EXPECT_EQ(Hex(FakePcBytes(fake)), c.sent) << "method " << c.method;
    }
    EXPECT_NE(seen.find("COM2 (fake): the device vanished"), std::string::npos) << seen;
    EXPECT_NE(seen.find(c.stopped), std::string::npos) << "method " << c.method << "\n" << seen;
    EXPECT_EQ(seen.find("System antwortet nicht."), std::string::npos) << seen;
    if (c.method == 1) {
      EXPECT_EQ(seen.find("01 02 03"), std::string::npos) << seen;
    }
    EXPECT_EQ(C().errorCode, 0);
  }
}
