/*
 * Checks the editor's single-key and two-key commands by replaying scripted keys against a small
 * text. Most tests are tables of EditCase rows: RunCases resets the shared editor state, puts
 * text, cursor and insert mode in place, runs the keys and compares text, cursor, line number and
 * screen. The tests for leaving, for keys without effect and for literal characters build their
 * Session directly, because they look at unread keys, the changed flag or the literal mark of a
 * key. Wanted texts show lines as stored, so trailing blanks of an edited line are gone.
 */
#include <gtest/gtest.h>

#include "editor/commands.h"
#include "editor/editorview.h"
#include "editor_harness.h"
#include "platform/terminal/screen.h"

namespace {

using editor_test::Repeat;
using editor_test::Session;
using Lines = std::vector<std::string>;
using editor_test::Numbered;

// One row of a table: the state before, the keys, and the state wanted after them.
struct EditCase {
  const char* what;
  Lines text;
  int column, row;
  uint32_t lineNo;
  // False is insert mode, true overwrite mode.
  bool overwrite;
  std::string keys;
  Lines want;
  int wantColumn, wantRow;
  uint32_t wantLineNo;
};

void RunCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " / keys " + c.keys);
    editor_test::FreshWorld();
    // Set anew for each case and after the reset, so that no case inherits the mode of the one
    // before.
    editor::Editor().overwriteMode = c.overwrite;
    Session s;
    s.text = editor_test::Text(c.text);
    s.column = uint16_t(c.column);
    s.row = uint16_t(c.row);
    s.lineNo = c.lineNo;
    s.Run(c.keys);
    EXPECT_EQ(editor_test::Lines(s.text), c.want);
    EXPECT_EQ(s.column, c.wantColumn);
    EXPECT_EQ(s.row, c.wantRow);
    EXPECT_EQ(s.lineNo, c.wantLineNo);
    EXPECT_EQ(s.overruns, 0);
    EXPECT_EQ(s.keysLeft, 0);
    // Zero means no row differs. Text and cursor can be right while the screen is stale, so this
    // catches a missing redraw; the message prints the first bad row.
    EXPECT_EQ(s.FirstWrongRow(), 0) << "screen row " << s.FirstWrongRow() << ": "
                                    << s.TextRow(std::max(s.FirstWrongRow(), 1));
  }
}

// A line holds at most 255 characters, and column 256 is the place behind a full one. Typing past
// the end fills the gap: "abc" at column 10 gets six blanks before the Z. A full line takes
// another character only if its last one is a blank that can fall off; otherwise the key is
// refused, in overwrite mode too. Blanks typed at the end move the cursor but are not stored.
TEST(EditorCommands, TypingAndLineLengthLimits) {
  // One short of the limit, so that a single further character decides between a full line that
  // ends in a blank and one that does not.
  const std::string a254 = Repeat('a', 254);
  RunCases({
      {"insert", {"abc"}, 2, 1, 1, false, "X", {"aXbc"}, 3, 1, 1},
      {"pads with blanks up to the cursor", {"abc"}, 10, 1, 1, false, "Z", {"abc      Z"}, 11, 1, 1},
      {"column 255 of a short line, then 256 refuses", {"ab"}, 255, 1, 1, false, "xy",
       {"ab" + Repeat(' ', 252) + "x"}, 256, 1, 1},
      {"full line with a final blank takes one more", {a254 + " "}, 1, 1, 1, false, "Z",
       {"Z" + a254}, 2, 1, 1},
      {"full line refuses", {a254 + "b"}, 1, 1, 1, false, "Z", {a254 + "b"}, 1, 1, 1},
      {"full line refuses in overwrite mode too", {a254 + "b"}, 1, 1, 1, true, "Z",
       {a254 + "b"}, 1, 1, 1},
      {"overwrite", {"abc"}, 2, 1, 1, true, "XY", {"aXY"}, 4, 1, 1},
      {"overwrite behind the end", {"ab"}, 5, 1, 1, true, "Z", {"ab  Z"}, 6, 1, 1},
      {"trailing blanks are not stored", {"ab"}, 3, 1, 1, false, "   ", {"ab"}, 6, 1, 1},
      {"umlauts are typed", {""}, 1, 1, 1, false, "{x84}{xE1}", {"\x84\xE1"}, 3, 1, 1},
  });
}

