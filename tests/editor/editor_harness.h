// Shared set-up for the editor tests: a fresh virtual screen, keyboard script, window
// stack and editor state; a key notation for scripts; and a run of EditText in the
// window the shell uses (screen columns 1..80, rows 4..24, framed).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/editortext.h"
#include "editor/editorview.h"
#include "platform/terminal/keyboard.h"

namespace editor_test {

// Everything back to program start, virtual clock at 0.
void FreshWorld();

// Key notation: plain bytes stand for themselves; {^X} is a control code (^A..^Z, ^[),
// {Esc} {Enter} {Tab} {BS}, {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins}
// {Del} {CtrlLeft} {CtrlRight} {CtrlHome} {CtrlEnd} {CtrlPgUp} {CtrlPgDn} {F1} {F2} {F10}
// are the PC keys as the keyboard delivers them, and {x81} is a byte in hexadecimal.
std::vector<platform::KeyStroke> Keys(const std::string& notation);
void Script(const std::string& notation);
// Each key of the notation at its own virtual time, `stepUs` apart, after `startUs`.
void ScriptTimed(const std::string& notation, int64_t startUs, int64_t stepUs);

// Text helpers.
editor::EditorText Text(const std::vector<std::string>& lines);
// "line 1" .. "line n".
std::vector<std::string> Numbered(int n);
std::vector<std::string> Lines(const editor::EditorText& text);
std::string Repeat(char c, int n);

// One editor run in the shell's window. The keys are scripted and an Esc is added at
// the end unless `addEsc` is false.
struct Session {
  editor::EditorText text = nullptr;
  uint16_t column = 1;
  uint16_t row = 1;
  uint32_t lineNo = 1;
  int width = 75;
  int height = 18;
  bool statusLine = true;
  editor::EditResult result;
  int overruns = 0;     // reads past the end of the script
  int keysLeft = 0;     // script keys the run did not read

  ~Session();
  // Keys typed one by one, each 10 ms after the one before, so none is waiting while
  // the editor draws (like a person typing); an Esc follows unless addEsc is false.
  void Run(const std::string& keys, bool addEsc = true);
  // Keys that are all waiting at once (a held key, typing ahead), then after a pause
  // the keys of `later` one by one and Esc.
  void RunBurst(const std::string& burst, const std::string& later = "");
  // Text row t (1-based, below the status line when it is shown) as visible columns.
  std::string TextRow(int t) const;
  std::string TextRowAttrs(int t) const;
  std::string StatusRow() const;
  // Every text row on the screen shows what the text holds there for the final view:
  // the lines from the top line on (control characters as letters), then blanks.
  // Returns the first row that differs, or 0.
  int FirstWrongRow() const;
  // Screen position of the window's interior top-left cell.
  static constexpr int kLeft = 2;
  static constexpr int kTop = 5;
};

// One row of a command table: the start text and cursor (line number; the row is the
// line number up to the lowest cursor row 16), the keys typed (Esc added), and the
// expected text and final cursor column and line.
struct CommandCase {
  const char* what;
  std::vector<std::string> text;
  int column;
  uint32_t lineNo;
  std::string keys;
  std::vector<std::string> want;
  int wantColumn;
  uint32_t wantLineNo;
};

// Runs every case in a fresh world and checks the text, the cursor, that the script was
// read exactly, and that the screen shows the final view. `extraCheck`, if given, runs
// after each case for checks of the caller's own.
void RunCommandCases(const std::vector<CommandCase>& cases, void (*extraCheck)() = nullptr);

// A fresh world in a scratch directory of its own, which is the current directory while
// the test runs (block file names are typed with at most 40 characters).
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The name as typed (relative to the directory).
  std::string Path(const std::string& name) const { return name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  std::string dir_;
  std::string old_;
};

}  // namespace editor_test
