// The command line and the start file it names.
#include <gtest/gtest.h>

#include "shell/settings.h"
#include "shelltest.h"

namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  uint16_t comPort;
  int startPage;
  bool softText;
};

TEST(CommandLine, TableOfParameters) {
  const CommandLineCase cases[] = {
      {{}, shell::kCom2, 0, true},
      {{"1", "P3", "PROG"}, shell::kCom1, 3, true},
      {{"P8"}, shell::kCom2, 0, true},
      {{"PP3"}, shell::kCom2, 0, true},
      {{"p5"}, shell::kCom2, 5, true},
      {{"2", "PROG", "P1"}, shell::kCom2, 1, true},
      {{"3"}, shell::kCom3, 0, true},
      {{"4", "s"}, shell::kCom4, 0, false},
      {{"S", "1", "4"}, shell::kCom4, 0, false},
      {{"P07"}, shell::kCom2, 0, true},
      {{"12"}, shell::kCom2, 0, true},
  };
  for (const CommandLineCase& c : cases) {
    shell::Settings s;
    shell::ParseCommandLine(s, c.args);
    std::string name;
    for (auto& a : c.args) name += a + " ";
    EXPECT_EQ(s.comPort, c.comPort) << name;
    EXPECT_EQ(s.startPage, c.startPage) << name;
    EXPECT_EQ(s.softText, c.softText) << name;
  }
}

TEST(CommandLine, PortsAreReportedInOrderForTheProbe) {
  shell::Settings s;
  auto r = shell::ParseCommandLine(s, {"3", "x", "1"});
  EXPECT_EQ(r.portsSelected, (std::vector<int>{3, 1}));
  EXPECT_EQ(s.comPort, shell::kCom1);
}

// A lone parameter that is no setting would be a start file, which takes two: it is
// handed back so the start-up can say so.
TEST(CommandLine, ALoneParameterThatIsNoSettingIsNamed) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ECHO.VLK"}, "ECHO.VLK"}, {{"P8"}, "P8"},  {{"x"}, "x"},  {{"2"}, ""},
      {{"s"}, ""},                {{"p3"}, ""},    {{}, ""},      {{"2", "ECHO.VLK"}, ""},
      {{"ECHO.VLK", "2"}, ""},
  };
  for (const auto& [args, lone] : cases) {
    shell::Settings s;
    std::string name;
    for (auto& a : args) name += a + " ";
    EXPECT_EQ(shell::ParseCommandLine(s, args).loneName, lone) << name;
  }
}

TEST(LoaderParams, SplitAtBlanksWithoutShellParsing) {
  EXPECT_EQ(shell::SplitLoaderParams("  -p /dev/x  'a b'  $HOME "),
            (std::vector<std::string>{"-p", "/dev/x", "'a", "b'", "$HOME"}));
  EXPECT_TRUE(shell::SplitLoaderParams("   ").empty());
}

class StartFileTest : public shelltest::ShellTest {};

TEST_F(StartFileTest, NoParametersGiveTheDefaults) {
  StartShell({});
  shell::ShellState& s = shell::Shell();
  EXPECT_EQ(s.settings.comPort, shell::kCom2);
  EXPECT_EQ(s.settings.startPage, 0);
  EXPECT_EQ(s.desktopAttr, 0x17);
  EXPECT_EQ(s.sourceName, "NEW.VLK");
  EXPECT_FALSE(s.useNamedSource);
  EXPECT_FALSE(s.openAtOnce);
  EXPECT_EQ(s.mainState, shell::kStateFile);
  EXPECT_EQ(s.compiler.image.length, 2);
  EXPECT_EQ(s.compiler.imageEnd, 0);
}

TEST_F(StartFileTest, LastOfTwoOrMoreParametersIsTheStartFile) {
  shelltest::WriteFile("PROG.VLK", "ACC 5\r\n");
  StartShell({"1", "P3", "PROG"});
  shell::ShellState& s = shell::Shell();
  EXPECT_EQ(s.settings.comPort, shell::kCom1);
  EXPECT_EQ(s.settings.startPage, 3);
  EXPECT_EQ(s.sourceName, "PROG.VLK");
  EXPECT_TRUE(s.useNamedSource);
  // The editor opens at once.
  EXPECT_TRUE(s.openAtOnce);
  EXPECT_EQ(s.mainState, shell::kStateEdit);
  EXPECT_EQ(editor::TextLines(s.text), (std::vector<std::string>{"ACC 5", ""}));
}

TEST_F(StartFileTest, StartFileNamedByTheLastParameterEvenWhenItLooksLikeAnOption) {
  StartShell({"2", "PROG", "P1"});
  shell::ShellState& s = shell::Shell();
  EXPECT_EQ(s.sourceName, "P1.VLK");
  EXPECT_EQ(s.settings.startPage, 1);
  EXPECT_FALSE(s.useNamedSource);  // no such file: empty text under that name
  EXPECT_EQ(s.mainState, shell::kStateFile);
}

