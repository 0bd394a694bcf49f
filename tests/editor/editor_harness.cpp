/*
 * Turns a written key notation into scripted keystrokes, runs the editor on them under a virtual
 * clock and compares the resulting screen with the text. A run needs FreshWorld first; Session
 * then opens the window, queues the keys and calls EditText, which leaves the final cursor and
 * text in the session's own fields. The screen checks read those fields together with the editor's
 * shared scroll state, so they must come before the next reset or run.
 */
#include "editor_harness.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/memory.h"
#include "platform/terminal/screen.h"
#include "tuikit/helpviewer.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace editor_test {

void FreshWorld() {
  platform::UseVirtualClock(0);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  platform::InitMemory();
  tuikit::InitWindows();
  tuikit::InitKeys();
  tuikit::InitHelp();
  editor::InitEditor();
}

std::vector<platform::KeyStroke> Keys(const std::string& n) {
  namespace scan = platform::scan;
  static const std::map<std::string, platform::KeyStroke> named = {
      {"Esc", {27, 0}},          {"Enter", {13, 0}},          {"Tab", {9, 0}},
      {"BS", {8, 0}},            {"Up", {0, scan::kUp}},      {"Down", {0, scan::kDown}},
      {"Left", {0, scan::kLeft}}, {"Right", {0, scan::kRight}}, {"Home", {0, scan::kHome}},
      {"End", {0, scan::kEnd}},  {"PgUp", {0, scan::kPgUp}},  {"PgDn", {0, scan::kPgDn}},
      {"Ins", {0, scan::kIns}},  {"Del", {0, scan::kDel}},
      {"CtrlLeft", {0, scan::kCtrlLeft}}, {"CtrlRight", {0, scan::kCtrlRight}},
      {"CtrlHome", {0, scan::kCtrlHome}}, {"CtrlEnd", {0, scan::kCtrlEnd}},
      {"CtrlPgUp", {0, scan::kCtrlPgUp}}, {"CtrlPgDn", {0, scan::kCtrlPgDn}},
      {"F1", {0, scan::kF1}},    {"F2", {0, scan::kF2}},      {"F10", {0, scan::kF10}},
  };
  std::vector<platform::KeyStroke> out;
  for (size_t i = 0; i < n.size(); ++i) {
    // A literal opening brace has to be written as {x7B}, since the bare character starts a key
    // name.
    if (n[i] != '{') {
      out.push_back({uint8_t(n[i]), 0});
      continue;
    }
    size_t close = n.find('}', i);
    std::string name = n.substr(i + 1, close - i - 1);
    // Leaves i on the closing brace; the loop's own increment then steps past it.
    i = close;
    if (name.size() == 2 && name[0] == '^') {
      // Keeping the low five bits gives the control code: 'Z' is 0x5A and becomes 0x1A, '[' is
      // 0x5B and becomes 0x1B, the same stroke as {Esc}.
      out.push_back({uint8_t(name[1] & 0x1F), 0});
    } else if (name.size() == 3 && name[0] == 'x') {
      out.push_back({uint8_t(std::stoi(name.substr(1), nullptr, 16)), 0});
    } else {
      auto it = named.find(name);
      if (it == named.end()) {
        // Marks the test as failed without leaving the function, so the remaining keys are still
        // translated and the unknown one adds no stroke.
        ADD_FAILURE() << "unknown key name {" << name << "}";
        continue;
      }
      out.push_back(it->second);
    }
  }
  return out;
}

void Script(const std::string& notation) { platform::ScriptKeys(Keys(notation)); }

void ScriptTimed(const std::string& notation, int64_t startUs, int64_t stepUs) {
  int64_t at = startUs;
  for (const platform::KeyStroke& k : Keys(notation)) {
    // Advances before queuing, so the first key comes one step after startUs: with start 0 and
    // step 10000 the keys arrive at 10000, 20000 and so on.
    at += stepUs;
    platform::ScriptKey(k.ch, k.scan, at);
  }
}

editor::EditorText Text(const std::vector<std::string>& lines) {
  editor::EditorText t = nullptr;
  editor::MakeText(lines, t);
  return t;
}

std::vector<std::string> Lines(const editor::EditorText& text) { return editor::TextLines(text); }

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

