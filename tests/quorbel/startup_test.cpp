#include "fixture.h"

#include "tuikit/windows.h"

namespace quorbel::testing {
namespace {

// The screen as it stood when the start screen began to wait.
std::vector<std::string> g_startRows;
std::vector<std::string> g_startAttrs;
void CaptureStartScreen() {
  if (!g_startRows.empty()) return;
  for (int y = 1; y <= 25; ++y) {
    g_startRows.push_back(platform::ScreenRowText(y));
    g_startAttrs.push_back(platform::ScreenRowAttrs(y));
  }
}

struct StartUp : QuorbelTest {
  void SetUp() override {
    QuorbelTest::SetUp();
    g_startRows.clear();
    g_startAttrs.clear();
    platform::SetTickHook(CaptureStartScreen);
  }
};

TEST_F(StartUp, StartScreenLinesAndWaitOfTenSeconds) {
  // A key only after the start screen: it stays its full time.
  platform::ScriptKey(27, 0, kStartScreenUs + 1000);
  platform::ScriptKey('y');
  Start({}, true);
  EXPECT_EQ(platform::NowUs(), kStartScreenUs);
  ASSERT_EQ(g_startRows.size(), 25u);
  const std::string stars = std::string(17, ' ') + std::string(44, '*');
  const std::string rows[] = {
      "", "", "", "", stars,
      std::string(17, ' ') + "***  QUORBEL   Editor for 8052-AH_BASIC  ***",
      std::string(17, ' ') + "***              PC-XT/AT                ***",
      stars, "",
      std::string(24, ' ') + "Start with QUORBEL 1 for COM 1",
      std::string(33, ' ') + "default: COM2   ",
      "",
      std::string(31, ' ') + "V. 1.1, May 1997",
      "", "",
  };
  for (int i = 0; i < 15; ++i) EXPECT_EQ(g_startRows[i], Padded(rows[i], 80)) << "row " << i + 1;
  for (int i = 0; i < 25; ++i) EXPECT_EQ(g_startAttrs[i], std::string(80, '\x1F')) << "row " << i + 1;

  // After it: the running screen.
  EXPECT_EQ(platform::ScreenRowText(25), Padded(kFunctionKeyLine, 80));
  EXPECT_EQ(platform::CellAttr(1, 25), 0x1F);
  EXPECT_EQ(platform::CellChar(1, 1), 0xC9);  // editor window frame
  EXPECT_EQ(platform::CellAttr(1, 1), 0x3E);
  EXPECT_EQ(platform::CellChar(80, 14), 0xBC);
  EXPECT_EQ(platform::CellAttr(2, 2), 0x1F);  // interior cleared white on blue
  EXPECT_EQ(platform::CellChar(1, 15), 0xC9);  // output window
  EXPECT_EQ(platform::CellAttr(1, 15), 0x0F);
  EXPECT_EQ(platform::CellAttr(2, 16), 0x07);
  EXPECT_EQ(platform::CellChar(80, 24), 0xBC);
  EXPECT_EQ(tuikit::CurrentWindow(), kEditorWindow);
  EXPECT_EQ(q->comPort, kCom2);
  EXPECT_EQ(q->irq, 3);
  EXPECT_TRUE(q->colour);

  // The line: 9600 8N1, DTR and RTS off.
  EXPECT_EQ(fake.settings.baud, 9600);
  EXPECT_EQ(platform::SettingsText(fake.settings), "9600 8N1");
  EXPECT_FALSE(fake.dtr);
  EXPECT_FALSE(fake.rts);
  EXPECT_EQ(q->link.line.port.mcr, 0x08);  // OUT2 only
  EXPECT_EQ(q->link.line.port.divisor, 12);
  EXPECT_EQ(q->link.line.port.lcr, 0x03);
  EXPECT_EQ(q->link.line.port.ier, 0x01);

  Run();
  EXPECT_TRUE(q->exitConfirmed);
}

TEST_F(StartUp, AKeyEndsTheStartScreenAndIsNotTyped) {
  platform::ScriptKey('x', 0, 3000000);
  platform::ScriptKey(27);
  platform::ScriptKey('y');
  Start({}, true);
  EXPECT_EQ(platform::NowUs(), 3000000);
  Run();
  EXPECT_EQ(LineAt(q->text, 0), "");
  EXPECT_EQ(q->text.curColumn, 1);
  EXPECT_EQ(platform::FakePcBytes(fake), "");
}

TEST_F(StartUp, ExtendedKeyOnTheStartScreenIsConsumedWhole) {
  platform::ScriptExtended(platform::scan::kF7, 1000);
  platform::ScriptKey(27);
  platform::ScriptKey('y');
  Start({}, true);
  Run();
  EXPECT_EQ(platform::FakePcBytes(fake), "");  // F7 would have sent RUN
  EXPECT_EQ(LineAt(q->text, 0), "");
}

TEST_F(StartUp, ParametersChoosePortAndColour) {
  struct Case { std::vector<std::string> args; uint16_t port; int irq; bool colour; };
  const Case cases[] = {
      {{}, kCom2, 3, true},
      {{"3", "m"}, kCom3, 4, false},
      {{"1"}, kCom1, 4, true},
      {{"4", "x", "M"}, kCom4, 3, false},
      {{"1", "2"}, kCom2, 3, true},   // the later one wins
      {{"12", "mono"}, kCom2, 3, true},  // compared whole
  };
  for (const Case& c : cases) {
    InitQuorbelState(*q);
    platform::InitScreen();
    platform::InitConsole();
    platform::ScriptKey(' ');
    QuorbelOptions options;
    options.args = c.args;
    options.fake = &fake;
    StartQuorbel(*q, options);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(q->comPort, c.port) << args;
    EXPECT_EQ(q->irq, c.irq) << args;
    EXPECT_EQ(q->colour, c.colour) << args;
    // Without colour the editor window has the default frame and plain interior.
    EXPECT_EQ(platform::CellAttr(1, 1), c.colour ? 0x3E : 0x0F) << args;
    EXPECT_EQ(platform::CellAttr(2, 2), c.colour ? 0x1F : 0x07) << args;
    EndQuorbel(*q);
  }
}

TEST_F(StartUp, MissingPortIsReportedOnTheStartScreenAndTheProgramRunsOn) {
  fake.present = false;
  platform::ScriptKey(' ', 0, 100000);  // ends the start screen
  platform::ScriptKey(27);
  platform::ScriptKey('y');
  Start({"2"}, true);
  ASSERT_EQ(g_startRows.size(), 25u);
  EXPECT_EQ(g_startRows[14], Padded("Error!  COM2 not available.", 80));
  // In the key loop the output window says why the line is not usable.
  EXPECT_EQ(OutputRow(1).substr(0, 18), "Error!  COM2: no s");
  Run();
  EXPECT_TRUE(q->exitConfirmed);
}

TEST_F(StartUp, EndRestoresAPlainScreen) {
  platform::ScriptKey(27);
  platform::ScriptKey('y');
  Start();
  Run();
  EndQuorbel(*q);
  started = false;
  EXPECT_EQ(tuikit::TopWindow(), 0);
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(platform::ScreenRowText(y), std::string(80, ' ')) << "row " << y;
    EXPECT_EQ(platform::ScreenRowAttrs(y), std::string(80, '\x07')) << "row " << y;
  }
  EXPECT_EQ(fake.timeline.back().kind, platform::FakeEvent::kClose);
}

TEST(HelpFile, FoundInTheCurrentDirectoryOrBesideTheProgram) {
  EXPECT_EQ(HelpFilePath("/x/QUORBEL.HLP"), "/x/QUORBEL.HLP");
  const std::string beside = platform::JoinPath(platform::ProgramDir(), "NO-SUCH.HLP");
  EXPECT_EQ(HelpFilePath("NO-SUCH.HLP"), beside);
}

}  // namespace
}  // namespace quorbel::testing