// The Right key stops at 255, although typing can reach 256. Tab only moves, to the next multiple
// of 8 (1 to 8, 8 to 16, 245 to 248), and from 246 on it stays put. End and ^Q D go behind the
// last non-blank character: two blanks typed after "ab" do not count, so the cursor returns to
// column 3.
TEST(EditorCommands, CursorKeysAndTabStops) {
  RunCases({
      {"right stops at 255", {"x"}, 250, 1, 1, false, "{Right}{Right}{Right}{Right}{Right}{Right}{^D}",
       {"x"}, 255, 1, 1},
      {"left stops at 1", {"x"}, 2, 1, 1, false, "{Left}{Left}{^S}", {"x"}, 1, 1, 1},
      {"tab from 1", {""}, 1, 1, 1, false, "{Tab}", {""}, 8, 1, 1},
      {"tab from 8", {""}, 8, 1, 1, false, "{Tab}", {""}, 16, 1, 1},
      {"tab from 245", {""}, 245, 1, 1, false, "{Tab}", {""}, 248, 1, 1},
      {"tab from 246 does nothing", {""}, 246, 1, 1, false, "{Tab}", {""}, 246, 1, 1},
      {"tab inserts nothing", {"abcdefghij"}, 3, 1, 1, false, "{Tab}", {"abcdefghij"}, 8, 1, 1},
      {"Home and End", {"abc  "}, 2, 1, 1, false, "{End}", {"abc"}, 4, 1, 1},
      {"^Q S", {"abc"}, 3, 1, 1, false, "{^Q}s", {"abc"}, 1, 1, 1},
      {"^Q D after typed blanks", {"ab"}, 3, 1, 1, false, "  {^Q}{^D}", {"ab"}, 3, 1, 1},
      {"Home", {"abc"}, 3, 1, 1, false, "{Home}", {"abc"}, 1, 1, 1},
  });
}

// A join counts the padding up to the cursor: 200 + 55 characters just fit, but at column 252 the
// first line counts as 251, and 10 more would pass 255, so both lines stay as they are. Backspace
// at column 1 keeps the blanks stored in the line above, hence "four  five" with the cursor at 7.
// ^T takes a word or punctuation mark along with the blanks behind it, but on a blank it takes
// just the blanks. ^Q L brings back the stored line and pulls the cursor in only if it stands
// behind that line's end.
TEST(EditorCommands, DeletingAndJoining) {
  const std::string a250 = Repeat('a', 250);
  RunCases({
      {"backspace", {"abc"}, 3, 1, 1, false, "{BS}", {"ac"}, 2, 1, 1},
      {"backspace behind the end only moves", {"abc"}, 6, 1, 1, false, "{BS}", {"abc"}, 5, 1, 1},
      {"backspace at column 1 joins to the stored previous line", {"1", "2", "3", "four  ", "five"},
       1, 5, 5, false, "{BS}", {"1", "2", "3", "four  five"}, 7, 4, 4},
      {"backspace at line 1 column 1", {"ab", "cd"}, 1, 1, 1, false, "{BS}", {"ab", "cd"}, 1, 1, 1},
      {"del", {"abc"}, 2, 1, 1, false, "{Del}", {"ac"}, 2, 1, 1},
      {"^G", {"abc"}, 3, 1, 1, false, "{^G}", {"ab"}, 3, 1, 1},
      {"del behind the end pads and joins", {"ab", "cd"}, 5, 1, 1, false, "{Del}", {"ab  cd"}, 5, 1, 1},
      {"del at the last line's end", {"ab"}, 3, 1, 1, false, "{Del}", {"ab"}, 3, 1, 1},
      {"join to exactly 255", {Repeat('a', 200), Repeat('b', 55)}, 201, 1, 1, false, "{Del}",
       {Repeat('a', 200) + Repeat('b', 55)}, 201, 1, 1},
      {"join beyond 255 refuses", {a250, Repeat('b', 10)}, 252, 1, 1, false, "{Del}",
       {a250, Repeat('b', 10)}, 252, 1, 1},
      {"^T on a word", {"abc def"}, 1, 1, 1, false, "{^T}", {"def"}, 1, 1, 1},
      {"^T on a blank run", {"ab   cd"}, 3, 1, 1, false, "{^T}", {"abcd"}, 3, 1, 1},
      {"^T on a comma", {"a, b"}, 2, 1, 1, false, "{^T}", {"ab"}, 2, 1, 1},
      {"^T on an umlaut word", {"\x84\x94x y"}, 1, 1, 1, false, "{^T}", {"y"}, 1, 1, 1},
      {"^T behind the end joins", {"ab", "cd"}, 4, 1, 1, false, "{^T}", {"ab cd"}, 4, 1, 1},
      {"^Q Y cuts at the cursor", {"abcdef"}, 3, 1, 1, false, "{^Q}y", {"ab"}, 3, 1, 1},
      {"^Q L restores the stored line", {"abc"}, 1, 1, 1, false, "XY{^Q}L", {"abc"}, 3, 1, 1},
      {"^Q L moves the cursor to a shorter end", {"abc"}, 4, 1, 1, false, "XYZ{^Q}{^L}", {"abc"}, 4, 1, 1},
  });
}

