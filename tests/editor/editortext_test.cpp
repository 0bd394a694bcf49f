#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "editor/editortext.h"
#include "editor_harness.h"
#include "platform/files/files.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace {

using editor::EditorText;
using editor_test::Repeat;

std::vector<std::string> ParseLines(const std::string& bytes) {
  EditorText t = nullptr;
  editor::TextFormat format;
  editor::ParseText(bytes, t, format);
  std::vector<std::string> lines = editor::TextLines(t);
  editor::DisposeLines(t);
  return lines;
}

std::string RoundTrip(const std::string& bytes) {
  EditorText t = nullptr;
  editor::TextFormat format;
  editor::ParseText(bytes, t, format);
  std::string out = editor::FormatText(t, format);
  editor::DisposeLines(t);
  return out;
}

// The format a new text is written in: CR LF, code page 437.
const editor::TextFormat kNewFile{};

class EditorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_test::FreshWorld();
    // A folder of its own (mkdtemp): runs of the suite may share TMPDIR.
    std::string error;
    dir_ = platform::MakePrivateFolder("vk-editortext-", error);
    ASSERT_FALSE(dir_.empty()) << error;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

using platform::LineEnd;

struct FormatCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;  // as the editor holds them (code page 437)
  LineEnd lineEnd;                 // the convention new lines get
  bool utf8;
};

// Every file reads into lines and, left unchanged, writes back byte for byte.
TEST_F(EditorTextTest, ReadsEveryKindOfFileAndWritesItBackUnchanged) {
  const FormatCase cases[] = {
      {"no line end", "abc", {"abc"}, LineEnd::kCrLf, false},
      {"CR LF: final line end gives an empty line", "a\r\nb\r\n", {"a", "b", ""},
       LineEnd::kCrLf, false},
      {"LF alone ends a line", "a unix\nfile\n", {"a unix", "file", ""}, LineEnd::kLf, true},
      {"LF without a final line end", "a\nb", {"a", "b"}, LineEnd::kLf, true},
      {"lone CR ends a line", "a\rb", {"a", "b"}, LineEnd::kCr, false},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}, LineEnd::kCrLf, false},
      {"mixed: most lines decide, the others keep theirs", "a\r\nb\nc\nd\r\ne\n",
       {"a", "b", "c", "d", "e", ""}, LineEnd::kLf, true},
      {"mixed tie keeps CR LF", "a\nb\r\nc", {"a", "b", "c"}, LineEnd::kCrLf, false},
      {"empty file", "", {}, LineEnd::kCrLf, false},
      {"only a line end", "\r\n", {"", ""}, LineEnd::kCrLf, false},
      {"tabs, NUL and control bytes", std::string("\tx\0\x01\x1B\xFF\r\n", 8),
       {std::string("\tx\0\x01\x1B\xFF", 6), ""}, LineEnd::kCrLf, false},
      {"code page 437 umlauts", "Gr\x81\xE1" "e \x84\r\n", {"Gr\x81\xE1" "e \x84", ""},
       LineEnd::kCrLf, false},
      {"UTF-8 umlauts and box characters", "Gr\xC3\xBC\xC3\x9F \xE2\x94\x8C\xE2\x94\x80\n",
       {"Gr\x81\xE1 \xDA\xC4", ""}, LineEnd::kLf, true},
      {"UTF-8 with CR LF", "\xC3\xA4\r\n", {"\x84", ""}, LineEnd::kCrLf, true},
      {"UTF-8 glyphs of control codes and a tab",
       "\xE2\x80\xA2\t\xE2\x86\x92\xE2\x99\xAA\xE2\x97\x99\xE2\x8C\x82",
       {"\x07\t\x1A\x0D\x0A\x7F"}, LineEnd::kCrLf, true},
      {"UTF-8 with a character code page 437 lacks stays bytes", "\xE2\x82\xAC \xC3\xA4\n",
       {"\xE2\x82\xAC \xC3\xA4", ""}, LineEnd::kLf, false},
      {"UTF-8 white circle shares the tab's code: bytes", "\xE2\x97\x8B\n",
       {"\xE2\x97\x8B", ""}, LineEnd::kLf, false},
      {"overlong UTF-8 is no UTF-8", "\xC0\xAF\n", {"\xC0\xAF", ""}, LineEnd::kLf, false},
      {"^Z ends the text, the rest is kept for writing", "a\x1A" "b\r\n", {"a"},
       LineEnd::kCrLf, false},
      {"^Z first gives no lines", "\x1A" "abc", {}, LineEnd::kCrLf, false},
      {"DOS end mark after the last line", "a\r\nb\r\n\x1A", {"a", "b", ""}, LineEnd::kCrLf,
       false},
      {"exactly 255 stays one line", Repeat('y', 255) + "\nz", {Repeat('y', 255), "z"},
       LineEnd::kLf, true},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EditorText t = nullptr;
    editor::TextFormat format;
    editor::ParseText(c.bytes, t, format);
    EXPECT_EQ(editor::TextLines(t), c.lines);
    EXPECT_EQ(format.lineEnd, c.lineEnd);
    EXPECT_EQ(format.utf8, c.utf8);
    EXPECT_EQ(editor::FormatText(t, format), c.bytes);
    editor::DisposeLines(t);
  }
}

