/*
 * Runs the editor on prepared texts with scripted keys and compares the resulting screen rows,
 * colours, cursor, bells and text with fixed expectations. A test fills a Session with text and a
 * start position, runs it, then reads back both the Session and the emulated screen. Editor mode,
 * memory budget and screen are shared by all sessions, so the fixture resets them before each
 * test, and a second session in the same test calls FreshWorld first unless it is meant to inherit
 * state. The later tests use RunBurst, where keys are already waiting while the editor draws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/editorview.h"
#include "editor_harness.h"
#include "platform/terminal/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/terminal/screen.h"
#include "tuikit/helpviewer.h"

namespace {

using editor_test::Repeat;
using editor_test::Session;
using Lines = std::vector<std::string>;
using editor_test::Numbered;

// Fills with blanks up to the width, 75 for a text row; the status row passes 78. Comparing padded
// rows also proves that nothing stale is left behind the text. A longer string would be cut to the
// width.
std::string Padded(const std::string& s, int width = 75) {
  std::string out = s;
  out.resize(size_t(width), ' ');
  return out;
}

class EditorView : public ::testing::Test {
 protected:
  void SetUp() override { editor_test::FreshWorld(); }
};

// The attribute string drops the first screen cell, so its offsets match the status text: "Zeile"
// ends at offset 7, the number 12 stands at 9 and 10, and the mode word begins at 25.
TEST_F(EditorView, StatusLineShowsPositionAndMode) {
  Session s;
  s.text = editor_test::Text(Numbered(30));
  s.lineNo = 12;
  s.row = 3;
  s.column = 7;
  s.Run("");
  EXPECT_EQ(s.StatusRow(), Padded("   Zeile 12   Spalte 7   Einf\x81gen", 78));
  std::string attrs = platform::ScreenRowAttrs(Session::kTop).substr(1, 33);
  EXPECT_EQ(attrs.substr(0, 8), std::string(8, '\x0F'));   // labels bright
  EXPECT_EQ(attrs.substr(9, 2), std::string(2, '\x07'));   // numbers normal
  EXPECT_EQ(attrs.substr(25, 8), std::string(8, '\x0F'));  // mode word bright

  editor_test::FreshWorld();
  Session o;
  o.text = editor_test::Text({"x"});
  o.Run("{Ins}");
  // One blank more follows the one-digit number, so "Spalte" keeps its place. The literal is split
  // because b and e are hex digits and would otherwise be read as part of the \x9A escape.
  EXPECT_EQ(o.StatusRow(), Padded("   Zeile 1    Spalte 1   \x9A" "berschreiben", 78));
  EXPECT_TRUE(editor::Editor().overwriteMode);  // kept for the next run

  // No FreshWorld here on purpose: this session must start in the overwrite mode the previous one
  // left, so that ^V has something to switch back.
  Session back;
  back.text = editor_test::Text({"x"});
  back.Run("{^V}");
  EXPECT_EQ(back.StatusRow(), Padded("   Zeile 1    Spalte 1   Einf\x81gen", 78));
}

TEST_F(EditorView, TextRowsColoursAndControlCharacters) {
  Session s;
  s.text = editor_test::Text({"a\tb\x1B", "\x84" "x"});
  s.Run("");
  EXPECT_EQ(s.TextRow(1), Padded("aIb["));
  // A control character appears as the letter 40h above it in its own colour: Tab (09h) as I, Esc
  // (1Bh) as [. The four cells and the 71 blanks make up the 75 columns.
  EXPECT_EQ(s.TextRowAttrs(1), "\x0B\x04\x0B\x04" + std::string(71, '\x0B'));
  EXPECT_EQ(s.TextRow(2), Padded("\x84x"));
  // Below the text: blank rows in the text colour, down to the 17th text row.
  for (int row = 3; row <= 17; ++row) {
    EXPECT_EQ(s.TextRow(row), Padded(""));
    EXPECT_EQ(s.TextRowAttrs(row), std::string(75, '\x0B'));
  }
  // The row below the text area is not touched.
  EXPECT_EQ(platform::ScreenText(Session::kLeft, Session::kTop + 18, 75), Padded(""));
  EXPECT_EQ(platform::CellAttr(Session::kLeft, Session::kTop + 18), 0x07);
}

TEST_F(EditorView, EmptyTextStartsWithOneEmptyLine) {
  Session s;
  s.column = 40;
  s.row = 9;
  s.lineNo = 70;
  s.Run("");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{""});
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.lineNo, 1u);
  EXPECT_FALSE(s.result.changed);
}

TEST_F(EditorView, HorizontalScrolling) {
  std::string digits;
  for (int i = 0; i < 150; ++i) digits += char('0' + i % 10);
  Session s;
  s.text = editor_test::Text({digits});
  s.column = 100;
  s.Run("{Right}");
  // Started with 26 columns scrolled out: the cursor sat in window column 74, one step
  // right puts it in column 75 without scrolling.
  EXPECT_EQ(s.TextRow(1), digits.substr(26, 75));
  EXPECT_EQ(platform::WhereX(), 75);
  EXPECT_EQ(s.column, 101);

  editor_test::FreshWorld();
  Session t;
  t.text = editor_test::Text({digits});
  t.column = 100;
  t.Run("{Right}{Right}");
  // Column 102 no longer fits with 26 columns scrolled out, so the view moves by one: 102 - 27 =
  // 75, and the cursor stays at the right edge.
  EXPECT_EQ(t.TextRow(1), digits.substr(27, 75));
  EXPECT_EQ(platform::WhereX(), 75);

  editor_test::FreshWorld();
  Session home;
  home.text = editor_test::Text({digits});
  home.column = 100;
  home.Run("{Home}");
  EXPECT_EQ(home.TextRow(1), digits.substr(0, 75));
  EXPECT_EQ(platform::WhereX(), 1);
}

TEST_F(EditorView, MemoryWarningBeforeEveryKey) {
  // The budget is set after the fixture's reset, which would otherwise undo it; the second session
  // shows that FreshWorld brings back the normal status line.
  platform::SetMemoryBudget(5000);
  Session s;
  s.text = editor_test::Text({"abc"});
  int bells = platform::Screen().bellsTotal;
  s.Run("xy");
  EXPECT_EQ(s.StatusRow().substr(0, 13), "SpeicherVoll!");
  EXPECT_EQ(platform::Screen().bellsTotal - bells, 3);  // before x, y and Esc
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"xyabc"});  // editing goes on

  editor_test::FreshWorld();
  Session plenty;
  plenty.text = editor_test::Text({"abc"});
  plenty.Run("x");
  EXPECT_EQ(plenty.StatusRow().substr(0, 8), "   Zeile");
  EXPECT_EQ(platform::Screen().bellsTotal, 0);
}

// A line holds at most 255 characters, so one more is refused with a single bell and the line
// stays as it was.
TEST_F(EditorView, BellOnRefusedTyping) {
  Session s;
  s.text = editor_test::Text({Repeat('a', 255)});
  s.Run("b");
  EXPECT_EQ(platform::Screen().bellsTotal, 1);
  EXPECT_EQ(editor_test::Lines(s.text), Lines{Repeat('a', 255)});
}

TEST_F(EditorView, LargeLineNumbersKeepTheLabels) {
  Session s;
  s.text = editor_test::Text(Numbered(100002));
  s.lineNo = 100001;
  s.Run("");
  // Six digits fill the whole field between the two labels, which leaves no blank on either side
  // but does not push "Spalte" along.
  EXPECT_EQ(s.StatusRow().substr(0, 24), "   Zeile100001Spalte 1  ");
  EXPECT_EQ(s.lineNo, 100001u);
  EXPECT_EQ(s.TextRow(s.row), Padded("line 100001"));
}

TEST_F(EditorView, WithoutStatusLine) {
  Session s;
  s.statusLine = false;
  s.height = 18;
  s.text = editor_test::Text(Numbered(40));
  s.lineNo = 17;
  s.row = 17;
  s.Run("");
  // 18 text rows, the cursor in rows 1..17.
  EXPECT_EQ(s.row, 17);
  EXPECT_EQ(s.TextRow(1), Padded("line 1"));
  EXPECT_EQ(s.TextRow(18), Padded("line 18"));
}

TEST_F(EditorView, HelpKeyShowsTheStartTopic) {
  std::string error;
  const std::string folder = platform::MakePrivateFolder("vk-editor-help-", error);
  ASSERT_FALSE(folder.empty()) << error;
  const std::filesystem::path file = std::filesystem::path(folder) / "EDITOR.HLP";
  {
    // The inner block closes the stream, so the file is completely written before the editor reads
    // it.
    std::ofstream out(file, std::ios::binary);
    out << "#Anfang\r\n10 5 60 12\r\nEditor-Hilfe\r\n#\r\nhelpend\r\n";
  }
  tuikit::BindHelpFile(file.string());
  Session s;
  s.text = editor_test::Text({"abc"});
  s.Run("{F1}{Esc}x");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"xabc"});  // nothing typed by F1 itself
  EXPECT_EQ(s.TextRow(1), Padded("xabc"));                // the help window is gone
  EXPECT_TRUE(s.result.error.empty());

  // A help file whose window line is broken ends the run with the reason; the text stays.
  {
    std::ofstream out(file, std::ios::binary);
    out << "#Anfang\r\nzehn 5 60 12\r\nText\r\n#\r\nhelpend\r\n";
  }
  editor_test::FreshWorld();
  tuikit::BindHelpFile(file.string());
  Session bad;
  bad.text = editor_test::Text({"abc"});
  bad.Run("x{F1}y", false);
  EXPECT_FALSE(bad.result.error.empty());
  EXPECT_EQ(editor_test::Lines(bad.text), Lines{"xabc"});
  // F1 ends the run at once, so the y is never read, while the x typed before it is kept.
  EXPECT_EQ(bad.keysLeft, 1);
  std::filesystem::remove_all(folder);
}

// ---- the repeat mechanism: keys waiting while a repeatable command draws ----

TEST_F(EditorView, HeldDownKeyMovesOneLinePerKey) {
  Session s;
  s.text = editor_test::Text(Numbered(100));
  s.lineNo = 16;
  s.row = 16;
  s.RunBurst("{^X}{^X}{^X}{^X}{^X}");
  EXPECT_EQ(s.lineNo, 21u);
  EXPECT_EQ(s.row, 16);
  EXPECT_EQ(s.TextRow(1), Padded("line 6"));
  EXPECT_EQ(s.TextRow(16), Padded("line 21"));
  EXPECT_EQ(s.TextRow(17), Padded("line 22"));
}

TEST_F(EditorView, HeldKeyAtTheEndOfTheTextDrawsTheScreenOnceMore) {
  Session s;
  s.text = editor_test::Text(Numbered(20));
  s.lineNo = 16;
  s.row = 16;
  s.RunBurst("{^X}{^X}{^X}{^X}{^X}{^X}{^X}{^X}{^X}{^X}");
  EXPECT_EQ(s.lineNo, 20u);
  EXPECT_EQ(s.TextRow(1), Padded("line 5"));
  EXPECT_EQ(s.TextRow(16), Padded("line 20"));
  EXPECT_EQ(s.TextRow(17), Padded(""));
  EXPECT_EQ(s.keysLeft, 0);
}

// The redraw after ^X reads waiting keys to look for a repeat; the a is not one and is dropped, so
// the text must stay unchanged.
TEST_F(EditorView, OtherKeyDuringARepeatedRedrawIsLost) {
  Session s;
  s.text = editor_test::Text(Numbered(30));
  s.lineNo = 16;
  s.row = 16;
  s.RunBurst("{^X}a");
  EXPECT_EQ(s.lineNo, 17u);
  EXPECT_EQ(editor_test::Lines(s.text), Numbered(30));
}

TEST_F(EditorView, RepeatedCommandsTable) {
  struct RepeatCase {
    const char* what;
    Lines text;
    int column, row;
    uint32_t lineNo;
    std::string burst;
    Lines want;
    uint32_t wantLineNo;
  };
  const Lines t100 = Numbered(100);
  const RepeatCase cases[] = {
      {"held ^N inserts empty lines", {"abc"}, 2, 1, 1, "{^N}{^N}{^N}", {"a", "", "", "bc"}, 1},
      {"held ^Y removes lines", {"a", "b", "c", "d"}, 1, 1, 1, "{^Y}{^Y}", {"c", "d"}, 1},
      {"held ^Y stops at the last line", {"a", "b"}, 1, 1, 1, "{^Y}{^Y}{^Y}", {""}, 1},
      {"held PgDn", t100, 1, 1, 1, "{^C}{^C}{^C}", t100, 46},
      {"held PgUp", t100, 1, 16, 80, "{^R}{^R}", t100, 50},
      {"held Up at row 1", t100, 1, 1, 50, "{^E}{^E}{^E}", t100, 47},
      {"held ^Z", t100, 1, 1, 10, "{^Z}{^Z}{^Z}{^Z}", t100, 14},
      {"held ^W", t100, 1, 16, 50, "{^W}{^W}{^W}", t100, 47},
      // A ^W with the first line on top does nothing and leaves no repeat key behind:
      // the redraw of ^Q R then reads no keys, and the a is typed.
      {"no-op ^W leaves the repeat key 0", {"x", "y"}, 1, 1, 1, "{^W}{^Q}ra", {"ax", "y"}, 1},
      // Side moves of other commands read no keys: nothing typed ahead is lost, and the
      // join of Backspace hits the line above.
      {"typing after Enter at the lowest row", Numbered(30), 1, 16, 16, "{Enter}abc",
       [] {
         Lines l = Numbered(30);
         l[15] = "";
         l.insert(l.begin() + 16, "abcline 16");
         return l;
       }(),
       17},
      {"Backspace at row 1 with Up typed ahead", {"1", "2", "3", "four", "five"}, 1, 1, 5,
       "{BS}{Up}", {"1", "2", "3", "fourfive"}, 3},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text(c.text);
    s.column = uint16_t(c.column);
    s.row = uint16_t(c.row);
    s.lineNo = c.lineNo;
    s.RunBurst(c.burst);
    EXPECT_EQ(editor_test::Lines(s.text), c.want);
    EXPECT_EQ(s.lineNo, c.wantLineNo);
    // A repeat key left set would let a later redraw swallow keys, so every case must end with 0.
    EXPECT_EQ(editor::Editor().repeatKey, 0);
    EXPECT_EQ(s.overruns, 0);
  }
}

}  // namespace
