#include <gtest/gtest.h>

#include "editor/editorview.h"
#include "editor/search.h"
#include "editor_harness.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "tuikit/windows.h"

namespace {

using editor_test::Repeat;
using editor_test::Session;
using Lines = std::vector<std::string>;

void RunSearchCases(const std::vector<editor_test::CommandCase>& cases) {
  editor_test::RunCommandCases(cases);
}

TEST(EditorSearch, FindWithOptions) {
  const std::string a40 = Repeat('a', 40);
  RunSearchCases({
      {"occurrence at the cursor, then ^L the next", {"ab ab ab"}, 4, 1,
       "{^Q}fab{Enter}{Enter}{^L}", {"ab ab ab"}, 9, 1},
      {"on a later line", {"x", "y", "zzab"}, 1, 1, "{^Q}Fab{Enter}{Enter}", {"x", "y", "zzab"}, 5, 3},
      {"backwards from column 1 starts in the line above", {"xab", "ab"}, 1, 2,
       "{^Q}fab{Enter}b{Enter}", {"xab", "ab"}, 2, 1},
      {"backwards skips an occurrence ending behind the cursor", {"ab"}, 2, 1,
       "{^Q}fab{Enter}B{Enter}{Esc}", {"ab"}, 2, 1},
      {"backwards takes the last one before the cursor", {"ab ab ab"}, 8, 1,
       "{^Q}fab{Enter}b{Enter}{^L}", {"ab ab ab"}, 1, 1},
      {"case is significant by default", {"xABC"}, 1, 1, "{^Q}fabc{Enter}{Enter}{Esc}", {"xABC"}, 1, 1},
      {"U folds a-z", {"xABC"}, 1, 1, "{^Q}fabc{Enter}u{Enter}", {"xABC"}, 5, 1},
      {"U does not fold umlauts", {"\x8E"}, 1, 1, "{^Q}f{x84}{Enter}U{Enter}{Esc}", {"\x8E"}, 1, 1},
      {"^R recalls and extends", {"abc ab abc"}, 1, 1,
       "{^Q}fab{Enter}{Enter}{^Q}f{^R}c{Enter}{Enter}", {"abc ab abc"}, 11, 1},
      {"the 32nd character ends the input", {a40}, 1, 1, "{^Q}f" + Repeat('a', 32) + "{Enter}",
       {a40}, 33, 1},
      {"Backspace edits the input", {"xyz ab"}, 1, 1, "{^Q}fabc{BS}{Enter}{Enter}", {"xyz ab"}, 7, 1},
      {"empty search text ends at once", {"ab"}, 1, 1, "{^Q}f{Enter}x", {"xab"}, 2, 1},
      {"^L before any search does nothing", {"ab"}, 1, 1, "{^L}x", {"xab"}, 2, 1},
  });
}

// A symbol pasted into the find prompt is part of the search text: the bullet (07h, the
// code of Del) as first key. One with the code of a line end (the note, 0Dh) is passed
// over, it neither ends the prompt nor enters the text. The same codes as control keys
// keep their meaning in the prompt.
TEST(EditorSearch, PastedSymbolsAreSearchText) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"ab \x07x", "\x07x"});
  platform::ScriptKeys({{0x11, 0}, {'f', 0}, {0x07, 0, true}, {0x0D, 0, true}, {'x', 0},
                        {0x0D, 0}, {0x0D, 0}});
  s.Run("");
  EXPECT_EQ(editor_test::Lines(s.text), (Lines{"ab \x07x", "\x07x"}));
  EXPECT_EQ(s.column, 6);
  EXPECT_EQ(s.lineNo, 1u);
  EXPECT_EQ(s.keysLeft, 0);
  // Nor does a replacement take it: the line never holds a CR.
  editor_test::FreshWorld();
  Session r;
  r.text = editor_test::Text({"a x b"});
  platform::ScriptKeys({{0x11, 0}, {'a', 0}, {'x', 0}, {0x0D, 0}, {0x0D, 0, true}, {'y', 0},
                        {0x0D, 0}, {'g', 0}, {'n', 0}, {0x0D, 0}});
  r.Run("");
  EXPECT_EQ(editor_test::Lines(r.text), (Lines{"a y b"}));
  EXPECT_EQ(r.keysLeft, 0);
  // A control key ^G as the first key still gives an empty search text.
  editor_test::FreshWorld();
  Session t;
  t.text = editor_test::Text({"\x07x"});
  t.Run("{^Q}f{^G}y");
  EXPECT_EQ(editor_test::Lines(t.text), Lines{"y\x07x"});
  EXPECT_EQ(t.keysLeft, 0);
}