std::string Umlauts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xC3\xA4";
  return s;
}

TEST_F(EditorTextTest, LongLinesAreCutAndGainALineEndAtEachCut) {
  const std::string l300 = Repeat('x', 300);
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    std::string written;
  } cases[] = {
      {l300, {Repeat('x', 255), Repeat('x', 45)}, Repeat('x', 255) + "\r\n" + Repeat('x', 45)},
      {Repeat('w', 510) + "\n", {Repeat('w', 255), Repeat('w', 255), ""},
       Repeat('w', 255) + "\n" + Repeat('w', 255) + "\n"},
      // 300 UTF-8 characters are 600 bytes, cut as characters.
      {Umlauts(300) + "\n", {Repeat('\x84', 255), Repeat('\x84', 45), ""},
       Umlauts(255) + "\n" + Umlauts(45) + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLines(c.bytes), c.lines);
    EXPECT_EQ(RoundTrip(c.bytes), c.written);
  }
}

TEST_F(EditorTextTest, NewLinesTakeTheConventionAndTypedCharactersTheEncoding) {
  // A line added to an LF file ends in LF; in a mixed file the minority line keeps its
  // CR LF; typed code page 437 characters are written in the file's encoding.
  EditorText t = nullptr;
  editor::TextFormat format;
  editor::ParseText("x\r\ny\nz\n", t, format);
  editor::LineNode* second = t->next;
  tuikit::HeapString h = nullptr;
  tuikit::NewHeapString("\x84\x07", h);
  editor::InsertLineAfter(second, h);
  EXPECT_EQ(editor::FormatText(t, format), "x\r\ny\n\xC3\xA4\xE2\x80\xA2\nz\n");
  editor::DisposeLines(t);

  editor::ParseText("\x84\r\n", t, format);
  editor::SetLineText(t, "\x84\x94\x07");
  EXPECT_EQ(editor::FormatText(t, format), "\x84\x94\x07\r\n");
  editor::DisposeLines(t);

  // Plain ASCII from Linux takes UTF-8 for new characters, from DOS code page 437.
  editor::ParseText("a\n", t, format);
  editor::SetLineText(t, "\x84");
  EXPECT_EQ(editor::FormatText(t, format), "\xC3\xA4\n");
  editor::DisposeLines(t);
  editor::ParseText("a\r\n", t, format);
  editor::SetLineText(t, "\x84");
  EXPECT_EQ(editor::FormatText(t, format), "\x84\r\n");
  editor::DisposeLines(t);
  EXPECT_EQ(platform::Memory().used, 0);
}

