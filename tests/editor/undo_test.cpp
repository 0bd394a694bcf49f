#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/editorview.h"
#include "editor/undo.h"
#include "editor_harness.h"
#include "platform/files/files.h"
#include "platform/memory.h"

namespace {

using editor_test::Repeat;
using editor_test::Session;
using Lines = std::vector<std::string>;
using editor_test::Numbered;

// Each change, then ^U: the text as it was and the cursor where the change was. The
// harness also checks that every text row on the screen shows the final text.
TEST(EditorUndo, EveryKindOfChangeIsOneStep) {
  const Lines five = {"1", "2", "3", "4", "5"};
  editor_test::RunCommandCases({
      {"typing in one line", {"abc"}, 2, 1, "XYZ{^U}", {"abc"}, 2, 1},
      {"typing, Backspace and Del in one line are one step", {"abcd"}, 4, 1,
       "{BS}{BS}xy{Del}{Left}{^T}{^U}", {"abcd"}, 2, 1},
      {"^P character", {"ab"}, 2, 1, "{^P}I{^U}", {"ab"}, 2, 1},
      {"overwrite mode", {"abc"}, 1, 1, "{Ins}XY{Ins}{^U}", {"abc"}, 1, 1},
      {"two lines typed in are two steps", {"ab", "cd"}, 1, 1, "1{Down}2{^U}", {"1ab", "cd"}, 2, 2},
      {"... and both go back", {"ab", "cd"}, 1, 1, "1{Down}2{^U}{^U}", {"ab", "cd"}, 1, 1},
      {"Enter splitting a line", {"abcd"}, 3, 1, "{Enter}{^U}", {"abcd"}, 3, 1},
      {"Enter at the end of a line", {"ab", "cd"}, 3, 1, "{Enter}{^U}", {"ab", "cd"}, 3, 1},
      {"^N twice, one step each", {"ab"}, 2, 1, "{^N}{^N}{^U}", {"a", "b"}, 2, 1},
      {"^Y", five, 1, 2, "{^Y}{^U}", five, 1, 2},
      {"^Y three times", five, 1, 2, "{^Y}{^Y}{^Y}{^U}{^U}{^U}", five, 1, 2},
      {"^Y emptying the last line", {"1", "xyz"}, 2, 2, "{^Y}{^U}", {"1", "xyz"}, 1, 2},
      {"Backspace joining", {"ab", "cd"}, 1, 2, "{BS}{^U}", {"ab", "cd"}, 3, 1},
      {"Del joining behind the end", {"ab", "cd"}, 5, 1, "{Del}{^U}", {"ab", "cd"}, 3, 1},
      {"^T joining behind the end", {"ab", "cd"}, 3, 1, "{^T}{^U}", {"ab", "cd"}, 3, 1},
      {"^T", {"ab cd"}, 1, 1, "{^T}{^U}", {"ab cd"}, 1, 1},
      {"^Q Y", {"abcdef"}, 3, 1, "{^Q}y{^U}", {"abcdef"}, 3, 1},
      {"^Q L is a step of its own", {"abc"}, 1, 1, "XY{^Q}l{^U}", {"XYabc"}, 1, 1},
      {"... and the typing before it", {"abc"}, 1, 1, "XY{^Q}l{^U}{^U}", {"abc"}, 1, 1},
      {"^K Y within a line", {"abcdefgh"}, 3, 1, "{^K}y{Enter}{Right}{Right}{Enter}{^U}",
       {"abcdefgh"}, 3, 1},
      {"^K Y over lines", five, 1, 2, "{^K}y{Enter}{Down}{Down}{Enter}{^U}", five, 1, 2},
      {"^K C", {"A1", "B2", "C3", "xyz"}, 2, 1, "{^K}c{Enter}{Down}{Down}{Enter}{Down}{Enter}{^U}",
       {"A1", "B2", "C3", "xyz"}, 2, 4},
      {"^K V", Numbered(12), 1, 2, "{^K}v{Enter}{Down}{Down}{Down}{Enter}{Down}{Down}{Down}{Down}{Down}{Enter}{^U}",
       Numbered(12), 6, 2},
      {"replace all", {"a b a", "xa"}, 1, 1, "{^Q}aa{Enter}zz{Enter}gn{Enter}{^U}",
       {"a b a", "xa"}, 1, 1},
      {"one replace answered J", {"a b a"}, 1, 1, "{^Q}aa{Enter}zz{Enter}{Enter}J{^U}",
       {"a b a"}, 1, 1},
      {"^L repeating a replace is a step of its own", {"a a a"}, 1, 1,
       "{^Q}aa{Enter}z{Enter}n{Enter}{^L}{^U}", {"z a a"}, 3, 1},
      {"everything back to the text as entered", {"ab", "cd"}, 2, 1,
       "X{Enter}{^Y}Z{Down}{BS}{^U}{^U}{^U}{^U}{^U}{^U}", {"ab", "cd"}, 2, 1},
      {"nothing left to undo", {"ab"}, 1, 1, "x{^U}{^U}{^U}", {"ab"}, 1, 1},
      {"a change far away brings the cursor back", Numbered(40), 1, 1,
       "X{^Q}c{^U}", Numbered(40), 1, 1},
      {"a change below the view", Numbered(40), 1, 30, "X{^Q}r{^U}", Numbered(40), 1, 30},
      // Movement, find and writing commands change nothing and leave the step open.
      {"typing around cursor keys stays one step", {"abc"}, 1, 1, "X{Right}{Home}{End}Y{^U}",
       {"abc"}, 1, 1},
      {"find is not a step", {"abc", "xbz"}, 1, 1, "Q{^Q}fz{Enter}{Enter}{^U}", {"abc", "xbz"}, 1, 1},
      {"trailing blanks are no change", {"ab   ", "cd"}, 1, 1, "{Down}x{^U}{^U}", {"ab", "cd"}, 1, 2},
  });
}

// In a file that mixes line ends, a joined line ends as the line that came up did and
// Enter leaves the old line end after the tail; ^U then gives the file back byte for
// byte, also where a join changed only the line end of the line above.
TEST(EditorUndo, JoinsAndSplitsMoveTheLineEndsOfAMixedFile) {
  const std::string file = "one\r\ntwo\nthree\r\n\nfour\r\n";
  struct Case {
    const char* what;
    int column, row;
    std::string keys;
    std::string changed;  // the text written before the undo
  } cases[] = {
      {"typing in an LF line", 1, 2, "X", "one\r\nXtwo\nthree\r\n\nfour\r\n"},
      {"joining the LF line up", 1, 2, "{BS}", "onetwo\nthree\r\n\nfour\r\n"},
      {"joining a line up to the LF line", 4, 2, "{Del}", "one\r\ntwothree\r\n\nfour\r\n"},
      {"joining an empty LF line leaves the text of the line above", 6, 3, "{Del}",
       "one\r\ntwo\nthree\nfour\r\n"},
      {"^Y on the LF line", 1, 2, "{^Y}", "one\r\nthree\r\n\nfour\r\n"},
      {"Enter in the LF line", 2, 2, "{Enter}", "one\r\nt\r\nwo\nthree\r\n\nfour\r\n"},
      {"^K Y from line 1 into the LF line", 2, 1, "{^K}y{Enter}{Down}{Enter}",
       "owo\nthree\r\n\nfour\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool undo : {false, true}) {
      editor_test::FreshWorld();
      Session s;
      editor::TextFormat format;
      editor::ParseText(file, s.text, format);
      s.column = uint16_t(c.column);
      s.row = uint16_t(c.row);
      s.lineNo = uint32_t(c.row);
      s.Run(c.keys + (undo ? "{^U}" : ""));
      EXPECT_EQ(s.keysLeft, 0);
      EXPECT_EQ(editor::FormatText(s.text, format), undo ? file : c.changed);
    }
  }
}

// A held ^Y (keys waiting while the editor draws) removes lines in one run of the
// command; one ^U brings them all back.
TEST(EditorUndo, HeldDeleteLineComesBackAtOnce) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text(Numbered(30));
  s.lineNo = 5;
  s.row = 5;
  s.RunBurst("{^Y}{^Y}{^Y}{^Y}{^Y}{^Y}", "{^U}");
  EXPECT_EQ(editor_test::Lines(s.text), Numbered(30));
  EXPECT_EQ(s.lineNo, 5u);
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.keysLeft, 0);
  EXPECT_EQ(s.FirstWrongRow(), 0);
}