void ScratchDirTest::SetUp() {
  FreshWorld();
  std::string pattern = (std::filesystem::temp_directory_path() / "vk-editor-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer, and pattern holds
  // the real directory name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  // Must be read before the change below, because TearDown returns to it.
  old_ = platform::GetCurrentDir();
  std::string error;
  ASSERT_TRUE(platform::SetCurrentDir(dir_, error)) << error;
}

void ScratchDirTest::TearDown() {
  std::string error;
  // Leaves the scratch directory before it is deleted.
  platform::SetCurrentDir(old_, error);
  std::filesystem::remove_all(dir_);
}

void ScratchDirTest::Write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps CR LF and other bytes exactly as the test gave them.
  std::ofstream out(Path(name), std::ios::binary);
  out << bytes;
}

std::string ScratchDirTest::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Session::~Session() {
  editor::DisposeLines(text);
  tuikit::CloseAllWindows();
}

void Session::Run(const std::string& keys, bool addEsc) {
  tuikit::OpenTitledWindow(1, 4, 80, 24, "TEST");
  ScriptTimed(keys + (addEsc ? "{Esc}" : ""), platform::NowUs(), 10000);
  // The overrun counter is cumulative, so the difference taken after the run counts this run
  // alone.
  int before = platform::ScriptOverruns();
  result = editor::EditText(text, column, row, lineNo, width, height, statusLine);
  overruns = platform::ScriptOverruns() - before;
  keysLeft = platform::ScriptKeysLeft();
}

void Session::RunBurst(const std::string& burst, const std::string& later) {
  tuikit::OpenTitledWindow(1, 4, 80, 24, "TEST");
  Script(burst);
  // The later keys start a full second after the burst, the first at 1.01 s from now.
  ScriptTimed(later + "{Esc}", platform::NowUs() + 1000000, 10000);
  int before = platform::ScriptOverruns();
  result = editor::EditText(text, column, row, lineNo, width, height, statusLine);
  overruns = platform::ScriptOverruns() - before;
  keysLeft = platform::ScriptKeysLeft();
}

std::string Session::TextRow(int t) const {
  // The status line takes the first interior row: text row 1 is screen row 6 with it and row 5
  // without.
  int offset = statusLine ? 1 : 0;
  return platform::ScreenText(kLeft, kTop + offset + t - 1, width);
}

std::string Session::TextRowAttrs(int t) const {
  int offset = statusLine ? 1 : 0;
  std::string attrs = platform::ScreenRowAttrs(kTop + offset + t - 1);
  // The attributes cover the whole screen row, so the frame column on the left and everything past
  // the text width are cut off.
  return attrs.substr(size_t(kLeft - 1), size_t(width));
}

int Session::FirstWrongRow() const {
  const editor::EditorState& e = editor::Editor();
  std::vector<std::string> lines = editor::TextLines(text);
  // With height 18 this checks 17 text rows under a status line, or 18 without one.
  int last = (statusLine ? height - 2 : height - 1) + 1;
  size_t top = size_t(lineNo) - size_t(row);  // index of the line in text row 1
  for (int t = 1; t <= last; ++t) {
    std::string want;
    size_t index = top + size_t(t - 1);
    std::string line = index < lines.size() ? lines[index] : "";
    for (int c = e.hScroll + 1; c <= e.hScroll + width; ++c) {
      // Columns past the end of a line must be blank, which also catches characters left over from
      // an earlier drawing. The unsigned cast keeps bytes from 0x80 up from counting as control
      // codes below.
      uint8_t ch = size_t(c) <= line.size() ? uint8_t(line[size_t(c) - 1]) : ' ';
      want += char(ch < 0x20 ? ch + 0x40 : ch);
    }
    if (TextRow(t) != want) return t;
  }
  return 0;
}

std::string Session::StatusRow() const { return platform::ScreenText(kLeft, kTop, 78); }

void RunCommandCases(const std::vector<CommandCase>& cases, void (*extraCheck)()) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " / keys " + c.keys);
    FreshWorld();
    Session s;
    s.text = Text(c.text);
    s.column = uint16_t(c.column);
    s.lineNo = c.lineNo;
    s.row = uint16_t(std::min<uint32_t>(c.lineNo, 16));
    s.Run(c.keys);
    EXPECT_EQ(Lines(s.text), c.want);
    EXPECT_EQ(s.column, c.wantColumn);
    EXPECT_EQ(s.lineNo, c.wantLineNo);
    EXPECT_EQ(s.overruns, 0);
    EXPECT_EQ(s.keysLeft, 0);
    // Runs while the session still lives, so its window and text can be examined.
    if (extraCheck) extraCheck();
    EXPECT_EQ(s.FirstWrongRow(), 0) << "screen row " << s.FirstWrongRow() << ": "
                                    << s.TextRow(std::max(s.FirstWrongRow(), 1));
  }
}

}  // namespace editor_test