// The documented rules written a second way: split at line ends first, then cut.
std::vector<std::string> ModelLines(const std::string& bytes) {
  std::string s = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> raw;
  if (s.empty()) return {};
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      raw.push_back(cur);
      cur.clear();
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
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

TEST_F(EditorTextTest, RoundTripKeepsBytesUnlessALineIsCut) {
  std::mt19937 rng(20261231);
  // Pieces the inputs are made of: ordinary bytes (a code page 437 umlaut and NUL make
  // every input code page 437), line ends of every kind, ^Z, and long runs.
  const std::vector<std::string> pieces = {
      "a", "b", " ", "\t", "\x84", std::string(1, '\0'), "\r\n", "\r\n", "\r", "\n",
      "\x1A", Repeat('r', 200)};
  int unchanged = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = "\x84";
    int count = int(rng() % 60);
    bool rare = rng() % 2 == 0;  // half of the inputs without long runs
    for (int i = 0; i < count; ++i) {
      size_t k = rng() % pieces.size();
      if (rare && k == 11) k = 0;
      bytes += pieces[k];
    }
    ASSERT_EQ(ParseLines(bytes), ModelLines(bytes)) << "round " << round;
    size_t run = 0;
    bool cut = false;
    for (char c : bytes.substr(0, bytes.find('\x1A'))) {
      run = (c == '\r' || c == '\n') ? 0 : run + 1;
      if (run > 255) cut = true;
    }
    if (!cut) {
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
  editor::TextFormat format;
  ASSERT_TRUE(editor::LoadText(path, t, format, error)) << error;
  EXPECT_EQ(editor::TextLines(t), (std::vector<std::string>{"LINE 1", "LINE 2", ""}));
  ASSERT_TRUE(editor::SaveText(Path("copy.vlk"), t, format, error)) << error;
  EXPECT_EQ(ReadAll(Path("copy.vlk")), "LINE 1\r\nLINE 2\r\n");
  editor::DisposeLines(t);
  EXPECT_EQ(t, nullptr);

  ASSERT_TRUE(editor::SaveText(Path("empty.vlk"), nullptr, kNewFile, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(Path("empty.vlk")));
  EXPECT_EQ(std::filesystem::file_size(Path("empty.vlk")), 0u);

  EXPECT_FALSE(editor::LoadText(Path("missing.vlk"), t, format, error));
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
  EXPECT_FALSE(editor::SaveText(Path("keep.vlk"), t, kNewFile, error));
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
  EXPECT_FALSE(editor::SaveText(Path("no/such/dir/prog.vlk"), t, kNewFile, error));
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
  editor::TextFormat format;
  editor::ParseText(bytes, t, format);
  EXPECT_EQ(editor::CountLines(t), 6);  // the sixth line is read while 10000 are left
  EXPECT_LT(editor::FreeMemory(), editor::MemoryFloor);
  editor::DisposeLines(t);
  EXPECT_EQ(platform::Memory().used, 0);
  EXPECT_EQ(editor::FreeMemory(), std::min<int64_t>(32767, editor::MemoryFloor + 5 * perLine));
  platform::InitMemory();
  EXPECT_EQ(editor::FreeMemory(), 32767);
}

// A file's lines are made where they lie in the bytes read: the bytes stay while any of
// those lines lives (also after others were changed, removed or joined), and go with the
// last of them. The first line and the pieces of a cut line are copies of their own.
TEST_F(EditorTextTest, LinesReadLiveInTheBytesReadUntilTheLastGoes) {
  tuikit::InitHeapStrings();
  const std::string bytes = "first\r\nsecond\nGr\xC3\xBC\xC3\x9F\r\n" + Repeat('x', 300) + "\r\n\r\nlast";
  EditorText t = nullptr;
  editor::TextFormat format;
  editor::ParseTextBytes(std::string(bytes), t, format);
  ASSERT_EQ(editor::TextLines(t), (std::vector<std::string>{"first", "second", "Gr\x81\xE1",
                                                           Repeat('x', 255), Repeat('x', 45), "",
                                                           "last"}));
  EXPECT_EQ(tuikit::HeapStrings().packed.size(), 1u);
  EXPECT_EQ(tuikit::HeapStrings().blocks, 7);
  EXPECT_EQ(editor::FormatText(t, format),
            "first\r\nsecond\nGr\xC3\xBC\xC3\x9F\r\n" + Repeat('x', 255) + "\r\n" + Repeat('x', 45) +
                "\r\n\r\nlast");
  // Changed, removed: the bytes stay for the lines still in them.
  editor::SetLineText(t->next, "changed");
  editor::LineNode* third = t->next->next;
  editor::RemoveLine(third);
  EXPECT_EQ(tuikit::HeapStrings().packed.size(), 1u);
  EXPECT_EQ(editor::TextLines(t)[2], Repeat('x', 255));
  EXPECT_EQ(editor::TextLines(t).back(), "last");
  editor::DisposeLines(t);
  EXPECT_TRUE(tuikit::HeapStrings().packed.empty());
  EXPECT_EQ(tuikit::HeapStrings().blocks, 0);
  EXPECT_EQ(platform::Memory().used, 0);

  // Loading that stops at the memory floor lets go of the bytes with its lines, too.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += Repeat('m', 99) + "\n";
  platform::SetMemoryBudget(editor::MemoryFloor + 5 * (int64_t(sizeof(editor::LineNode)) + 100));
  editor::ParseTextBytes(std::move(many), t, format);
  EXPECT_EQ(editor::CountLines(t), 6);
  EXPECT_EQ(tuikit::HeapStrings().packed.size(), 1u);
  editor::DisposeLines(t);
  EXPECT_TRUE(tuikit::HeapStrings().packed.empty());
  platform::InitMemory();
}

// A line's own line end lives beside its node and goes with it: nodes released by a
// mixed text and made again for the next one (the pool hands them out again) carry no
// end of the old text, also when a line was removed on its own.
TEST_F(EditorTextTest, OwnLineEndsGoWithTheirLines) {
  for (int round = 0; round < 2; ++round) {
    EditorText t = nullptr;
    editor::TextFormat format;
    editor::ParseText("a\nb\r\nc\rd\ne\n", t, format);
    editor::LineNode* b = t->next;
    EXPECT_EQ(editor::LineEndOf(b), LineEnd::kCrLf);
    editor::RemoveLine(b);
    EXPECT_EQ(editor::FormatText(t, format), "a\nc\rd\ne\n");
    editor::DisposeLines(t);
    editor::ParseText("1\r\n2\r\n3\r\n4\r\n5\r\n6", t, format);
    for (const editor::LineNode* n = t; n != nullptr; n = n->next)
      EXPECT_EQ(editor::LineEndOf(n), LineEnd::kAsText) << editor::LineText(n);
    EXPECT_EQ(editor::FormatText(t, format), "1\r\n2\r\n3\r\n4\r\n5\r\n6");
    editor::DisposeLines(t);
  }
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