// Enter splits in insert mode and only moves in overwrite mode, where on the last line it just
// returns to column 1 and adds nothing. ^N splits like Enter but leaves the cursor in place. The
// text keeps at least one line: ^Y on the only or the last line empties it instead of removing it.
// Edits made to the line before ^Y go with it and must not end up in the line that moves up.
TEST(EditorCommands, LinesEnterAndDeleteLine) {
  RunCases({
      {"enter splits", {"abcd"}, 3, 1, 1, false, "{Enter}", {"ab", "cd"}, 1, 2, 2},
      {"enter behind the end adds an empty line", {"ab", "x"}, 5, 1, 1, false, "{Enter}", {"ab", "", "x"}, 1, 2, 2},
      {"enter in overwrite mode moves only", {"ab", "cd"}, 2, 1, 1, true, "{Enter}", {"ab", "cd"}, 1, 2, 2},
      {"enter in overwrite mode on the last line", {"abcd"}, 3, 1, 1, true, "{Enter}", {"abcd"}, 1, 1, 1},
      {"^N splits and stays", {"abcd"}, 3, 1, 1, false, "{^N}", {"ab", "cd"}, 3, 1, 1},
      {"^Y on the only line", {"abc"}, 3, 1, 1, false, "{^Y}", {""}, 1, 1, 1},
      {"^Y on the first of several", {"a", "b", "c"}, 1, 1, 1, false, "{^Y}", {"b", "c"}, 1, 1, 1},
      {"^Y in the middle", {"a", "b", "c"}, 2, 2, 2, false, "{^Y}", {"a", "c"}, 1, 2, 2},
      {"^Y on the last line empties it", {"a", "b"}, 1, 2, 2, false, "{^Y}", {"a", ""}, 1, 2, 2},
      {"^Y drops the edits of the line", {"a", "b"}, 1, 1, 1, false, "xyz{^Y}", {"b"}, 1, 1, 1},
  });
}

// Umlauts belong to a word, other letters of the code page's upper half such as 82h separate: in
// "a", 82h, "b c" the next word starts at column 3. Crossing a line end takes a step of its own.
// ^F from the last word stops behind the end, and only the next ^F goes on to the following line's
// first word; ^A with nothing but separators before it goes behind the end of the line above.
TEST(EditorCommands, WordMotions) {
  RunCases({
      {"^F to the next word", {"ab cd"}, 1, 1, 1, false, "{^F}", {"ab cd"}, 4, 1, 1},
      {"^F over punctuation", {"ab, (cd"}, 1, 1, 1, false, "{CtrlRight}", {"ab, (cd"}, 6, 1, 1},
      {"^F umlauts are word characters", {"\x84" "b c"}, 1, 1, 1, false, "{^F}", {"\x84" "b c"}, 4, 1, 1},
      {"^F other code page letters separate", {"a\x82" "b c"}, 1, 1, 1, false, "{^F}", {"a\x82" "b c"}, 3, 1, 1},
      {"^F last word goes behind the end", {"ab cd"}, 4, 1, 1, false, "{^F}", {"ab cd"}, 6, 1, 1},
      {"^F behind the end to a line starting with a word", {"ab", "cd"}, 3, 1, 1, false, "{^F}",
       {"ab", "cd"}, 1, 2, 2},
      {"^F behind the end on to the first word", {"ab", "  cd"}, 3, 1, 1, false, "{^F}",
       {"ab", "  cd"}, 3, 2, 2},
      {"^F behind the end of the last line", {"ab"}, 3, 1, 1, false, "{^F}", {"ab"}, 3, 1, 1},
      {"^A to the word start", {"ab cd"}, 5, 1, 1, false, "{^A}", {"ab cd"}, 4, 1, 1},
      {"^A to the previous word", {"ab cd"}, 4, 1, 1, false, "{CtrlLeft}", {"ab cd"}, 1, 1, 1},
      {"^A from behind the end", {"ab cd"}, 9, 1, 1, false, "{^A}", {"ab cd"}, 4, 1, 1},
      {"^A at column 1 goes behind the previous line", {"ab", "cd"}, 1, 2, 2, false, "{^A}",
       {"ab", "cd"}, 3, 1, 1},
      {"^A at line 1 column 1 stays", {"ab"}, 1, 1, 1, false, "{^A}", {"ab"}, 1, 1, 1},
      {"^A with only separators before", {"ab", "  cd"}, 3, 2, 2, false, "{^A}", {"ab", "  cd"}, 3, 1, 1},
  });
}

