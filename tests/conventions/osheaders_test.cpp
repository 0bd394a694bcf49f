// Only platform/ touches the OS: product code anywhere else includes the C++ standard
// library (the C library in its <cxxx> form) and the project's own headers, nothing else.
// Every top-level folder is product code unless it is named below, so a new one is
// checked from its first file on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Top-level folders that are not product code above platform/ (or are platform/ itself).
bool SkippedFolder(const std::string& name) {
  static const std::set<std::string> kSkipped = {"platform", "tests", "fuzz", "bench", "docs",
                                                 "cmake", "scripts", "examples"};
  return name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || kSkipped.count(name) > 0;
}

bool StandardHeader(const std::string& h) {
  static const std::set<std::string> kStd = {
      "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype",
      "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale",
      "cmath", "codecvt", "compare", "complex", "concepts", "condition_variable", "coroutine",
      "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring",
      "ctime", "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "expected",
      "filesystem", "flat_map", "flat_set", "format", "forward_list", "fstream", "functional",
      "future", "generator", "initializer_list", "iomanip", "ios", "iosfwd", "iostream",
      "istream", "iterator", "latch", "limits", "list", "locale", "map", "mdspan", "memory",
      "memory_resource", "mutex", "new", "numbers", "numeric", "optional", "ostream", "print",
      "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
      "shared_mutex", "source_location", "span", "spanstream", "sstream", "stack",
      "stacktrace", "stdexcept", "stdfloat", "stop_token", "streambuf", "string",
      "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits",
      "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray",
      "variant", "vector", "version"};
  return kStd.count(h) > 0;
}

struct Include {
  bool found = false;   // the line is an #include (or #include_next)
  bool angle = false;   // <...> rather than "..."
  std::string header;   // the name between the delimiters
};

Include ParseInclude(const std::string& line) {
  Include inc;
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return inc;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return inc;
  i += 7;
  if (line.compare(i, 5, "_next") == 0) i += 5;
  i = line.find_first_not_of(" \t", i);
  if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) return inc;
  const char close = line[i] == '<' ? '>' : '"';
  const size_t end = line.find(close, i + 1);
  if (end == std::string::npos) return inc;
  inc.found = true;
  inc.angle = close == '>';
  inc.header = line.substr(i + 1, end - i - 1);
  return inc;
}

// Why an include is refused outside platform/, or "" when it is allowed. A quoted name
// must be a header of the project: relative to the tree's root or to the including
// file's folder (a quoted "unistd.h" is an OS header all the same).
std::string Refusal(const Include& inc, const fs::path& root, const fs::path& file) {
  if (!inc.found) return "";
  if (inc.angle) {
    if (StandardHeader(inc.header)) return "";
    return "<" + inc.header + "> is not a C++ standard header (OS calls belong in platform/)";
  }
  std::error_code ec;
  if (fs::is_regular_file(root / inc.header, ec) ||
      fs::is_regular_file(file.parent_path() / inc.header, ec))
    return "";
  return "\"" + inc.header + "\" is no header of the project";
}

// Every refused include of the product sources (*.cpp, *.h) under root, as
// "<path from root>:<line>: <reason>".
std::vector<std::string> ScanTree(const fs::path& root) {
  std::vector<std::string> found;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    if (!top.is_directory() || SkippedFolder(top.path().filename().string())) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path())) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        const std::string why = Refusal(ParseInclude(line), root, e.path());
        if (!why.empty())
          found.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(n) +
                          ": " + why);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(OsHeaders, IncludeLinesAreClassified) {
  const fs::path root = VK_SOURCE_DIR;
  const fs::path file = root / "shell" / "any.cpp";
  struct Case {
    const char* line;
    bool refused;
  };
  const Case cases[] = {
      {"#include <string>", false},
      {"#include <cerrno>", false},
      {"  #  include <condition_variable>  // waits", false},
      {"#include \"platform/terminal/terminal.h\"", false},
      {"#include <unistd.h>", true},
      {"#include <errno.h>", true},  // the C library in its C++ form: <cerrno>
      {"#include <sys/ioctl.h>", true},
      {"#include <netinet/in.h>", true},
      {"#include <ncursesw/curses.h>", true},
      {"# include_next <termios.h>", true},
      {"#include \"unistd.h\"", true},
      {"#include \"platform/nosuch.h\"", true},
      {"// #include <unistd.h> is only a comment", false},
      {"#define X <unistd.h>", false},
      {"#includes <unistd.h>", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!Refusal(ParseInclude(c.line), root, file).empty(), c.refused) << c.line;
}

// A small tree: an OS header is fine in platform/ and in tests/, refused in a product
// folder, also one the check has never heard of.
TEST(OsHeaders, ScanNamesFileLineAndHeaderInEveryProductFolder) {
  const fs::path root = fs::path(testing::TempDir()) / "osheaders_fixture";
  fs::remove_all(root);
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("platform/io.cpp", "#include <unistd.h>\n");
  write("tests/x/x_test.cpp", "#include <gtest/gtest.h>\n#include <fcntl.h>\n");
  write("build-asan/gen.h", "#include <sys/types.h>\n");
  write("shell/ok.h", "#pragma once\n#include <vector>\n");
  write("shell/bad.cpp", "#include \"shell/ok.h\"\n#include <string>\n#include <termios.h>\n");
  write("newroom/deep/part.h", "#pragma once\n\n#include <sys/socket.h>\n");
  write("newroom/notes.txt", "#include <unistd.h>\n");
  const std::vector<std::string> found = ScanTree(root);
  fs::remove_all(root);
  ASSERT_EQ(found.size(), 2u) << Joined(found);
  EXPECT_EQ(found[0].rfind("newroom/deep/part.h:3: <sys/socket.h>", 0), 0u) << found[0];
  EXPECT_EQ(found[1].rfind("shell/bad.cpp:3: <termios.h>", 0), 0u) << found[1];
}

TEST(OsHeaders, NothingOutsidePlatformIncludesAnOsHeader) {
  const std::vector<std::string> found = ScanTree(VK_SOURCE_DIR);
  EXPECT_TRUE(found.empty()) << Joined(found);
}

}  // namespace
