/*
 * Drives the editor's block commands (^K with y, c, v, r or w) through scripted keys and compares
 * the text, cursor and files they leave. Delete, copy and move are tables handed to RunBlockCases;
 * the file tests build a Session themselves, set text and cursor, call Run and then check. The
 * first Enter sets the start mark and the second the end mark, whose own character is outside the
 * block; copy and move take a third Enter for the new position. The memory budget and the recorded
 * prompt rows live outside the Session, so a test that depends on them sets them up before Run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "editor/blocks.h"
#include "editor/editorview.h"
#include "editor_harness.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/memory.h"
#include "platform/terminal/screen.h"

namespace {

using editor_test::Session;
using Lines = std::vector<std::string>;
using editor_test::Numbered;

// Marking restricts what the keys may do, and the flag sits in the shared editor state rather than
// in the Session. Cancelled and refused commands have to set it back just like completed ones, or
// later typing would stay blocked.
void CheckEditingAllowedAgain() { EXPECT_TRUE(editor::Editor().editingAllowed); }

void RunBlockCases(const std::vector<editor_test::CommandCase>& cases) {
  editor_test::RunCommandCases(cases, CheckEditingAllowedAgain);
}

// From column 5 these four steps put the end mark on column 9, so columns 5 to 8, "efgh", go and
// "abcdij" is left.
const std::string R4 = "{Right}{Right}{Right}{Right}";

// An empty or backward block changes nothing, and the cursor stays where the last mark was tried.
// Across lines, the head of the first line is joined to the tail of the last: "ab" of "abcd" and
// "yz" of "wxyz" give "abyz", and the lines between vanish. A start mark behind the line's end
// adds no padding, so "ab" marked at column 5 joins to "abcd", unlike {Del} at such a column,
// which pads first.
TEST(EditorBlocks, DeleteBlock) {
  RunBlockCases({
      {"four characters of one line", {"l1", "l2", "abcdefghij"}, 5, 3,
       "{^K}y{Enter}" + R4 + "{Enter}", {"l1", "l2", "abcdij"}, 5, 3},
      {"start equal to end", {"abcdef"}, 3, 1, "{^K}Y{Enter}{Enter}", {"abcdef"}, 3, 1},
      {"end before start", {"abcdef"}, 3, 1, "{^K}{^Y}{Enter}{Left}{Enter}", {"abcdef"}, 2, 1},
      {"end on an earlier line", {"ab", "cd"}, 1, 2, "{^K}y{Enter}{Up}{Right}{Enter}", {"ab", "cd"}, 2, 1},
      {"whole lines 2 and 3", {"1", "2", "3", "4", "5"}, 1, 2, "{^K}y{Enter}{Down}{Down}{Enter}",
       {"1", "4", "5"}, 1, 2},
      {"middle of line 2 to middle of line 4", {"1", "abcd", "x", "wxyz", "5"}, 3, 2,
       "{^K}y{Enter}{Down}{Down}{Enter}", {"1", "abyz", "5"}, 3, 2},
      {"start behind its line's end joins without blanks", {"ab", "cd"}, 5, 1,
       "{^K}y{Enter}{Down}{Home}{Enter}", {"abcd"}, 5, 1},
      {"^U at the start mark cancels", {"abcdef"}, 2, 1, "{^K}y{Right}{^U}", {"abcdef"}, 3, 1},
      {"^U at the end mark cancels", {"abcdef"}, 2, 1, "{^K}y{Enter}{Right}{^U}", {"abcdef"}, 3, 1},
      {"^Q F, L and Y do nothing while marking", {"abc"}, 1, 1,
       "{^K}y{^Q}f{^Q}y{^Q}l{Enter}{Right}{Enter}", {"bc"}, 1, 1},
      {"^Q moves while marking", {"abc def"}, 1, 1, "{^K}y{Enter}{End}{Enter}", {""}, 1, 1},
      {"word and page keys while marking", {"abc def", "x"}, 1, 1, "{^K}y{Enter}{^F}{Enter}",
       {"def", "x"}, 1, 1},
  });
}

// A pasted section sign (15h, the code of ^U) does not cancel the marking, a pasted note
// (0Dh) sets no mark: the block is the one character the Enter keys mark.
TEST(EditorBlocks, PastedSymbolsNeitherCancelNorMark) {
  // Third field true makes a key literal. The real Enter after the two literals marks column 1, ^D
  // steps to column 2, and the last real Enter marks the end there, so just "a" is deleted. Had
  // the literal 15h cancelled, the text would not end as "bcdef".
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"abcdef"});
  platform::ScriptKeys({{0x0B, 0}, {'y', 0}, {0x15, 0, true}, {0x0D, 0, true}, {0x0D, 0},
                        {0x04, 0}, {0x0D, 0, true}, {0x0D, 0}});
  s.Run("");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"bcdef"});
  EXPECT_EQ(s.keysLeft, 0);
}

// The copy goes in before the new position, and the cursor ends at its start. A position inside
// the block is allowed, since the source is taken as it was marked: "bcd" of "abcdef" inserted at
// column 3 gives "ab" + "bcd" + "cdef". A position behind the line's end is padded with blanks.
// Text beyond column 255 is dropped: 250 characters leave room for five of "abcdefgh".
TEST(EditorBlocks, CopyBlock) {
  RunBlockCases({
      {"one line", {"abcdef"}, 2, 1, "{^K}c{Enter}{Right}{Right}{Enter}{End}{Left}{Enter}",
       {"abcdebcf"}, 6, 1},
      {"three lines into the middle of a line", {"A1", "B2", "C3", "xyz"}, 2, 1,
       "{^K}C{Enter}{Down}{Down}{Enter}{Down}{Enter}", {"A1", "B2", "C3", "x1", "B2", "Cyz"}, 2, 4},
      {"new position inside the block", {"abcdef"}, 2, 1,
       "{^K}c{Enter}{Right}{Right}{Right}{Enter}{Left}{Left}{Enter}", {"abbcdcdef"}, 3, 1},
      {"new position behind a line's end pads it", {"ab", "x"}, 1, 1,
       "{^K}c{Enter}{Right}{Enter}{Down}{Right}{Right}{Right}{Enter}", {"ab", "x   a"}, 5, 2},
      {"an inserted line is cut at 255", {std::string(250, 'q'), "abcdefgh"}, 1, 2,
       "{^K}c{Enter}{End}{Enter}{Up}{^Q}d{Enter}", {std::string(250, 'q') + "abcde", "abcdefgh"}, 251, 1},
  });
}

// Removing the block shifts whatever stands behind it, so the new position has to be corrected.
// With "bc" taken out of "abcdefgh", position 7 becomes 5 and the result is "adef" + "bc" + "gh".
// A one-line block dropped on its own end or inside itself leaves the text and puts the cursor on
// the block's start, whereas a multi-line block aimed into its own first or last line is refused
// and the cursor stays at the refused position.
TEST(EditorBlocks, MoveBlock) {
  Lines moved = {"line 1", "line 5", "line 6", "line 7", "line 8", "line 9",
                 "line 2", "line 3", "line 4", "line 10", "line 11", "line 12"};
  RunBlockCases({
      {"lines 2-4 to line 10", Numbered(12), 1, 2,
       "{^K}v{Enter}{Down}{Down}{Down}{Enter}{Down}{Down}{Down}{Down}{Down}{Enter}", moved, 1, 7},
      {"multi-line block into its own first line is refused", {"a", "bc", "d", "e"}, 1, 2,
       "{^K}v{Enter}{Down}{Right}{Enter}{Up}{Right}{Enter}", {"a", "bc", "d", "e"}, 3, 2},
      {"multi-line block into its own last line is refused", {"a", "bc", "d", "e"}, 1, 2,
       "{^K}v{Enter}{Down}{Right}{Enter}{Enter}", {"a", "bc", "d", "e"}, 2, 3},
      {"multi-line block upwards", {"1", "2", "a", "b", "c"}, 1, 3,
       "{^K}v{Enter}{Down}{Down}{Enter}{^Q}r{Enter}", {"a", "b", "1", "2", "c"}, 1, 1},
      {"one line, new position behind it", {"abcdefgh"}, 2, 1,
       "{^K}v{Enter}{Right}{Right}{Enter}{Right}{Right}{Right}{Enter}", {"adefbcgh"}, 5, 1},
      {"one line, new position before it", {"abcdefgh"}, 5, 1,
       "{^K}v{Enter}{Right}{Right}{Enter}{Home}{Enter}", {"efabcdgh"}, 1, 1},
      {"one line, new position at the end mark leaves the text", {"abcdefgh"}, 2, 1,
       "{^K}v{Enter}{Right}{Right}{Enter}{Enter}", {"abcdefgh"}, 2, 1},
      {"one line, new position inside the block leaves the text", {"abcdefgh"}, 2, 1,
       "{^K}v{Enter}{Right}{Right}{Enter}{Left}{Enter}", {"abcdefgh"}, 2, 1},
      {"one line to another line", {"abc", "xyz"}, 2, 1,
       "{^K}v{Enter}{Right}{Enter}{Down}{Home}{Enter}", {"ac", "bxyz"}, 1, 2},
      {"block in a later line, cursor row above it", {"1", "2", "3", "ab", "cd"}, 1, 4,
       "{^K}v{Enter}{Down}{Right}{Enter}{Up}{Up}{Up}{Up}{Enter}", {"1ab", "c", "2", "3", "d"}, 2, 1},
  });
}

using BlockFiles = editor_test::ScratchDirTest;

// The file's text goes in at the cursor, between "ab" and "cd". A final CR LF decides where "cd"
// ends up: without it the rest joins the last line read ("X2cd"), with it the rest gets a line of
// its own.
TEST_F(BlockFiles, ReadBlockWithAndWithoutFinalLineEnd) {
  Write("open.txt", "X1\r\nX2");
  Write("closed.txt", "X1\r\nX2\r\n");
  Write("one.txt", "mid");
  Write("empty.txt", "");
  struct ReadCase {
    const char* file;
    Lines want;
  } cases[] = {
      {"open.txt", {"abX1", "X2cd"}},
      {"closed.txt", {"abX1", "X2", "cd"}},
      {"one.txt", {"abmidcd"}},
      {"empty.txt", {"abcd"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file);
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text({"abcd"});
    s.column = 3;
    s.Run("{^K}r" + Path(c.file) + "{Enter}");
    EXPECT_EQ(editor_test::Lines(s.text), c.want);
    EXPECT_EQ(s.column, 3);  // the cursor stands at the start of the inserted text
    EXPECT_EQ(s.lineNo, 1u);
    EXPECT_EQ(s.keysLeft, 0);
    // Zero means that no screen row differs from what it should show, so the insertion was also
    // redrawn properly.
    EXPECT_EQ(s.FirstWrongRow(), 0);
  }
}

TEST_F(BlockFiles, ReadBlockAsksAgainForAnUnreadableName) {
  Write("good.txt", "G");
  Session s;
  s.text = editor_test::Text({"ab"});
  // The first Enter fails on the missing file, Esc dismisses the reason, and the prompt then takes
  // a second name without a new ^K r.
  s.Run("{^K}r" + Path("missing.txt") + "{Enter}{Esc}" + Path("good.txt") + "{Enter}");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"Gab"});
  EXPECT_EQ(s.keysLeft, 0);
  EXPECT_EQ(s.overruns, 0);
}

TEST_F(BlockFiles, ReadBlockRefusesWhatIsNoFileAndStopsAtTheMemoryBudget) {
  // A FIFO without writer would block for ever, /dev/zero never ends: both are refused
  // with the reason, and the text stays as it was.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("dir");
  for (const char* name : {"fifo", "/dev/zero", "dir"}) {
    SCOPED_TRACE(name);
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text({"ab"});
    // After Esc has dismissed the reason the prompt is open again; the last Enter gives it an
    // empty name, which ends the command without reading.
    s.Run("{^K}r" + std::string(name) + "{Enter}{Esc}{Enter}");
    EXPECT_EQ(editor_test::Lines(s.text), Lines{"ab"});
    EXPECT_EQ(s.keysLeft, 0);
  }
  // A 1 TiB sparse file: read only as far as the budget goes, then the editor warns.
  { std::ofstream create("huge"); }
  // The stream above is closed by its block before the size is set. The shift needs a 64-bit
  // operand, as 1 << 40 does not fit an int.
  std::filesystem::resize_file(std::filesystem::path("huge"), uintmax_t(1) << 40);
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"ab"});
  // Set after the text exists, so its memory already counts as used. That leaves 20000 bytes for
  // the read before free memory reaches MemoryFloor.
  platform::SetMemoryBudget(platform::Memory().used + editor::MemoryFloor + 20000);
  s.Run("{^K}rhuge{Enter}");
  // The file holds only zero bytes and no line end, so more than one line shows that overlong
  // input is broken up. The floor is checked from below: reading stops once free memory has
  // dropped under it, not before.
  EXPECT_GT(editor_test::Lines(s.text).size(), 1u);
  EXPECT_LT(editor::FreeMemory(), editor::MemoryFloor);
  EXPECT_EQ(s.keysLeft, 0);
}

TEST_F(BlockFiles, ReadBlockWithAnEmptyNameDoesNothing) {
  Session s;
  s.text = editor_test::Text({"ab"});
  // The x after the empty name has to land in the text, which shows that the prompt is closed and
  // the keys go to the editor again.
  s.Run("{^K}r{Enter}x");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"xab"});
  EXPECT_EQ(s.StatusRow().substr(0, 8), "   Zeile");  // the prompt row is restored
}

TEST_F(BlockFiles, WriteBlockBytes) {
  Session s;
  s.text = editor_test::Text({"abcd", "middle", "wxyz", "rest"});
  s.column = 3;
  s.Run("{^K}w{Enter}{Down}{Down}{Enter}" + Path("multi.txt") + "{Enter}");
  EXPECT_EQ(Read("multi.txt"), "cd\r\nmiddle\r\nwx");
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{"abcd", "middle", "wxyz", "rest"}));

  editor_test::FreshWorld();
  Session one;
  one.text = editor_test::Text({"abcdef"});
  one.column = 2;
  one.Run("{^K}w{Enter}{Right}{Right}{Enter}" + Path("one.txt") + "{Enter}");
  EXPECT_EQ(Read("one.txt"), "bc");
}

// The row-1 texts seen while the editor waited for keys.
std::vector<std::string>& SeenPromptRows() {
  // Static because RecordPromptRow takes no argument through which a test could pass its own list.
  // It outlives a case, so the test has to clear it before each run.
  static std::vector<std::string> rows;
  return rows;
}
// Forty cells are enough for the question, which is 37 characters long.
void RecordPromptRow() { SeenPromptRows().push_back(platform::ScreenText(Session::kLeft, Session::kTop, 40)); }

TEST_F(BlockFiles, WriteBlockAsksBeforeReplacingAFile) {
  // The literal is split after \x9A because the following "be" are hex digits and would be read as
  // part of the escape.
  const std::string question = "Datei existiert. \x9A" "berschreiben j/n ? ";
  struct Case {
    const char* answer;
    std::string want;
  };
  // Only J writes; an extended key answers no and leaves nothing behind to be typed.
  const Case cases[] = {{"n", "precious"}, {"j", "bc"}, {"J", "bc"}, {"{F2}", "precious"},
                        {"{Esc}", "precious"}, {"{Enter}", "precious"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    editor_test::FreshWorld();
    // Written anew for each answer, since the j and J cases replace the contents.
    Write("precious.txt", "precious");
    Session s;
    s.text = editor_test::Text({"abcdef"});
    s.column = 2;
    const int64_t t0 = platform::NowUs();
    // Times are in microseconds from t0: the command's keys start at once, the answer comes after
    // 2 s and the Esc that leaves the editor 0.1 s later. With the {Esc} answer, the first Esc is
    // used up by the question and the second one leaves.
    editor_test::ScriptTimed("{^K}w{Enter}{Right}{Right}{Enter}" + Path("precious.txt") + "{Enter}",
                             t0, 10000);
    // The answer comes after a pause in which the keyboard tick looks at the screen.
    editor_test::ScriptTimed(c.answer, t0 + 2000000, 10000);
    editor_test::ScriptTimed("{Esc}", t0 + 2100000, 10000);
    SeenPromptRows().clear();
    platform::SetTickHook(RecordPromptRow);
    s.Run("", false);
    // Taken off before the checks, so later runs no longer add rows to the list.
    platform::SetTickHook(nullptr);
    EXPECT_EQ(Read("precious.txt"), c.want);
    EXPECT_EQ(editor_test::Lines(s.text), Lines{"abcdef"});
    EXPECT_EQ(s.keysLeft, 0);
    EXPECT_EQ(s.overruns, 0);
    const auto& seen = SeenPromptRows();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& row) {
      return row.substr(0, question.size()) == question;
    })) << "the question was never shown";
    EXPECT_EQ(s.StatusRow().substr(0, 8), "   Zeile");  // the prompt row is restored
  }
  // A new name is written without a question.
  editor_test::FreshWorld();
  Session fresh;
  fresh.text = editor_test::Text({"abcdef"});
  fresh.column = 2;
  fresh.Run("{^K}w{Enter}{Right}{Enter}" + Path("new.txt") + "{Enter}");
  // Had the question come up for a new name, the next key would have been taken as its answer
  // instead of the file being written.
  EXPECT_EQ(Read("new.txt"), "b");
  EXPECT_EQ(fresh.keysLeft, 0);
}

TEST_F(BlockFiles, WrittenBlockReadBackAtItsEndRepeatsIt) {
  Session s;
  s.text = editor_test::Text({"abcdef"});
  s.column = 2;
  // Writing leaves the cursor on the end mark, column 4, and the read inserts there: "abc" + "bc"
  // + "def".
  s.Run("{^K}w{Enter}{Right}{Right}{Enter}" + Path("b.txt") + "{Enter}{^K}r" + Path("b.txt") +
        "{Enter}");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"abcbcdef"});
}

TEST_F(BlockFiles, WriteBlockFailureIsShownAndTheTextStays) {
  Session s;
  s.text = editor_test::Text({"abcdef"});
  s.column = 2;
  // A name in a directory that does not exist: the reason stands in row 1 until Esc.
  s.Run("{^K}w{Enter}{Right}{Enter}" + Path("none/x.txt") + "{Enter}{Esc}");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"abcdef"});
  EXPECT_EQ(s.overruns, 0);
  EXPECT_EQ(s.keysLeft, 0);
  // The write must not create the missing directory on its way.
  EXPECT_FALSE(std::filesystem::exists(Path("none")));
}

TEST(EditorBlocksMemory, CopyLeavesOutMiddleLinesWhenMemoryIsShort) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"first", "m1", "m2", "m3", "last", "to"});
  s.column = 3;
  platform::SetMemoryBudget(platform::Memory().used + 5000);  // below the floor already
  // The block runs from column 3 of "first" to column 3 of "last". Its first part "rst" and last
  // part "la" still go in before "to", giving "rst" and "lato", while m1 to m3 are left out. The
  // command goes through with a shortened block instead of being refused.
  s.Run("{^K}c{Enter}{Down}{Down}{Down}{Down}{Enter}{Down}{Home}{Enter}");
  // Only the block's first and last parts are copied.
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{"first", "m1", "m2", "m3", "last", "rst", "lato"}));
}

}  // namespace
