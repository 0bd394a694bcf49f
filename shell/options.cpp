#include "shell/options.h"

#include <algorithm>
#include <memory>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/files/datafiles.h"
#include "shell/files.h"
#include "shell/pulldown.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/timing.h"

namespace shell {

const std::vector<std::string> kOptionItems = {"COM         ", "Startseite  ", "Startadresse",
                                               "Tabelle     ", "Hilfe       ", "Potokoll    "};

bool ParseOptionNumber(const std::string& text, int16_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  long v = 0;
  // The number ends at a blank; what follows it on the line is dropped.
  const size_t first = i;
  for (; i < text.size() && text[i] != ' '; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 32768) return false;
  }
  if (i == first) return false;  // a sign without digits
  if (negative) v = -v;
  if (v > 32767 || v < -32768) return false;
  value = static_cast<int16_t>(v);
  return true;
}

bool LoadTable(ShellState& s, const std::string& name, std::string& error,
               std::vector<std::string>* notes, bool* refused) {
  if (refused) *refused = false;
  // Read into a table of its own first, so a file that fails to read keeps the macros
  // in use.
  // The current folder first, then beside the program and the installed share folder.
  std::string lookedIn;
  const std::string path = platform::FindDataFile(name, lookedIn);
  if (path.empty()) {
    error = name + ": not found (looked in " + lookedIn + ")";
    return false;
  }
  auto table = std::make_unique<compiler::MacroTable>();
  compiler::InitMacroTable(*table);
  int dropped = 0;
  std::vector<compiler::TableNote> found;
  compiler::TableLoad r = compiler::LoadMacroTable(*table, path, error, &dropped, &found);
  if (refused) *refused = r == compiler::TableLoad::Refused;
  if (r == compiler::TableLoad::NotFound || r == compiler::TableLoad::Refused) return false;
  s.compiler.table = std::move(*table);
  if (notes) {
    if (r == compiler::TableLoad::Truncated)
      notes->push_back(path + " has more than " + std::to_string(compiler::kMaxMacros) +
                       " entries; " + std::to_string(dropped) +
                       " further entries are ignored");
    for (const compiler::TableNote& n : found) notes->push_back(compiler::TableNoteText(path, n));
  }
  return true;
}

std::string TableNotesText(const std::vector<std::string>& notes) {
  constexpr size_t kShown = 3;
  std::string text;
  for (size_t i = 0; i < notes.size() && i < kShown; ++i)
    text += (i ? "; " : "") + notes[i];
  if (notes.size() > kShown)
    text += " (and " + std::to_string(notes.size() - kShown) + " more such lines)";
  return text;
}

namespace {

void ShowValue(int row, const std::string& text) {
  platform::GotoXY(15, row);
  platform::WriteText(text.substr(0, 24));
  platform::ClearToEol();
}

void ShowValues(ShellState& s) {
  ShowValue(1, std::to_string(s.settings.comValue));
  ShowValue(2, std::to_string(s.settings.startPage));
  ShowValue(3, std::to_string(s.settings.startAddress));
  ShowValue(4, ShownName(s.settings.tableName));
  ShowValue(5, ShownName(s.settings.helpName));
  ShowValue(6, std::to_string(s.settings.downloadMethod));
}

void ReadNumber(int row, int16_t& setting) {
  platform::GotoXY(15, row);
  platform::ClearToEol();
  std::string line = platform::ReadConsoleLine(24);
  int16_t value = setting;
  if (ParseOptionNumber(line, value)) setting = value;
  ShowValue(row, std::to_string(setting));
}

}  // namespace

namespace {

void ComItem(ShellState& s) { ReadNumber(1, s.settings.comValue); }
void StartPageItem(ShellState& s) { ReadNumber(2, s.settings.startPage); }
void StartAddressItem(ShellState& s) { ReadNumber(3, s.settings.startAddress); }
void MethodItem(ShellState& s) { ReadNumber(6, s.settings.downloadMethod); }

// A message below the pull-down, wrapped in its window, until a key.
void ShowTableMessage(const std::string& text) {
  const std::vector<std::string> rows = WrapRows(platform::Utf8ToCp437(text), 76);
  const int shown = std::min<int>(int(rows.size()), 8);
  tuikit::OpenPlainWindow(1, 14, 80, 14 + shown + 2);
  for (int i = 0; i < shown; ++i) platform::WriteLine(rows[size_t(i)]);
  platform::WriteText("<Taste>");
  platform::WriteChar(7);
  (void)platform::ReadKey();
  tuikit::CloseWindow();
}

// A table that cannot be read keeps the one in use and its name; why is said. What a
// table that was taken lost (entries past 500, names and patterns cut) is said too.
void TableItem(ShellState& s) {
  platform::GotoXY(15, 4);
  std::string remembered = s.settings.tableName;
  EditFileName(s.settings.tableName, 24);
  std::string error;
  std::vector<std::string> notes;
  if (!LoadTable(s, s.settings.tableName, error, &notes)) {
    s.settings.tableName = remembered;
    ShowTableMessage("* " + error + "; the table in use stays");
  } else {
    ClearTableStartMessage(s);
    if (!notes.empty()) ShowTableMessage("* " + TableNotesText(notes));
  }
  ShowValue(4, ShownName(s.settings.tableName));
}

// A help file that is not found keeps the one bound and its name.
void HelpItem(ShellState& s) {
  platform::GotoXY(15, 5);
  std::string remembered = s.settings.helpName;
  EditFileName(s.settings.helpName, 24);
  std::string help = ResolveHelpName(s.settings.helpName);
  if (!help.empty())
    tuikit::BindHelpFile(help);
  else
    s.settings.helpName = remembered;
  ShowValue(5, ShownName(s.settings.helpName));
}

// Esc keeps Options on the bar; Right wraps round to File.
const PullDown kOptionsPullDown = {
    40, 3, 80, 12, kOptionItems,
    {{ComItem}, {StartPageItem}, {StartAddressItem}, {TableItem}, {HelpItem}, {MethodItem}},
    kStateOptions, kStateHexedit, kStateFile,
    false, false, false, 14, ShowValues};

}  // namespace

void OptionsMenu(ShellState& s) { RunPullDown(s, kOptionsPullDown, s.optionsSelection); }

}  // namespace shell
