// The "Layout" section at the top of docs/design.md is the map of the source tree: it
// names every room of product code and every folder of platform/, and each unit in
// platform/ by name. A room added, moved or gone without the map following fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The text of the "## Layout" section of a design file (up to the next "## " heading).
std::string LayoutSection(const std::string& doc) {
  const size_t start = doc.find("\n## Layout\n");
  if (start == std::string::npos) return "";
  const size_t end = doc.find("\n## ", start + 1);
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every `...` span of a text.
std::set<std::string> Quoted(const std::string& text) {
  std::set<std::string> out;
  for (size_t i = text.find('`'); i != std::string::npos; i = text.find('`', i + 1)) {
    const size_t j = text.find('`', i + 1);
    if (j == std::string::npos) break;
    out.insert(text.substr(i + 1, j - i - 1));
    i = j;
  }
  return out;
}

// Top-level folders that hold no product code of their own.
bool Aside(const std::string& name) {
  static const std::set<std::string> kAside = {"tests", "fuzz", "bench", "docs", "cmake",
                                               "scripts", "examples"};
  return name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || kAside.count(name) > 0;
}

// What the map says against what the tree holds, one line per difference.
std::string Differences(const fs::path& root, const std::string& layout) {
  std::ostringstream out;
  if (layout.empty()) return "no \"## Layout\" section\n";
  const std::set<std::string> named = Quoted(layout);
  std::set<std::string> folders;  // "room/" and "platform/kind/" as the tree has them
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory() || Aside(name) || !fs::exists(e.path() / "CMakeLists.txt")) continue;
    folders.insert(name + "/");
  }
  const fs::path platform = root / "platform";
  std::set<std::string> units;  // every unit of platform/, by its file name without ending
  if (fs::is_directory(platform)) {
    for (const auto& e : fs::recursive_directory_iterator(platform)) {
      if (e.is_directory()) {
        folders.insert("platform/" + fs::relative(e.path(), platform).string() + "/");
      } else if (e.path().extension() == ".h" || e.path().extension() == ".cpp") {
        units.insert(e.path().stem().string());
      }
    }
  }
  for (const std::string& f : folders)
    if (!named.count(f)) out << "folder " << f << " is not in the map\n";
  for (const std::string& n : named) {
    if (n.size() < 2 || n.back() != '/' || n.find(' ') != std::string::npos) continue;
    if (!fs::is_directory(root / n)) out << "the map names " << n << ", which is not there\n";
  }
  for (const std::string& u : units) {
    if (named.count(u) || named.count(u + ".h") || named.count(u + ".cpp")) continue;
    out << "platform unit " << u << " is not in the map\n";
  }
  return out.str();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A small tree and its map: each kind of difference is found and named.
TEST(Layout, DifferencesBetweenMapAndTreeAreNamed) {
  const fs::path root = fs::path(testing::TempDir()) / "layout_fixture";
  fs::remove_all(root);
  auto write = [&](const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "\n";
  };
  write("shell/CMakeLists.txt");
  write("newroom/CMakeLists.txt");
  write("tests/CMakeLists.txt");
  write("notes/readme.txt");  // no build file: not a room
  write("platform/CMakeLists.txt");
  write("platform/clock.h");
  write("platform/serial/port.h");
  write("platform/serial/tty.cpp");
  write("platform/files/save.cpp");
  const std::string map =
      "# Design\n\n## Layout\n\n| `shell/` | the IDE |\n| `platform/` | the OS |\n"
      "| `platform/serial/` | `port`, `tty.cpp` |\n| `gone/` | a room that moved |\n"
      "| `platform/` | `clock` |\n\n## Layers\n\n`newroom/` `save.cpp`\n";
  const std::string found = Differences(root, LayoutSection(map));
  fs::remove_all(root);
  EXPECT_EQ(found,
            "folder newroom/ is not in the map\n"
            "folder platform/files/ is not in the map\n"
            "the map names gone/, which is not there\n"
            "platform unit save is not in the map\n");
  EXPECT_EQ(Differences(root, ""), "no \"## Layout\" section\n");
}

TEST(Layout, DesignNotesMapTheTreeAsItStands) {
  const fs::path root = VK_SOURCE_DIR;
  const std::string layout = LayoutSection(ReadFile(root / "docs" / "design.md"));
  EXPECT_EQ(Differences(root, layout), "");
}

}  // namespace