// A file that mixes line ends keeps each line's own end: undoing a change gives back
// the lines with their ends, so the file is written as it was read. Two equal lines
// with different ends (2 and 3) show that a step knows which of them went.
TEST(EditorUndo, LinesComeBackWithTheirOwnLineEnds) {
  const std::string file = "a\nb\r\nb\nc\rd\ne\r\nf";
  struct Case {
    const char* what;
    uint32_t lineNo;
    int column;
    const char* keys;
  };
  const Case cases[] = {
      {"^Y of a line with its own end", 4, 1, "{^Y}{^U}"},
      {"^Y of the first of two equal lines", 2, 1, "{^Y}{^U}"},
      {"^Y of the second of two equal lines", 3, 1, "{^Y}{^U}"},
      {"Enter at the start of a line", 4, 1, "{Enter}{^U}"},
      {"Enter at the end of a line", 2, 2, "{Enter}{^U}"},
      {"Backspace joining onto a line with its own end", 5, 1, "{BS}{^U}"},
      {"Del joining a line with its own end", 2, 2, "{Del}{^U}"},
      {"typing, then ^Y of that line", 4, 1, "xy{^Y}{^U}{^U}"},
      {"^K Y over lines", 2, 1, "{^K}y{Enter}{Down}{Down}{Enter}{^U}"},
      {"^K V", 2, 1, "{^K}v{Enter}{Down}{Down}{Enter}{Down}{Down}{Down}{Enter}{^U}"},
      {"replace all", 1, 1, "{^Q}ab{Enter}x{Enter}gn{Enter}{^U}"},
      {"undo, redo, undo", 4, 1, "{^Y}{^U}{^Q}u{^U}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor_test::FreshWorld();
    Session s;
    editor::TextFormat format;
    editor::ParseText(file, s.text, format);
    s.lineNo = c.lineNo;
    s.row = uint16_t(c.lineNo);
    s.column = uint16_t(c.column);
    s.Run(c.keys);
    EXPECT_EQ(editor::FormatText(s.text, format), file);
    EXPECT_EQ(s.keysLeft, 0);
    EXPECT_EQ(s.FirstWrongRow(), 0);
  }
}

TEST(EditorUndo, RedoWithQuickU) {
  editor_test::RunCommandCases({
      {"undo then redo", {"abc"}, 1, 1, "XY{^U}{^Q}u", {"XYabc"}, 1, 1},
      {"redo twice", {"ab", "cd"}, 1, 1, "1{Down}2{^U}{^U}{^Q}u{^Q}{^U}", {"1ab", "c2d"}, 2, 2},
      {"redo of a deleted line", {"1", "2", "3"}, 1, 2, "{^Y}{^U}{^Q}U", {"1", "3"}, 2, 1},
      {"a new change ends redo", {"abc"}, 1, 1, "X{^U}Y{^Q}u", {"Yabc"}, 2, 1},
      {"typing after undo is undone alone", {"abc"}, 1, 1, "X{^U}Y{^U}{^Q}u", {"Yabc"}, 1, 1},
      {"nothing to redo", {"abc"}, 1, 1, "{^Q}u", {"abc"}, 1, 1},
  });
}

// Inside the prompts, the J/N question and block marking ^U keeps its own meaning.
TEST(EditorUndo, QuickUAndCtrlUKeepTheirMeaningsInsideCommands) {
  editor_test::RunCommandCases({
      {"^U cancels the block mark, then undoes the typing", {"abc"}, 1, 1,
       "X{^K}y{^U}{^U}", {"abc"}, 1, 1},
      {"^U stops a replace; its replacements are one step", {"a a a"}, 1, 1,
       "{^Q}aa{Enter}z{Enter}g{Enter}JJ{^U}", {"z z a"}, 5, 1},
      {"... which ^U takes back", {"a a a"}, 1, 1, "{^Q}aa{Enter}z{Enter}g{Enter}JJ{^U}{^U}",
       {"a a a"}, 1, 1},
      {"^Q U while marking is no redo", {"abc"}, 1, 1, "X{^U}{^K}y{^Q}u{^U}", {"abc"}, 1, 1},
  });
}

using UndoFiles = editor_test::ScratchDirTest;

TEST_F(UndoFiles, ReadingABlockFileIsOneStep) {
  Write("in.txt", "R1\r\nR2\r\nR3");
  Session s;
  s.text = editor_test::Text({"ab", "cd"});
  s.column = 2;
  s.Run("{^K}rin.txt{Enter}{^U}");
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{"ab", "cd"}));
  EXPECT_EQ(s.column, 2);
  EXPECT_EQ(s.lineNo, 1u);
  EXPECT_EQ(s.keysLeft, 0);
  EXPECT_EQ(s.FirstWrongRow(), 0);
}

