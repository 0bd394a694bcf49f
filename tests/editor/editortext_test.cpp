#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "editor/editortext.h"
#include "editor_harness.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

using editor::EditorText;
using editor_test::Repeat;

std::vector<std::string> ParseLines(const std::string& bytes) {
  EditorText t = nullptr;
  editor::ParseText(bytes, t);
  std::vector<std::string> lines = editor::TextLines(t);
  editor::DisposeLines(t);
  return lines;
}

std::string RoundTrip(const std::string& bytes) {
  EditorText t = nullptr;
  editor::ParseText(bytes, t);
  std::string out = editor::FormatText(t);
  editor::DisposeLines(t);
  return out;
}

class EditorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_test::FreshWorld();
    dir_ = std::filesystem::temp_directory_path() /
           ("vk-editortext-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

struct FormatCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
  std::string written;  // FormatText of the lines read
};

TEST_F(EditorTextTest, ReadsAndWritesTheTextFileFormat) {
  const std::string l300 = Repeat('x', 300);
  const FormatCase cases[] = {
      {"no line end", "abc", {"abc"}, "abc"},
      {"final line end gives an empty line", "abc\r\n", {"abc", ""}, "abc\r\n"},
      {"two lines", "a\r\nb\r\n", {"a", "b", ""}, "a\r\nb\r\n"},
      {"empty file", "", {}, ""},
      {"300 characters are cut at 255", l300, {Repeat('x', 255), Repeat('x', 45)},
       Repeat('x', 255) + "\r\n" + Repeat('x', 45)},
      {"exactly 255 stays one line", Repeat('y', 255) + "\r\nz", {Repeat('y', 255), "z"},
       Repeat('y', 255) + "\r\nz"},
      {"510 characters give two full pieces", Repeat('w', 510),
       {Repeat('w', 255), Repeat('w', 255)}, Repeat('w', 255) + "\r\n" + Repeat('w', 255)},
      {"^Z ends the text", "a\x1A" "b", {"a"}, "a"},
      {"^Z first gives no lines", "\x1A" "abc", {}, ""},
      {"lone LF is a character", "a\nb", {"a\nb"}, "a\nb"},
      {"lone CR ends a line", "a\rb", {"a", "b"}, "a\r\nb"},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb"},
      {"tabs and control bytes stay", "\tx\x01\x1B\xFF", {"\tx\x01\x1B\xFF"}, "\tx\x01\x1B\xFF"},
      {"only a line end", "\r\n", {"", ""}, "\r\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseLines(c.bytes), c.lines);
    EXPECT_EQ(RoundTrip(c.bytes), c.written);
  }
}

// The documented rules written a second way: split at line ends first, then cut.
std::vector<std::string> ModelLines(const std::string& bytes) {
  std::string s = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> raw;
  if (s.empty()) return {};
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      raw.push_back(cur);
      cur.clear();
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      cur.push_back(s[i]);
    }
  }
  raw.push_back(cur);
  std::vector<std::string> out;
  for (const std::string& line : raw) {
    if (line.empty()) out.push_back("");
    for (size_t at = 0; at < line.size(); at += 255) out.push_back(line.substr(at, 255));
  }
  return out;
}

TEST_F(EditorTextTest, RoundTripKeepsBytesExceptTheDocumentedCases) {
  std::mt19937 rng(20261231);
  // Pieces the inputs are made of: ordinary bytes (umlaut and NUL included), line ends of
  // every kind, ^Z, and long runs that exceed a line.
  const std::vector<std::string> pieces = {
      "a", "b", " ", "\t", "\x84", std::string(1, '\0'), "\r\n", "\r\n", "\r", "\n",
      "\x1A", Repeat('r', 200)};
  int unchanged = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    int count = int(rng() % 60);
    bool rare = rng() % 2 == 0;  // half of the inputs without ^Z, lone CR and long runs
    for (int i = 0; i < count; ++i) {
      size_t k = rng() % pieces.size();
      if (rare && (k == 8 || k == 10 || k == 11)) k = 0;
      bytes += pieces[k];
    }
    std::vector<std::string> model = ModelLines(bytes);
    std::string expected;
    for (size_t i = 0; i < model.size(); ++i) {
      if (i > 0) expected += "\r\n";
      expected += model[i];
    }
    ASSERT_EQ(ParseLines(bytes), model) << "round " << round;
    ASSERT_EQ(RoundTrip(bytes), expected) << "round " << round;
    // Bytes without a ^Z, lone CR or long line come back exactly.
    bool plain = bytes.find('\x1A') == std::string::npos;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) plain = false;
    }
    size_t run = 0;
    for (char c : bytes) {
      run = (c == '\r') ? 0 : run + 1;
      if (run > 255) plain = false;
    }
    if (plain) {
      ++unchanged;
      ASSERT_EQ(RoundTrip(bytes), bytes) << "round " << round;
    }
  }
  EXPECT_GT(unchanged, 50);  // the exact-bytes branch really ran
}

