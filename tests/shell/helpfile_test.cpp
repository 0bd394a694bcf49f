// The shipped help file: every topic is well formed, every sub-topic exists, the texts
// fit their windows, and the viewer finds it beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "shelltest.h"

namespace {

struct Topic {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::string> text;
  std::vector<std::string> subTopics;
};

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      lines.push_back(cur);
      cur.clear();
      ++i;
    } else {
      cur += bytes[i];
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::map<std::string, Topic> ReadTopics(const std::string& bytes) {
  std::map<std::string, Topic> topics;
  std::vector<std::string> lines = SplitLines(bytes);
  for (size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    EXPECT_TRUE(!line.empty() && line[0] == '#') << "line " << i + 1 << ": " << line;
    if (line.empty() || line[0] != '#') return topics;
    EXPECT_LE(line.size(), 10u) << line;
    Topic& t = topics[line.substr(0, 10)];
    std::istringstream rect(lines.at(i + 1));
    EXPECT_TRUE(rect >> t.left >> t.top >> t.right >> t.bottom) << line;
    i += 2;
    while (i < lines.size() && lines[i].find('#') == std::string::npos) t.text.push_back(lines[i++]);
    EXPECT_LT(i, lines.size()) << line << ": text without its closing #";
    EXPECT_EQ(lines[i], "#") << line;
    ++i;
    while (i < lines.size() && lines[i] != "helpend") t.subTopics.push_back(lines[i++]);
    ++i;
  }
  return topics;
}

const std::string kHelpPath = std::string(VK_SOURCE_DIR) + "/shell/VELKO.HLP";

TEST(HelpFile, TopicsAreWellFormedAndComplete) {
  std::string bytes = shelltest::ReadFile(kHelpPath);
  ASSERT_FALSE(bytes.empty()) << kHelpPath;
  std::map<std::string, Topic> topics = ReadTopics(bytes);
  ASSERT_TRUE(topics.count("#Anfang"));
  // The themes a user needs are reachable from the start topic.
  const char* themes[] = {"Men\x81s", "Editor", "Sprache", "Platzhalt", "Laden",
                          "Terminal", "Aufruf", "COMn"};
  const Topic& start = topics["#Anfang"];
  for (const char* th : themes)
    EXPECT_NE(std::find(start.subTopics.begin(), start.subTopics.end(), th),
              start.subTopics.end())
        << th;
  for (const auto& [name, t] : topics) {
    EXPECT_GE(t.left, 1) << name;
    EXPECT_LE(t.right, 80) << name;
    EXPECT_GE(t.top, 1) << name;
    EXPECT_LE(t.bottom, 25) << name;
    const int width = t.right - t.left - 1, height = t.bottom - t.top - 1;
    EXPECT_LE(static_cast<int>(t.text.size()), height) << name;
    // With a sub-topic menu in the bottom right corner, text stays clear of it.
    const int limit = t.subTopics.empty() ? width : width - 14;
    for (const std::string& line : t.text) EXPECT_LE(static_cast<int>(line.size()), limit) << line;
    EXPECT_LE(t.subTopics.size(), 10u) << name;
    for (const std::string& sub : t.subTopics) {
      EXPECT_LE(sub.size(), 9u) << sub;
      EXPECT_TRUE(topics.count(("#" + sub).substr(0, 10))) << name << " -> " << sub;
    }
  }
}

class HelpViewerTest : public shelltest::ShellTest {};

TEST_F(HelpViewerTest, StartTopicOpensASubTopicAndWalksBack) {
  shelltest::WriteFile("VELKO.HLP", shelltest::ReadFile(kHelpPath));
  ASSERT_EQ(shell::ResolveHelpName("VELKO.HLP"), "VELKO.HLP");
  tuikit::BindHelpFile("VELKO.HLP");
  platform::ScriptText("\r");             // the first sub-topic
  platform::ScriptKey(27, 0, 1000000);    // leaves it
  platform::ScriptKey(27, 0, 2000000);    // leaves the start topic
  WatchScreens();
  std::string error;
  EXPECT_TRUE(tuikit::ShowHelp("#Anfang", error)) << error;
  EXPECT_EQ(tuikit::TopWindow(), 0);
  EXPECT_FALSE(shelltest::SeenWith("Der Weg eines Programms").empty());
  EXPECT_FALSE(shelltest::SeenWith("Quelltext laden").empty());
}

TEST_F(HelpViewerTest, ABareNameIsFoundBesideTheProgram) {
  std::string beside = platform::JoinPath(platform::ProgramDir(), "VELKO.HLP");
  if (!platform::FileExists(beside)) GTEST_SKIP() << "no help file beside " << beside;
  EXPECT_EQ(shell::ResolveHelpName("VELKO.HLP"), beside);
  EXPECT_EQ(shell::ResolveHelpName("./VELKO.HLP"), "");
  EXPECT_EQ(shell::ResolveHelpName("NONE.HLP"), "");
}

}  // namespace