TEST_F(StartFileTest, SingleParameterIsNoStartFileAndSoftTextOff) {
  shelltest::WriteFile("S.VLK", "NOP\r\n");
  StartShell({"S"});
  EXPECT_EQ(shell::Shell().sourceName, "NEW.VLK");
  EXPECT_EQ(shell::Shell().desktopAttr, 0x1F);
}

TEST_F(StartFileTest, ALoneFileNameOpensNothingAndTheBottomRowNamesTheRightCall) {
  shelltest::WriteFile("ECHO.VLK", "NOP\r\n");
  StartShell({"ECHO.VLK"});
  EXPECT_EQ(shell::Shell().sourceName, "NEW.VLK");
  EXPECT_EQ(shell::Shell().mainState, shell::kStateFile);
  const std::string rows = Row(24) + Row(25);
  EXPECT_NE(rows.find("ECHO.VLK nicht ge\x94" "ffnet: eine Startdatei erst ab zwei Parametern,"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("velko 2 ECHO.VLK"), std::string::npos) << rows;
  // A setting alone says nothing.
  StartShell({"s"});
  EXPECT_EQ(Row(25).find_first_not_of(' '), std::string::npos) << Row(25);
}

TEST_F(StartFileTest, BannerAndBarOnTheScreen) {
  shell::Shell().bannerDelay = 2000;
  platform::UseVirtualClock(0);
  shell::StartUp(shell::Shell(), {});
  // The banner waited about four seconds before the screen was cleared for the bar.
  EXPECT_GE(platform::NowUs(), 4000000);
  EXPECT_EQ(platform::CellAttr(1, 1), 0x3E);  // frame of the bar
  EXPECT_EQ(platform::CellAttr(40, 10), 0x17);  // desktop
}

// The banner as the screen shows it during its pause: three lines from column 25 on the
// desktop colour, which "s" makes brighter; nothing else on the screen.
TEST_F(StartFileTest, BannerTextsPositionsAndDesktopColour) {
  struct Case {
    std::vector<std::string> args;
    uint8_t desktop;
  };
  const Case cases[] = {{{}, 0x17}, {{"s"}, 0x1F}, {{"P2", "S"}, 0x1F}};
  for (const Case& c : cases) {
    tuikit::CloseAllWindows();
    static std::string banner;
    banner.clear();
    shell::Shell().bannerDelay = 2000;
    // The first tick of the banner pause sees the banner.
    platform::SetTickHook(+[] {
      if (banner.empty()) banner = shelltest::ScreenNow();
    });
    shell::StartUp(shell::Shell(), c.args);
    platform::SetTickHook(nullptr);
    ASSERT_FALSE(banner.empty());
    for (int y = 1; y <= 25; ++y) {
      std::string want(80, ' ');
      if (y == 6) want.replace(24, 28, "     Der Makrocompiler VELKO");
      if (y == 8) want.replace(24, 21, "          Version 1.1");
      if (y == 10) want.replace(24, 20, "           M\x84rz 1997");
      EXPECT_EQ(shelltest::RowOf(banner, y), want) << "row " << y;
    }
    EXPECT_EQ(platform::CellAttr(40, 10), c.desktop);  // the screen cleared for the bar
    EXPECT_EQ(shell::Shell().desktopAttr, c.desktop);
  }
}

}  // namespace

namespace {

class ColourSetTest : public shelltest::ShellTest {};

TEST_F(ColourSetTest, ColourAndMonochromeSets) {
  StartShell();
  EXPECT_EQ(shell::Shell().shellStyle.textAttr, 0x30);
  EXPECT_EQ(shell::Shell().shellStyle.frameAttr, 0x3E);
  EXPECT_EQ(shell::Shell().shellColours.normal, 0x17);
  EXPECT_EQ(shell::Shell().shellColours.selected, 0x70);
  EXPECT_EQ(shell::Shell().shellColours.hotkey, 1);
  tuikit::CloseAllWindows();
  platform::SetScreenMonochrome(true);
  StartShell();
  platform::SetScreenMonochrome(false);
  EXPECT_EQ(shell::Shell().shellStyle.textAttr, 0x07);
  EXPECT_EQ(shell::Shell().shellStyle.frameAttr, 0x3E);
  EXPECT_EQ(shell::Shell().shellColours.normal, 0x07);
  EXPECT_EQ(shell::Shell().shellColours.hotkey, 0);
}

TEST_F(ColourSetTest, ShutDownClosesTheBarAndClearsTheScreenInGrey) {
  StartShell();
  shell::ShutDown(shell::Shell());
  EXPECT_EQ(tuikit::TopWindow(), 0);
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(platform::CellAttr(40, 12), 0x07);
}

}  // namespace