TEST_F(EditorTextTest, LoadAndSaveFiles) {
  std::string path = Path("prog.vlk");
  {
    std::ofstream out(path, std::ios::binary);
    out << "LINE 1\r\nLINE 2\r\n";
  }
  EditorText t = nullptr;
  std::string error;
  ASSERT_TRUE(editor::LoadText(path, t, error)) << error;
  EXPECT_EQ(editor::TextLines(t), (std::vector<std::string>{"LINE 1", "LINE 2", ""}));
  ASSERT_TRUE(editor::SaveText(Path("copy.vlk"), t, error)) << error;
  EXPECT_EQ(ReadAll(Path("copy.vlk")), "LINE 1\r\nLINE 2\r\n");
  editor::DisposeLines(t);
  EXPECT_EQ(t, nullptr);

  ASSERT_TRUE(editor::SaveText(Path("empty.vlk"), nullptr, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(Path("empty.vlk")));
  EXPECT_EQ(std::filesystem::file_size(Path("empty.vlk")), 0u);

  EXPECT_FALSE(editor::LoadText(Path("missing.vlk"), t, error));
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(error.find("missing.vlk"), std::string::npos) << error;
}

TEST_F(EditorTextTest, FailedSaveKeepsWhatWasThereAndReportsIt) {
  EditorText t = editor_test::Text({"new", "text"});
  std::string error;
  // The target is a directory holding a file: the rename cannot replace it.
  std::filesystem::create_directories(Path("keep.vlk"));
  {
    std::ofstream out(Path("keep.vlk/inner"), std::ios::binary);
    out << "old contents";
  }
  EXPECT_FALSE(editor::SaveText(Path("keep.vlk"), t, error));
  EXPECT_NE(error.find("keep.vlk"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(Path("keep.vlk/inner")), "old contents");
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  error.clear();
  EXPECT_FALSE(editor::SaveText(Path("no/such/dir/prog.vlk"), t, error));
  EXPECT_FALSE(error.empty());
  // The text in memory is untouched.
  EXPECT_EQ(editor::TextLines(t), (std::vector<std::string>{"new", "text"}));
  editor::DisposeLines(t);
}

TEST_F(EditorTextTest, LoadingStopsAtTheMemoryFloor) {
  // Each line costs its node and its text; with a budget a little above the floor only
  // the first few lines fit before the free memory falls below it.
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += Repeat('m', 99) + "\r\n";
  int64_t perLine = int64_t(sizeof(editor::LineNode)) + 100;
  platform::SetMemoryBudget(editor::MemoryFloor + 5 * perLine);
  EditorText t = nullptr;
  editor::ParseText(bytes, t);
  EXPECT_EQ(editor::CountLines(t), 6);  // the sixth line is read while 10000 are left
  EXPECT_LT(editor::FreeMemory(), editor::MemoryFloor);
  editor::DisposeLines(t);
  EXPECT_EQ(platform::Memory().used, 0);
  EXPECT_EQ(editor::FreeMemory(), std::min<int64_t>(32767, editor::MemoryFloor + 5 * perLine));
  platform::InitMemory();
  EXPECT_EQ(editor::FreeMemory(), 32767);
}

TEST_F(EditorTextTest, ListOperationsLinkAndRelease) {
  editor::LineNode* a = nullptr;
  tuikit::HeapString h = nullptr;
  tuikit::NewHeapString("a", h);
  editor::InsertLineAfter(a, h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EditorText head = a;
  editor::LineNode* c = a;
  tuikit::NewHeapString("c", h);
  editor::InsertLineAfter(c, h);
  editor::LineNode* b = a;
  tuikit::NewHeapString("b", h);
  editor::InsertLineAfter(b, h);  // between a and c
  EXPECT_EQ(editor::TextLines(head), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c->prev, b);
  EXPECT_EQ(b->prev, a);

  editor::LineNode* victim = b;
  editor::RemoveLine(victim);
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  editor::LineNode* none = nullptr;
  editor::RemoveLine(none);  // nothing

  // Releasing from the second line on leaves the first as the whole text.
  EditorText tail = a->next;
  editor::DisposeLines(tail);
  EXPECT_EQ(tail, nullptr);
  EXPECT_EQ(editor::TextLines(head), (std::vector<std::string>{"a"}));
  editor::DisposeLines(head);
  EXPECT_EQ(platform::Memory().used, 0);
  EditorText cleared = head;
  editor::ClearText(cleared);
  EXPECT_EQ(cleared, nullptr);
}

}  // namespace
