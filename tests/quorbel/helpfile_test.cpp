// The help file that ships beside quorbel, and F1 on it.
#include <map>
#include <set>
#include <sstream>

#include "fixture.h"
#include "tuikit/windows.h"

namespace quorbel::testing {
namespace {

const std::string kShippedHelp = std::string(VK_SOURCE_DIR) + "/quorbel/QUORBEL.HLP";

struct Topic {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::string> text;
  std::vector<std::string> subTopics;
};

// Reads the file the way the viewer does: topic line, window line, text up to "#",
// sub-topic names up to "helpend".
std::map<std::string, Topic> ReadTopics(const std::string& bytes, std::string& problems) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (bytes[i] == '\n' || bytes[i] == '\r') {
      problems += "a line end that is not CR LF before line " + std::to_string(lines.size() + 1) + "\n";
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(bytes[i]);
    }
  }
  if (!line.empty()) problems += "the last line has no line end\n";
  std::map<std::string, Topic> topics;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].empty() || lines[i][0] != '#') {
      problems += "expected a topic line at line " + std::to_string(i + 1) + "\n";
      ++i;
      continue;
    }
    const std::string name = lines[i].substr(0, 10);
    Topic t;
    std::istringstream window(lines[i + 1]);
    if (!(window >> t.left >> t.top >> t.right >> t.bottom)) problems += name + ": window line\n";
    i += 2;
    while (i < lines.size() && lines[i] != "#") t.text.push_back(lines[i++]);
    ++i;
    while (i < lines.size() && lines[i] != "helpend") t.subTopics.push_back(lines[i++]);
    ++i;
    if (topics.count(name)) problems += name + " twice\n";
    topics[name] = t;
  }
  return topics;
}

TEST(ShippedHelp, EveryTopicIsReachableAndFitsItsWindow) {
  std::string bytes, error;
  ASSERT_TRUE(platform::ReadFileBytes(kShippedHelp, bytes, error)) << error;
  std::string problems;
  const std::map<std::string, Topic> topics = ReadTopics(bytes, problems);
  EXPECT_EQ(problems, "");
  ASSERT_TRUE(topics.count("#Hauptmenu")) << "no main topic";
  EXPECT_EQ(bytes.compare(0, 12, "#Hauptmenue\r"), 0);

  // From the main topic every other topic is offered, and every offered one exists.
  std::set<std::string> offered;
  for (const auto& [name, t] : topics) {
    EXPECT_LE(t.subTopics.size(), 10u) << name;
    for (const std::string& sub : t.subTopics) {
      EXPECT_LE(sub.size(), 9u) << sub;
      EXPECT_TRUE(topics.count(("#" + sub).substr(0, 10))) << name << " offers missing " << sub;
      offered.insert(("#" + sub).substr(0, 10));
    }
  }
  for (const auto& [name, t] : topics) {
    if (name != "#Hauptmenu") {
      EXPECT_TRUE(offered.count(name)) << name << " is never offered";
    }
  }

  for (const auto& [name, t] : topics) {
    EXPECT_GE(t.left, 1) << name;
    EXPECT_GE(t.top, 1) << name;
    EXPECT_LE(t.right, 80) << name;
    EXPECT_LE(t.bottom, 25) << name;
    const size_t width = size_t(t.right - t.left - 1), rows = size_t(t.bottom - t.top - 1);
    // The text plus the line end after its last line fit without scrolling.
    EXPECT_LT(t.text.size(), rows) << name;
    const size_t n = t.subTopics.size();
    for (size_t k = 0; k < t.text.size(); ++k) {
      const std::string& l = t.text[k];
      EXPECT_LE(l.size(), width) << name << ": " << l;
      EXPECT_EQ(l.find('#'), std::string::npos) << name << ": " << l;
      // The sub-topic menu covers the bottom right corner: no text there.
      const int row = t.top + 1 + int(k);
      if (n > 0 && row >= t.bottom - int(n) - 2) {
        EXPECT_LT(t.left + int(l.size()), t.right - 13) << name << ": " << l;
      }
    }
  }
}

TEST(ShippedHelp, InstalledBesideTheProgram) {
  const std::string besideProgram = std::string(VK_BIN_DIR) + "/QUORBEL.HLP";
  std::string installed, shipped, error;
  ASSERT_TRUE(platform::ReadFileBytes(besideProgram, installed, error)) << error;
  ASSERT_TRUE(platform::ReadFileBytes(kShippedHelp, shipped, error)) << error;
  EXPECT_EQ(installed, shipped);
}

struct HelpKey : QuorbelTest {};

TEST_F(HelpKey, F1ShowsTheMainTopicAndItsSubTopicsAndRestoresTheScreen) {
  q->helpName = kShippedHelp;
  Start();
  Type("10 REM");
  Run();
  std::vector<std::string> before;
  for (int y = 1; y <= 25; ++y) before.push_back(platform::ScreenRowText(y));

  static std::vector<std::string> seen;
  seen.clear();
  platform::SetTickHook([] {
    std::string screen;
    for (int y = 1; y <= 25; ++y) screen += platform::ScreenRowText(y) + "|";
    seen.push_back(screen);
  });
  int64_t t = platform::NowUs();
  platform::ScriptExtended(platform::scan::kF1);
  platform::ScriptKey('K', 0, t += 200000);  // "Keys" in the menu
  platform::ScriptKey(27, 0, t += 200000);   // back to the main topic
  platform::ScriptKey(27, 0, t += 200000);   // out of the help
  Run();
  platform::SetTickHook(nullptr);

  bool sawMain = false, sawMenuTitle = false, sawKeys = false;
  for (const std::string& s : seen) {
    if (s.find(" QUORBEL - editor and terminal for the 8052AH-BASIC board") != std::string::npos)
      sawMain = true;
    if (s.find(" Hilfen: ") != std::string::npos) sawMenuTitle = true;
    if (s.find(" Editing keys") != std::string::npos) sawKeys = true;
  }
  EXPECT_TRUE(sawMain);
  EXPECT_TRUE(sawMenuTitle);
  EXPECT_TRUE(sawKeys);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(platform::ScreenRowText(y), before[size_t(y - 1)]) << y;
  EXPECT_EQ(tuikit::TopWindow(), 2);
  EXPECT_EQ(tuikit::CurrentWindow(), kEditorWindow);
  EXPECT_EQ(LineAt(q->text, 0), "10 REM");  // no key of the help reached the text
}

TEST_F(HelpKey, BrokenHelpFileIsToldAndTheTextStays) {
  InTempDir();
  std::string error;
  ASSERT_TRUE(platform::SaveFile("BAD.HLP", "#Hauptmenue\r\nfour numbers? no\r\n", error));
  q->helpName = "BAD.HLP";  // relative: the row shows the name whatever TMPDIR is
  Start();
  Type("10 REM");
  Key(platform::scan::kF1);
  Type("!");
  Run();
  EXPECT_EQ(LineAt(q->text, 0), "10 REM!");
  EXPECT_EQ(OutputRow(1).substr(0, 8), "Error!  ");
  EXPECT_NE(OutputRow(1).find("BAD.HLP"), std::string::npos);
}

}  // namespace
}  // namespace quorbel::testing