// The history gives way to the text: with memory short, a block file that needs the
// room the history holds is read whole, and the dropped step can no longer be undone.
TEST_F(UndoFiles, HistoryIsDroppedBeforeTheTextRunsShort) {
  const std::string line100 = Repeat('r', 100);
  Write("in.txt", line100 + "\r\n" + line100 + "\r\n" + line100 + "\r\n" + line100);
  Session s;
  s.text = editor_test::Text({Repeat('L', 255), "x"});
  platform::SetMemoryBudget(platform::Memory().used + editor::MemoryFloor + 152 +
                           3 * int64_t(sizeof(editor::LineNode)));
  s.Run("{^Y}{^K}rin.txt{Enter}{^U}");
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{line100, line100, line100, line100 + "x"}));
  EXPECT_EQ(s.keysLeft, 0);
  EXPECT_EQ(s.StatusRow().substr(0, 8), "   Zeile");
}

TEST(EditorUndoMemory, OldestStepsGoFirstAndTheTextStays) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text(Numbered(8));
  // Room for a few steps above the floor, not for eight.
  platform::SetMemoryBudget(platform::Memory().used + editor::MemoryFloor + 300);
  std::string keys;
  for (int i = 0; i < 8; ++i) keys += "X{Down}{Home}";
  s.Run(keys + Repeat('\x15', 8));
  Lines lines = editor_test::Lines(s.text);
  ASSERT_EQ(lines.size(), 8u);
  // The last changes were undone, the first ones stay: history went oldest first.
  EXPECT_EQ(lines[0], "Xline 1");
  EXPECT_EQ(lines[7], "line 8");
  int undone = 0;
  for (int i = 0; i < 8; ++i) {
    if (lines[size_t(i)] == "line " + std::to_string(i + 1)) {
      ++undone;
    } else {
      EXPECT_EQ(lines[size_t(i)], "Xline " + std::to_string(i + 1));
      EXPECT_EQ(undone, 0) << "an undone line before a kept one at line " << i + 1;
    }
  }
  EXPECT_GT(undone, 0);
  EXPECT_LT(undone, 8);
  // No warning: the history made room, the text itself fits.
  EXPECT_EQ(s.StatusRow().find("SpeicherVoll"), std::string::npos);
  // All charges of the history are given back when the editor is left.
  EXPECT_TRUE(editor::Undo().undo.empty());
}

}  // namespace
