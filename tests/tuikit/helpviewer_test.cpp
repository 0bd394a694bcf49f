#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.h"
#include "tuikit/helpviewer.h"

using namespace tuikit;
using tktest::Attr;
using tktest::Ch;
using tktest::Text;
using tktest::ToolkitTest;
namespace fs = std::filesystem;

namespace {

// A help file with: a topic with sub-topics, one without, a ten-character sub-topic name,
// a sub-topic whose topic is missing, and a topic with eleven sub-topic lines.
const char* kHelpFile =
    "#Anfang\r\n"
    "10 5 50 15 ignored rest\r\n"
    "Willkommen\r\n"
    "zweite Zeile#rest of this line is ignored\r\n"
    "Editor\r\n"
    "Fehlt\r\n"
    "Langername\r\n"
    "helpend\r\n"
    "#Editor\r\n"
    "30 8 70 12\r\n"
    "Editor-Hilfe#\r\n"
    "helpend\r\n"
    "#Langernam\r\n"
    "1 1 20 4\r\n"
    "Lang#\r\n"
    "helpend\r\n"
    "#Viele\r\n"
    "1 1 60 20\r\n"
    "x#\r\n"
    "S1\r\nS2\r\nS3\r\nS4\r\nS5\r\nS6\r\nS7\r\nS8\r\nS9\r\nS10\r\nS11\r\n"
    "helpend\r\n"
    "#Kaputt\r\n"
    "1 2 drei 4\r\n"
    "text#\r\n"
    "helpend\r\n";

}  // namespace

class HelpViewerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    InitHelp();
    path_ = (fs::temp_directory_path() /
             ("tkhelp" + std::to_string(std::random_device{}() % 1000000) + ".hlp"))
                .string();
    Write(kHelpFile);
    BindHelpFile(path_);
  }
  void TearDown() override {
    fs::remove(path_);
    ToolkitTest::TearDown();
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string path_;
};

TEST_F(HelpViewerTest, TopicWithoutSubTopicsStaysUntilEsc) {
  tktest::FillPattern();
  std::string before = tktest::Snapshot();
  struct Probe {
    static void Check() {
      EXPECT_EQ(TopWindow(), 1);  // no menu window
      EXPECT_EQ(Ch(30, 8), 0xC9);
      EXPECT_EQ(Ch(70, 12), 0xBC);
      EXPECT_EQ(Text(31, 9, 12), "Editor-Hilfe");
    }
  };
  platform::ScriptText("x\r");  // other keys do not end it
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_TRUE(ShowHelp("#Editor"));
  EXPECT_EQ(tktest::Snapshot(), before);
  EXPECT_EQ(TopWindow(), 0);
}