// ^P turns the next key into its control code, whether it comes as I, i or ^I, and that code fills
// one column, even a tab. CR, LF and ^Z are dropped because they may not stand inside a line. The
// x behind F1, F2 and Home checks for leftovers: it must be typed as a plain letter right after
// whatever ^P inserted.
TEST(EditorCommands, LiteralControlCharacters) {
  RunCases({
      {"^P I inserts a tab", {"ab"}, 2, 1, 1, false, "{^P}I", {"a\tb"}, 3, 1, 1},
      {"^P i and ^P ^I alike", {""}, 1, 1, 1, false, "{^P}i{^P}{^I}", {"\t\t"}, 3, 1, 1},
      {"^P [ inserts ESC and does not leave", {""}, 1, 1, 1, false, "{^P}[x", {"\x1Bx"}, 3, 1, 1},
      {"^P Esc inserts ESC", {""}, 1, 1, 1, false, "{^P}{Esc}", {"\x1B"}, 2, 1, 1},
      {"^P M, J and Z insert nothing", {"ab"}, 2, 1, 1, false, "{^P}M{^P}j{^P}{^Z}", {"ab"}, 2, 1, 1},
      // One key after ^P gives one character or none, whatever the key sends.
      {"^P F2 inserts nothing", {"ab"}, 2, 1, 1, false, "{^P}{F2}x", {"axb"}, 3, 1, 1},
      {"^P F1 opens no help", {"ab"}, 2, 1, 1, false, "{^P}{F1}x", {"axb"}, 3, 1, 1},
      {"^P Up inserts its code ^E", {"ab"}, 2, 1, 1, false, "{^P}{Up}", {"a\x05" "b"}, 3, 1, 1},
      {"^P Home inserts ^Q and does not move", {"ab"}, 2, 1, 1, false, "{^P}{Home}x",
       {"a\x11xb"}, 4, 1, 1},
  });
}

TEST(EditorCommands, MovementThroughTheText) {
  const Lines t40 = Numbered(40);
  RunCases({
      {"down on the last line", {"a", "b"}, 1, 2, 2, false, "{Down}", {"a", "b"}, 1, 2, 2},
      {"up on the first line", {"a", "b"}, 1, 1, 1, false, "{Up}", {"a", "b"}, 1, 1, 1},
      {"down moves the row", t40, 1, 1, 1, false, "{Down}{^X}", t40, 1, 3, 3},
      {"down at the lowest row scrolls", t40, 1, 16, 16, false, "{Down}", t40, 1, 16, 17},
      {"up at row 1 scrolls", t40, 1, 1, 20, false, "{Up}", t40, 1, 1, 19},
      {"page up from line 5", t40, 1, 5, 5, false, "{PgUp}", t40, 1, 1, 1},
      {"page up by 15 lines", t40, 1, 16, 30, false, "{^R}", t40, 1, 15, 15},
      {"page down by 15 lines", t40, 1, 3, 3, false, "{PgDn}", t40, 1, 3, 18},
      {"page down reaching the last line", t40, 1, 3, 30, false, "{^C}", t40, 1, 1, 40},
      {"page down on the last line", t40, 1, 4, 40, false, "{^C}", t40, 1, 4, 40},
      {"^Z in row 1 takes the next line", t40, 1, 1, 10, false, "{^Z}", t40, 1, 1, 11},
      {"^Z lower keeps the line", t40, 1, 5, 10, false, "{^Z}", t40, 1, 4, 10},
      {"^W lower row", t40, 1, 5, 10, false, "{^W}", t40, 1, 6, 10},
      {"^W at the lowest row takes the line above", t40, 1, 16, 20, false, "{^W}", t40, 1, 16, 19},
      {"^W with the first line on top", t40, 1, 5, 5, false, "{^W}", t40, 1, 5, 5},
      {"^Q R", t40, 7, 9, 20, false, "{^Q}r", t40, 1, 1, 1},
      {"Ctrl-PgUp", t40, 7, 9, 20, false, "{CtrlPgUp}", t40, 1, 1, 1},
      {"^Q C", t40, 1, 2, 2, false, "{^Q}{^C}", t40, 8, 16, 40},
      {"Ctrl-PgDn on a short text (the line is stored trimmed)", {"a", "bb", "ccc  "}, 1, 1, 1,
       false, "{CtrlPgDn}", {"a", "bb", "ccc"}, 4, 3, 3},
      {"^Q E", t40, 1, 9, 20, false, "{^Q}E", t40, 1, 1, 12},
      {"^Q X", t40, 1, 9, 20, false, "{^Q}x", t40, 1, 16, 27},
      {"Ctrl-Home and Ctrl-End", t40, 1, 9, 20, false, "{CtrlHome}", t40, 1, 1, 12},
      {"^Q X near the end", t40, 1, 9, 38, false, "{CtrlEnd}", t40, 1, 11, 40},
      {"start beyond the last line", Numbered(5), 1, 9, 90, false, "", Numbered(5), 1, 5, 5},
      {"start row lowered to the lowest cursor row", t40, 1, 20, 30, false, "", t40, 1, 16, 30},
  });
}