// Where the editor asks and takes no text, a pasted symbol with a control key's code
// answers nothing: the section sign (15h) is not ^U at the J/N question, the left arrow
// (1Bh) does not take the "not found" message away.
TEST(EditorSearch, PastedSymbolsAnswerNoQuestion) {
  struct Case {
    const char* what;
    std::vector<platform::KeyStroke> keys;
    Lines want;
  };
  const Case cases[] = {
      {"J/N question",
       {{0x11, 0}, {'a', 0}, {'a', 0}, {0x0D, 0}, {'b', 0}, {0x0D, 0}, {0x0D, 0}, {0x15, 0, true},
        {'j', 0}},
       {"b a"}},
      {"not found message",
       {{0x11, 0}, {'f', 0}, {'q', 0}, {0x0D, 0}, {0x0D, 0}, {0x1B, 0, true}, {0x1B, 0}, {'x', 0}},
       {"xa a"}},
  };
  for (const Case& c : cases) {
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text({"a a"});
    platform::ScriptKeys(c.keys);
    s.Run("");
    EXPECT_EQ(editor_test::Lines(s.text), c.want) << c.what;
    EXPECT_EQ(s.keysLeft, 0) << c.what;
    EXPECT_EQ(s.overruns, 0) << c.what;
  }
}

TEST(EditorSearch, WholeWords) {
  struct WordCase {
    const char* line;
    bool found;
  } cases[] = {{"ab,cd", true}, {"(ab)", true}, {"ab", true}, {"x ab", true},
               {"abc", false},  {"xab", false}, {"\x84" "ab", false}, {"ab\xE1", false},
               {"ab\x82", true}};
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.line);
    editor_test::FreshWorld();
    Session s;
    s.text = editor_test::Text({c.line});
    s.Run(std::string("{^Q}fab{Enter}w{Enter}") + (c.found ? "" : "{Esc}"));
    EXPECT_EQ(s.overruns, 0);
    EXPECT_EQ(s.keysLeft, 0);
    if (c.found) {
      EXPECT_GT(s.column, 1);
    } else {
      EXPECT_EQ(s.column, 1);
    }
  }
  // A whole-word search passes over the embedded occurrences to the next real word.
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"abab xab ab"});
  s.Run("{^Q}fab{Enter}W{Enter}");
  EXPECT_EQ(s.column, 12);
}

