#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.h"
#include "platform/files/files.h"
#include "tuikit/filepicker.h"

using namespace tuikit;
using tktest::Attr;
using tktest::Text;
using tktest::ToolkitTest;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kUpKey = 0x48, kDownKey = 0x50, kLeftKey = 0x4B, kRightKey = 0x4D,
                  kPgUpKey = 0x49, kPgDnKey = 0x51;

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

class FilePickerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    InitFilePicker();
    startDir_ = fs::current_path();
    // Short, so that the picker's title (directory and pattern) fits in the box.
    // Random, as ctest runs the cases in parallel processes.
    root_ = fs::temp_directory_path() / ("tkp" + std::to_string(std::random_device{}() % 1000000));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(startDir_);
    fs::remove_all(root_);
    ToolkitTest::TearDown();
  }
  fs::path startDir_, root_;
};

TEST(FormatFileName, DotStandsAtPosition9) {
  struct Row {
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"A.BAS", "A       .BAS"},  {"PROGRAM.VLK", "PROGRAM .VLK"}, {"ABCDEFGH.BIN", "ABCDEFGH.BIN"},
      {"NODOT", "NODOT"},          {".profile", ".profile"},       {"..", ".."},
      {"LONGERNAME.X", "LONGERNAME.X"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatFileName(r.name), r.expected) << r.name;
}

TEST_F(FilePickerTest, ReadDirectoryOrdersDirectoriesFirstAndFilters) {
  fs::create_directory("TOOLS");
  fs::create_directory("alpha");
  Touch("B.BAS");
  Touch("A.BAS");
  Touch("c.bas");
  Touch("notes.txt");
  DirList list;
  int dirs = 0, files = 0;
  EXPECT_EQ(ReadDirectory("*.*", kAttrDirectory, 0xFF, list, dirs), kSearchNoMoreFiles);
  EXPECT_EQ(ReadDirectory("*.bas", 0xFF, kAttrDirectory | kAttrVolume, list, files),
            kSearchNoMoreFiles);
  EXPECT_EQ(dirs, 3);  // "..", TOOLS, alpha; never "."
  EXPECT_EQ(files, 3);
  std::vector<std::string> names;
  for (const DirEntry& e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"..", "TOOLS", "alpha", "A.BAS", "B.BAS", "c.bas"}));
  EXPECT_EQ(list[1].attr, kAttrDirectory);
  EXPECT_EQ(list[3].attr, 0);
  EXPECT_EQ(ReadDirectory("nowhere/*.*", 0xFF, 0xFF, list, files), kSearchPathNotFound);
}

TEST_F(FilePickerTest, ShowsTheListInTheBox) {
  fs::create_directory("TOOLS");
  Touch("B.BAS");
  Touch("A.BAS");
  Touch("skip.txt");
  struct Probe {
    static void Check() {
      // Box frame and title.
      EXPECT_EQ(tktest::Ch(8, 9), 218);
      EXPECT_EQ(tktest::Ch(73, 18), 217);
      EXPECT_EQ(tktest::Ch(8, 12), 179);
      EXPECT_EQ(Attr(8, 9), 0x70);
      // Entries: 4 a row, interior column 16k+3 (screen column 8 + that).
      EXPECT_EQ(Text(11, 10, 3), "..\\");
      EXPECT_EQ(Text(27, 10, 6), "TOOLS\\");
      EXPECT_EQ(Text(43, 10, 12), "A       .BAS");
      EXPECT_EQ(Text(59, 10, 12), "B       .BAS");
      // The highlight: a blank and the text, 15 cells, white on black.
      EXPECT_EQ(Attr(10, 10), 0x0F);
      EXPECT_EQ(Attr(24, 10), 0x0F);
      EXPECT_EQ(Attr(25, 10), 0x70);
      EXPECT_EQ(Text(9, 11, 64), std::string(64, ' '));
    }
  };
  // The probe looks at the screen while the picker waits for the Esc.
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  tktest::FillPattern();
  std::string before = tktest::Snapshot();
  EXPECT_EQ(PickFile("*.bas"), "");
  EXPECT_EQ(tktest::Snapshot(), before);  // the box area is restored
  EXPECT_EQ(fs::current_path(), root_);
  uint8_t s, e;
  platform::GetCursorScanLines(s, e);
  EXPECT_EQ(s, 12);
  EXPECT_EQ(e, 13);
}

