// quorbel when its device fails or comes late: uploads stop at once or on Esc, the
// failure is told once, the key loop sleeps while it waits for the device and takes it
// up again when it is back, and what the board sent before the key loop ran is shown.
#include "fixture.h"

#include "quorbel/dialogue.h"
#include "tuikit/windows.h"

namespace quorbel::testing {
namespace {

constexpr int64_t kPromptWaitUs = kPromptSilenceUs;

struct LinkFailure : QuorbelTest {
  void SetUp() override {
    QuorbelTest::SetUp();
    AttachBasicBoard(fake, board);
  }
  // The device vanishes (an adapter pulled out) after the board saw `lines` CRs.
  void VanishAfterLines(int lines) {
    auto echo = fake.onPcByte;
    fake.onPcByte = [this, echo, lines, crs = 0](platform::FakeUart& f, uint8_t b) mutable {
      echo(f, b);
      if (b == 13 && ++crs == lines) {
        f.vanishOnNextIo = true;
        f.present = false;
      }
    };
  }
  // Runs key loop passes for `us` of virtual time, or until the loop is idle with the
  // link up; returns the passes made.
  int RunFor(int64_t us) {
    const int64_t end = platform::NowUs() + us;
    int passes = 0;
    while (platform::NowUs() < end && passes < 100000) {
      ++passes;
      if (KeyLoopPass(*q)) continue;
      if (!LinkDown(q->link)) break;
      IdleWait(*q);
    }
    return passes;
  }
  static std::string OutputText() {
    std::string all;
    for (int r = 1; r <= 8; ++r) all += OutputRow(r) + "\n";
    return all;
  }
};

std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i * 10) + " PRINT " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(LinkFailure, UploadStopsAtOnceWhenTheDeviceVanishes) {
  Start();
  VanishAfterLines(2);
  const int64_t t0 = platform::NowUs();
  SendFileLines(*q, NumberedLines(600));
  EXPECT_LT(platform::NowUs() - t0, kPromptWaitUs) << "no line waited for a dead board";
  EXPECT_EQ(board.program, (std::vector<std::string>{"10 PRINT 1", "20 PRINT 2"}));
  EXPECT_EQ(LineAt(q->text, 0), "10 PRINT 1");
  EXPECT_EQ(LineAt(q->text, 1), "20 PRINT 2");
  const std::string out = OutputText();
  EXPECT_NE(out.find("Error!  COM2 (fake): the device vanished"), std::string::npos) << out;
  EXPECT_NE(out.find("waiting for it to come back"), std::string::npos) << out;
  EXPECT_NE(out.find("Upload stopped after 2 of 600 lines."), std::string::npos) << out;
  // Told once: the key loop has nothing more to say.
  RunFor(100000);
  EXPECT_EQ(OutputText(), out);
}

TEST_F(LinkFailure, EscStopsAnUploadBetweenLines) {
  board.answerUs = 1000000;  // every line waits a second for its prompt
  Start();
  const int64_t t0 = platform::NowUs();
  platform::ScriptKey(27, 0, t0 + 1500000);  // during line 2
  SendFileLines(*q, "10 A=1\r\n20 B=2\r\n30 C=3\r\n40 D=4\r\n");
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r20 B=2\r");
  EXPECT_EQ(q->text.lastLine, 2);
  EXPECT_EQ(LineAt(q->text, 1), "20 B=2");
  EXPECT_NE(OutputText().find("Upload stopped by Esc after 2 of 4 lines."), std::string::npos)
      << OutputText();
}

TEST_F(LinkFailure, OtherKeysDuringAnUploadWaitForTheKeyLoop) {
  Start();
  platform::ScriptKey('x');
  SendFileLines(*q, "10 A=1\r\n20 B=2\r\n");
  EXPECT_EQ(platform::FakePcBytes(fake), "10 A=1\r20 B=2\r");
  Run();
  EXPECT_EQ(LineAt(q->text, 2), "x");
}

TEST_F(LinkFailure, ListingFromAVanishingDeviceKeepsTheText) {
  Start();
  Type("10 X=1\r");
  Run();
  fake.onPcByte = [](platform::FakeUart& f, uint8_t b) {
    if (b == 13) {
      platform::FakeBoardSend(f, "LIST\r\n10 Y", 2000);
      f.vanishOnNextIo = true;
    }
  };
  FetchListing(*q);
  EXPECT_EQ(LineAt(q->text, 0), "10 X=1");
  EXPECT_NE(OutputText().find("the device vanished"), std::string::npos) << OutputText();
}

TEST_F(LinkFailure, FullScreenTerminalEndsOnADeadDeviceAndSaysWhy) {
  Start();
  fake.onPcByte = [](platform::FakeUart& f, uint8_t) { f.vanishOnNextIo = true; };
  platform::ScriptExtended(platform::scan::kF6);
  Type("ab");
  Run();  // 'a' goes out, then the device is gone: the terminal ends, 'b' is typed
  EXPECT_EQ(platform::FakePcBytes(fake), "a");
  EXPECT_EQ(tuikit::TopWindow(), kOutputWindow) << "the full-screen window is closed";
  EXPECT_NE(OutputText().find("the device vanished"), std::string::npos) << OutputText();
}

TEST_F(LinkFailure, KeyLoopSleepsWhileTheDeviceIsGoneAndTakesItUpAgain) {
  Start();
  fake.vanishOnNextIo = true;
  fake.present = false;
  // Ten seconds without the device: the loop wakes about twice a second to try again,
  // never in a tight loop.
  const int passes = RunFor(10000000);
  EXPECT_LT(passes, 60) << "the key loop spun while the device was gone";
  const std::string out = OutputText();
  EXPECT_NE(out.find("the device vanished"), std::string::npos) << out;
  EXPECT_EQ(out.find("connected again"), std::string::npos) << out;

  fake.timeline.clear();
  fake.present = true;
  RunFor(600000);
  EXPECT_NE(OutputText().find("COM2 (fake): connected again, 9600 8N1"), std::string::npos)
      << OutputText();
  // The line is set up again, and a line typed now reaches the board.
  std::string settings;
  for (const auto& e : fake.timeline)
    if (e.kind == platform::FakeEvent::kSettings) settings = e.text;
  EXPECT_EQ(settings, "9600 8N1");
  Type("10 Z=3\r");
  Run();
  EXPECT_EQ(board.program, (std::vector<std::string>{"10 Z=3"}));
}

TEST_F(LinkFailure, BoardOutputDuringTheStartScreenIsShownAfterwards) {
  // A counter that prints while the start screen stands (ten seconds, no key).
  for (int i = 0; i < 5; ++i)
    platform::FakeBoardSendAt(fake, 1000000 + i * 2000000, "count " + std::to_string(i) + "\r\n");
  Start({}, true);
  Run();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(OutputRow(i + 1), Padded("count " + std::to_string(i))) << OutputText();
}

}  // namespace
}  // namespace quorbel::testing