TEST(EditorSearch, Replace) {
  RunSearchCases({
      {"G N replaces all and ends at the text end", {"a b a", "xa"}, 2, 1,
       "{^Q}aa{Enter}X{Enter}gn{Enter}", {"X b X", "xX"}, 3, 2},
      {"G N B replaces all and ends at the start", {"a b a", "xa"}, 2, 1,
       "{^Q}aa{Enter}X{Enter}gnb{Enter}", {"X b X", "xX"}, 1, 1},
      {"empty replacement deletes", {"ab cab", "ab"}, 1, 1, "{^Q}aab{Enter}{Enter}GN{Enter}",
       {" c", ""}, 1, 2},
      {"a by aa doubles every a once", {"aXa", "a"}, 1, 1, "{^Q}aa{Enter}aa{Enter}gn{Enter}",
       {"aaXaa", "aa"}, 3, 2},
      {"without G one question, J", {"a a a"}, 1, 1, "{^Q}aa{Enter}b{Enter}{Enter}j",
       {"b a a"}, 2, 1},
      {"without G one question, N", {"a a a"}, 1, 1, "{^Q}aa{Enter}b{Enter}{Enter}n",
       {"a a a"}, 2, 1},
      {"^L handles the next one", {"a a a"}, 1, 1, "{^Q}aa{Enter}b{Enter}{Enter}J{^L}j",
       {"b b a"}, 4, 1},
      {"N moves on by one column", {"aaa"}, 1, 1, "{^Q}aaa{Enter}b{Enter}g{Enter}nj",
       {"ab"}, 3, 1},
      {"^U ends the replace", {"a a a"}, 1, 1, "{^Q}aa{Enter}b{Enter}g{Enter}j{^U}", {"b a a"}, 3, 1},
      {"not found with G goes to the end", {"xyz", "uv"}, 1, 1, "{^Q}aq{Enter}r{Enter}g{Enter}{Esc}",
       {"xyz", "uv"}, 3, 2},
      {"not found without G stays", {"xyz", "uv"}, 2, 1, "{^Q}aq{Enter}r{Enter}{Enter}{Esc}",
       {"xyz", "uv"}, 2, 1},
      {"backwards with questions", {"a a a"}, 6, 1, "{^Q}aa{Enter}b{Enter}gb{Enter}jnj",
       {"b a b"}, 1, 1},
      {"a replacement beyond 255 cuts the line", {Repeat('x', 250) + "ab"}, 1, 1,
       "{^Q}aab{Enter}123456789{Enter}gn{Enter}", {Repeat('x', 250) + "12345"}, 256, 1},
      {"U and W in a replace", {"AB ab abc"}, 1, 1, "{^Q}aab{Enter}z{Enter}gnuw{Enter}",
       {"z z abc"}, 8, 1},
      // An empty search text after a replace-all: ^L must neither hang nor change text.
      {"^L after an empty replace search", {"abc"}, 1, 1,
       "{^Q}ab{Enter}x{Enter}gn{Enter}{^Q}a{Enter}{^L}", {"axc"}, 4, 1},
  });
}

TEST(EditorSearch, KeyDuringReplaceAllStopsTheDrawingOnly) {
  editor_test::FreshWorld();
  Session s;
  Lines text;
  for (int i = 0; i < 50; ++i) text.push_back("a-a-a");
  s.text = editor_test::Text(text);
  s.RunBurst("{^Q}aa{Enter}b{Enter}gn{Enter}x");
  for (const std::string& line : editor_test::Lines(s.text)) EXPECT_EQ(line, "b-b-b");
  EXPECT_EQ(s.lineNo, 50u);
  EXPECT_TRUE(editor::Editor().showEachReplace);
  // The screen is drawn once at the end.
  EXPECT_EQ(s.TextRow(s.row).substr(0, 5), "b-b-b");
}

// Screens in the middle of a command: the handler runs when the script has run out. It
// keeps the first row 1 it sees and puts an answer into the keyboard ring that lets the
// command finish (the script then delivers Esc as well).
std::string g_row1;
std::string g_unwind;
void CaptureRow1() {
  std::string keys = "{Enter}{^U}";  // ends any prompt, question or marking
  if (g_row1.empty()) {
    g_row1 = platform::ScreenText(Session::kLeft, Session::kTop, 78);
    keys = g_unwind;
  }
  for (const platform::KeyStroke& k : editor_test::Keys(keys)) platform::PushKey(k.ch, k.scan);
}