TEST(EditorCommands, WaysToLeave) {
  struct LeaveCase {
    const char* keys;
  };
  // The arrow keys are listed after ^K because they send the codes of the control letters: Right
  // counts as ^D, Down as ^X and Left as ^S, so they leave just like ^K d, ^K X and ^K ^S.
  const LeaveCase cases[] = {{"{Esc}"}, {"{F10}"}, {"{^K}{Esc}"}, {"{^Q}{Esc}"}, {"{^K}d"},
                             {"{^K}X"}, {"{^K}{^S}"}, {"{^K}q"}, {"{^K}M"}, {"{^K}{Enter}"},
                             {"{^K}{Right}"}, {"{^K}{Down}"}, {"{^K}{Left}"}};
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(c.keys);
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text({"abc"});
    // If a command failed to leave, the X would be read and typed into the text, and both checks
    // below would fail.
    s.Run(std::string(c.keys) + "X", false);
    EXPECT_EQ(s.keysLeft, 1);  // the X after the command is not read
    EXPECT_EQ(editor_test::Lines(s.text), Lines{"abc"});
  }
}

TEST(EditorCommands, UnknownExtendedKeysDoNothing) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"abc"});
  s.column = 2;
  // ^U is harmless here because nothing has been typed that it could undo.
  s.Run("{F2}{^B}{^O}{^U}{^J}{x1C}{x1F}");
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"abc"});
  EXPECT_EQ(s.column, 2);
  // The flag matters besides the text: a key that does nothing must not mark the text as changed
  // either.
  EXPECT_FALSE(s.result.changed);
}

// Symbols pasted or typed as UTF-8 are typed even where their code is a command's (the
// bullet ^G, the pilcrow ^T, the left arrow Esc, the heart ^C); line ends and ^Z never
// enter a line. The same codes as control keys keep their commands.
TEST(EditorCommands, LiteralCharactersAreTypedNotRun) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"abc def", "second"});
  // The third field marks a key as literal. Of the eight literal keys five are stored; 1Ah, 0Dh
  // and 0Ah are dropped. With the plain x that makes six characters, which puts the cursor on
  // column 7.
  platform::ScriptKeys({{0x07, 0, true}, {' ', 0, true}, {0x14, 0, true}, {0x1B, 0, true},
                        {0x03, 0, true}, {0x1A, 0, true}, {0x0D, 0, true}, {0x0A, 0, true},
                        {'x', 0, false}});
  // Run's keys follow those already scripted, so the ^G meets the "a" of "abc" at column 7. It has
  // the same code as the first literal key, and only the literal mark tells them apart.
  s.Run("{^G}");  // a real ^G then deletes the character under the cursor
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{"\x07 \x14\x1B\x03xbc def", "second"}));
  EXPECT_EQ(s.column, 7);
  EXPECT_EQ(s.lineNo, 1u);
  EXPECT_EQ(s.keysLeft, 0);
  EXPECT_EQ(s.overruns, 0);
  // Undo takes the typed symbols back like typed letters.
  editor_test::FreshWorld();
  Session u;
  u.text = editor_test::Text({"abc"});
  platform::ScriptKeys({{0x07, 0, true}, {0x1B, 0, true}});
  // A single ^U has to take back both symbols.
  u.Run("{^U}");
  EXPECT_EQ(editor_test::Lines(u.text), (Lines{"abc"}));
  EXPECT_EQ(u.keysLeft, 0);
}

}  // namespace