TEST_F(HelpViewerTest, TextAndSubTopicMenu) {
  struct Probe {
    static void Check() {
      // Help window 10,5 .. 50,15; the text up to "#", the rest of that line dropped.
      EXPECT_EQ(Text(11, 6, 10), "Willkommen");
      EXPECT_EQ(Text(11, 7, 13), "zweite Zeile ");
      // Menu window: (50-13, 15-3-2) .. (49, 14) = 37,10 .. 49,14, plain frame.
      EXPECT_EQ(TopWindow(), 2);
      EXPECT_EQ(Ch(37, 10), 0xC9);
      EXPECT_EQ(Text(38, 10, 11), std::string(11, '\xCD'));
      EXPECT_EQ(Ch(49, 14), 0xBC);
      EXPECT_EQ(Text(38, 11, 6), "Editor");
      EXPECT_EQ(Text(38, 12, 5), "Fehlt");
      EXPECT_EQ(Text(38, 13, 10), "Langername");
      EXPECT_EQ(Attr(38, 11), 0x70);  // item 1 highlighted: hotkey 0x78 ^ 8
      EXPECT_EQ(Attr(39, 11), 0x78);
      EXPECT_EQ(Attr(39, 12), 0x07);
    }
  };
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  tktest::FillPattern();
  std::string before = tktest::Snapshot();
  EXPECT_TRUE(ShowHelp("#Anfang"));
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(HelpViewerTest, ChoosingSubTopicsAndWalkingBack) {
  struct Probe {
    static void Check() {
      // The sub-topic "Editor" is open on top of the menu.
      EXPECT_EQ(TopWindow(), 3);
      EXPECT_EQ(Text(31, 9, 12), "Editor-Hilfe");
    }
  };
  platform::ScriptText("\r");  // choose Editor
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);  // leave Editor
  platform::ScriptText("\x18\r");                    // Fehlt: no such topic, menu again
  platform::ScriptText("\x18\r");                    // Langername: matches "#Langernam"
  platform::ScriptText("\x1b");                      // leave Langernam
  platform::ScriptText("\x13\x04?");                 // flags only show the menu again
  platform::ScriptText("\x1b");                      // leave the menu
  tktest::FillPattern();
  std::string before = tktest::Snapshot();
  EXPECT_TRUE(ShowHelp("#Anfang"));
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(HelpViewerTest, OnlyTenSubTopicsAreOffered) {
  struct Probe {
    static void Check() {
      // Menu window rows: bottom 20 - 10 - 2 = 8 .. 19, ten items in rows 9..18.
      EXPECT_EQ(Ch(47, 8), 0xC9);
      EXPECT_EQ(Text(48, 18, 3), "S10");
      EXPECT_EQ(Ch(47, 19), 0xC8);
    }
  };
  platform::ScriptText("\x03");  // PgDn: the last item
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_TRUE(ShowHelp("#Viele"));
}

TEST_F(HelpViewerTest, MissingTopicShowsNothing) {
  std::string before = tktest::Snapshot();
  EXPECT_TRUE(ShowHelp("#Nirgends"));
  EXPECT_EQ(tktest::Snapshot(), before);
  EXPECT_EQ(platform::ScriptOverruns(), 0);
}

TEST_F(HelpViewerTest, MissingFileShowsTheErrorWindow) {
  BindHelpFile(path_ + ".missing");
  struct Probe {
    static void Check() {
      EXPECT_EQ(Text(36, 12, 9), " Fehler! ");
      EXPECT_EQ(Text(21, 13, 25), "Hilfstext nicht gefunden!");
      EXPECT_EQ(Text(21, 14, 20), "Bitte <ESC> dr\x81" "cken ");
    }
  };
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  std::string before = tktest::Snapshot();
  EXPECT_TRUE(ShowHelp("#Anfang"));
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(HelpViewerTest, BadWindowLineIsAnErrorAndLeavesNoWindow) {
  std::string before = tktest::Snapshot();
  std::string error;
  EXPECT_FALSE(ShowHelp("#Kaputt", error));
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  EXPECT_NE(error.find("line 33"), std::string::npos) << error;
  EXPECT_NE(error.find("four numbers"), std::string::npos) << error;
  EXPECT_EQ(Help().lastError, error);
  EXPECT_EQ(TopWindow(), 0);
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(HelpViewerTest, ErrorInASubTopicUnwindsEveryLevel) {
  Write("#A\r\n1 1 40 10\r\nx#\r\nB\r\nhelpend\r\n#B\r\n5 5\r\n");
  OpenPlainWindow(1, 1, 10, 5);
  std::string before = tktest::Snapshot();
  platform::ScriptText("\r");
  std::string error;
  EXPECT_FALSE(ShowHelp("#A", error));
  EXPECT_NE(error.find("#B"), std::string::npos) << error;
  EXPECT_EQ(TopWindow(), 1);
  EXPECT_EQ(tktest::Snapshot(), before);
}

TEST_F(HelpViewerTest, FocusGoesBackToTheCallersWindow) {
  OpenPlainWindow(1, 1, 30, 5);
  OpenPlainWindow(40, 1, 70, 5);
  FocusWindow(1);
  platform::GotoXY(2, 2);
  platform::ScriptText("\x1b");
  EXPECT_TRUE(ShowHelp("#Editor"));
  EXPECT_EQ(CurrentWindow(), 1);
  EXPECT_EQ(TopWindow(), 2);
  EXPECT_EQ(platform::WhereX(), 2);
}

TEST_F(HelpViewerTest, MenuTitleAndLinuxFiles) {
  // A file written on this system: LF line ends and UTF-8 umlauts.
  Write("#Hauptmenue\n5 5 40 12\nGr\xC3\xBC\xC3\x9F" "e\nZeile 2#\nEins\nhelpend\n#Eins\n1 1 9 3\n#\nhelpend\n");
  SetHelpMenuTitle(" Hilfen: ");
  struct Probe {
    static void Check() {
      EXPECT_EQ(Text(6, 6, 5), "Gr\x81\xE1" "e");
      EXPECT_EQ(Text(6, 7, 7), "Zeile 2");  // LF alone starts a new line
      // Menu window 27,9 .. 39,11 with its title centred in the top edge.
      EXPECT_EQ(Ch(27, 9), 0xC9);
      EXPECT_EQ(Text(29, 9, 9), " Hilfen: ");
    }
  };
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_TRUE(ShowHelp("#Hauptmenue"));
}

TEST_F(HelpViewerTest, TextBoundInMemoryWorksLikeAFile) {
  BindHelpText("#Anfang\r\n2 2 30 6\r\nim Speicher#\r\nhelpend\r\n#Kaputt\r\n1\r\n", "builtin");
  struct Probe {
    static void Check() { EXPECT_EQ(Text(3, 3, 11), "im Speicher"); }
  };
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_TRUE(ShowHelp("#Anfang"));
  std::string error;
  EXPECT_FALSE(ShowHelp("#Kaputt", error));
  EXPECT_EQ(error.rfind("builtin, line 6", 0), 0u) << error;
}