TEST(EditorSearch, PromptsAndMessages) {
  struct PromptCase {
    const char* keys;
    const char* row1;
    const char* unwind = "{Enter}";
  } cases[] = {
      {"{^Q}f", "Suchen: "},
      {"{^Q}fab", "Suchen: ab"},
      {"{^Q}fab{Enter}", "Options: "},
      {"{^Q}fab{Enter}gu", "Options: gu"},
      {"{^Q}fzz{Enter}{Enter}", "Suchbegriff nicht gefunden <ESC> "},
      {"{^Q}aab{Enter}", "Ersetzen durch: ", "{Enter}{Enter}{^U}"},
      {"{^Q}aab{Enter}cd{Enter}{Enter}", "Ersetzen (J/N)? ", "{^U}"},
      {"{^K}y", "  Blockanfang <RETURN>"},
      {"{^K}y{Enter}", "  Blockende <RETURN>"},
      {"{^K}c{Enter}{Right}{Enter}", "  Neue Position <RETURN>"},
      {"{^K}w{Enter}{Right}{Enter}", "Datei zum Schreiben: "},
      {"{^K}r", "Datei zum Lesen: "},
      {"{^Q}", "^Q Zeile 1"},
      {"{^K}", "^K Zeile 1"},
      {"{^P}", "^P Zeile 1"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.keys);
    editor_test::FreshWorld();
    platform::SetScriptExhaustedHandler(CaptureRow1);
    g_row1.clear();
    g_unwind = c.unwind;
    Session s;
    s.text = editor_test::Text({"ab ab"});
    s.Run(c.keys, false);
    std::string want = c.row1;
    EXPECT_EQ(g_row1.substr(0, want.size()), want);
    EXPECT_EQ(g_row1.find_first_not_of(' ', want.size()) == std::string::npos ||
                  want.rfind("^", 0) == 0,
              true)
        << "rest of the row: " << g_row1;
  }
}

TEST(EditorSearch, ReplaceQuestionBlinksBetweenQuestionAndOccurrence) {
  editor_test::FreshWorld();
  Session s;
  s.text = editor_test::Text({"xx ab"});
  struct Spot {
    int x, y;
  };
  static std::vector<Spot> spots;
  spots.clear();
  platform::SetTickHook([] { spots.push_back({platform::WhereX(), platform::WhereY()}); });
  tuikit::OpenTitledWindow(1, 4, 80, 24, "TEST");
  editor_test::ScriptTimed("{^Q}aab{Enter}z{Enter}{Enter}", 0, 1000);
  editor_test::ScriptTimed("j{Esc}", 2000000, 1000);  // the answer after two seconds
  s.result = editor::EditText(s.text, s.column, s.row, s.lineNo);
  platform::SetTickHook(nullptr);
  EXPECT_EQ(editor_test::Lines(s.text), Lines{"xx z"});
  bool atQuestion = false, atOccurrence = false;
  for (const Spot& p : spots) {
    if (p.x == 17 && p.y == 1) atQuestion = true;
    if (p.x == 4 && p.y == 2) atOccurrence = true;
  }
  EXPECT_TRUE(atQuestion);
  EXPECT_TRUE(atOccurrence);
}

TEST(EditorSearch, FindLastAndWholeWordHelpers) {
  struct LastCase {
    const char* pattern;
    const char* text;
    int limit;
    bool ignoreCase;
    int want;
  } cases[] = {
      {"ab", "abxab", 5, false, 4}, {"ab", "abxab", 4, false, 1}, {"ab", "abxab", 1, false, 0},
      {"ab", "abxab", 0, false, 0}, {"aa", "aaaa", 4, false, 3},  {"AB", "xab", 3, true, 2},
      {"AB", "xab", 3, false, 0},   {"abc", "ab", 255, false, 0},
  };
  for (const LastCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text + " limit " + std::to_string(c.limit));
    EXPECT_EQ(editor::FindLast(c.pattern, c.text, c.limit, c.ignoreCase), c.want);
  }
  EXPECT_FALSE(editor::IsWholeWord("ab", 0, 2, false));
  EXPECT_TRUE(editor::IsWholeWord("xab", 2, 2, false));
  EXPECT_FALSE(editor::IsWholeWord("xab", 2, 2, true));
  EXPECT_TRUE(editor::IsWholeWord("x ab", 3, 2, true));
}

}  // namespace