TEST_F(FilePickerTest, TitleShowsDirectoryAndPattern) {
  fs::create_directories("WORK");
  Touch("WORK/IMAGE.BIN");
  fs::current_path("/");
  std::string dir = root_.string() + "/WORK/";
  std::string expectedTitle = " " + dir + "*.BIN ";
  static std::string s_title;
  s_title = expectedTitle;
  struct Probe {
    static void Check() {
      int x = 8 + (65 - int(s_title.size())) / 2;
      EXPECT_EQ(Text(x, 9, int(s_title.size())), s_title);
    }
  };
  ASSERT_LT(expectedTitle.size(), 61u) << "temporary directory name too long for the title";
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_EQ(PickFile(dir + "*.BIN"), "");
  // DOS form of the same mask: backslashes, and a directory named in another case.
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  std::string dosMask = root_.string() + "\\work\\*.bin";
  for (char& c : dosMask)
    if (c == '/') c = '\\';
  EXPECT_EQ(PickFile(dosMask), dir + "IMAGE.BIN");
  EXPECT_EQ(fs::current_path(), fs::path("/"));
}

TEST_F(FilePickerTest, EnterOnDirectoriesWalksTheTree) {
  fs::create_directories("SUB");
  Touch("SUB/INNER.BAS");
  Touch("TOP.BAS");
  // List here: .., SUB, TOP.BAS. Right to SUB, Enter; there: .., INNER.BAS.
  // Enter on ".." comes back; then Right twice to TOP.BAS.
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r\r");  // into SUB, then Enter on ".." (selection starts at 1)
  platform::ScriptExtended(kRightKey);
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  EXPECT_EQ(PickFile("*.BAS"), root_.string() + "/TOP.BAS");
  EXPECT_EQ(fs::current_path(), root_);

  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  EXPECT_EQ(PickFile("*.BAS"), root_.string() + "/SUB/INNER.BAS");
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(FilePickerTest, PastedSymbolsNeitherChooseNorClose) {
  Touch("ONE.BAS");
  Touch("TWO.BAS");
  // List: .., ONE.BAS, TWO.BAS. A pasted note (0Dh) does not choose "..", a pasted left
  // arrow (1Bh) does not close; Right, Right and Enter choose TWO.BAS.
  platform::ScriptKeys({{0x0D, 0, true}, {0x1B, 0, true}});
  platform::ScriptExtended(kRightKey);
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  EXPECT_EQ(PickFile("*.BAS"), root_.string() + "/TWO.BAS");
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
}

TEST_F(FilePickerTest, EmptyListingEndsAtOnce) {
  // A directory removed while it is the current one lists nothing at all, not even "..":
  // the picker ends with an empty result and reads no key.
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(root_ / "gone");
  EXPECT_EQ(PickFile("*.*"), "");
}

TEST_F(FilePickerTest, PagingThroughMoreThan32Entries) {
  DirList list;
  for (int i = 0; i < 33; ++i) {
    DirEntry e;
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.BAS", i);
    e.name = name;
    list.push_back(e);
  }
  struct Case {
    std::vector<uint8_t> scans;
    int expected;
    const char* what;
  };
  const Case cases[] = {
      {{}, 0, "Enter at once"},
      {{kRightKey, kRightKey, kRightKey, kRightKey}, 3, "Right stops at column 3"},
      {{kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey}, 28, "row 8"},
      {{kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey}, 32,
       "Down in row 8 scrolls: the view starts at entry 4"},
      {{kRightKey, kRightKey, kPgDnKey}, 6, "PgDn scrolls; the row stays"},
      {{kRightKey, kRightKey, kPgDnKey, kPgUpKey}, 2, "PgUp goes back"},
      {{kPgDnKey, kPgDnKey, kPgDnKey}, 4, "no page past the last"},
      {{kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kRightKey,
        kRightKey, kDownKey},
       32, "scrolling moves the column left to an entry"},
      {{kPgDnKey, kUpKey, kUpKey}, 0, "Up in row 1 scrolls back"},
      {{kLeftKey, kUpKey}, 0, "nothing left of column 0, nothing above"},
  };
  for (const Case& c : cases) {
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(tktest::FailOnScriptEnd);
    for (uint8_t s : c.scans) platform::ScriptExtended(s);
    platform::ScriptText("\r");
    EXPECT_EQ(PickFromList("T", list, true), c.expected) << c.what;
  }
}

TEST_F(FilePickerTest, ScrolledViewShowsLaterEntries) {
  DirList list;
  // Appended rather than "E" + std::to_string(...): GCC 12 at -O3 warns wrongly
  // (-Wrestrict) about the string operator+ on a literal.
  for (int i = 0; i < 40; ++i)
    list.push_back(DirEntry{std::string("E").append(std::to_string(100 + i)), 0, 0, 0});
  struct Probe {
    static void Check() {
      // After one PgDn the first row shows entries 4..7.
      EXPECT_EQ(Text(11, 10, 4), "E104");
      EXPECT_EQ(Text(59, 17, 4), "E135");
    }
  };
  platform::ScriptExtended(kPgDnKey);
  tktest::ScriptKeyAfterProbe(27, 0, Probe::Check);
  EXPECT_EQ(PickFromList("T", list, true), -1);
}

TEST_F(FilePickerTest, LongNamesAreShownDistinctAndReturnedWhole) {
  Touch("measurement-2026-01.bas");
  Touch("measurement-2026-02.bas");
  Touch("SHORT.BAS");
  DirList list;
  int n = 0;
  ReadDirectory("*.bas", 0xFF, kAttrDirectory, list, n);
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::string> labels = PickerLabels(list);
  EXPECT_EQ(labels[0], "SHORT   .BAS");
  EXPECT_NE(labels[1], labels[2]);
  for (const std::string& l : labels) EXPECT_LE(l.size(), 13u) << l;
  EXPECT_EQ(labels[1].find('~') != std::string::npos, true) << labels[1];
  // The picker lists "..", SHORT.BAS and the two long names.
  platform::ScriptExtended(kRightKey);
  platform::ScriptExtended(kRightKey);
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  EXPECT_EQ(PickFile("*.bas"), root_.string() + "/measurement-2026-02.bas");
}

// UTF-8 names are shown by their code page 437 characters and measured in characters:
// "Übung.BAS" fits a cell, a long one is shortened without cutting a character. Names
// in another encoding show as their bytes. Picked, a name comes back as it is on disk.
TEST_F(FilePickerTest, Utf8NamesAreShownByTheirCharacters) {
  Touch("\xC3\x9C" "bung.BAS");
  Touch("Gr\xC3\xBC\xC3\x9F" "e-aus-dem-Labor.BAS");
  Touch("M\xE4rz.BAS");
  DirList list;
  int n = 0;
  ReadDirectory("*.BAS", 0xFF, kAttrDirectory, list, n);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(PickerLabels(list), (std::vector<std::string>{"Gr\x81\xE1" "e-~1.BAS",
                                                          "M\xE4rz    .BAS",
                                                          "\x9A" "bung   .BAS"}));
  platform::ScriptExtended(kRightKey);
  platform::ScriptText("\r");
  EXPECT_EQ(PickFile("*.BAS"), root_.string() + "/Gr\xC3\xBC\xC3\x9F" "e-aus-dem-Labor.BAS");
}

TEST_F(FilePickerTest, PickFromListLeavesConsoleStateAlone) {
  OpenPlainWindow(1, 1, 30, 5);
  platform::GotoXY(3, 2);
  platform::SetTextAttr(0x1E);
  DirList list = {DirEntry{"ONE.BAS", 0, 0, 0}};
  platform::ScriptText("\r");
  EXPECT_EQ(PickFromList("T", list, true), 0);
  EXPECT_EQ(platform::WhereX(), 3);
  EXPECT_EQ(platform::WhereY(), 2);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
  EXPECT_EQ(PickFromList("T", DirList{}, true), -1);
}

TEST_F(FilePickerTest, RootListsNoParentDirectory) {
  // ".." stands for the parent; a root has none, however it is named.
  struct Row {
    const char* what;
    const char* cwd;
    const char* pattern;
  };
  const Row rows[] = {
      {"the current directory is the root", "/", "*.*"},
      {"the root named in the pattern", nullptr, "/*.*"},
  };
  for (const Row& r : rows) {
    if (r.cwd) fs::current_path(r.cwd);
    DirList list;
    int dirs = 0;
    EXPECT_EQ(ReadDirectory(r.pattern, kAttrDirectory, 0xFF, list, dirs), kSearchNoMoreFiles)
        << r.what;
    EXPECT_GT(dirs, 0) << r.what;
    for (const DirEntry& e : list) EXPECT_NE(e.name, "..") << r.what;
    fs::current_path(root_);
  }
}
