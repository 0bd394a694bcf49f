#include "tuikit/helpviewer.h"

#include <vector>

#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/screen.h"
#include "tuikit/keys.h"
#include "tuikit/menus.h"
#include "tuikit/windows.h"

namespace tuikit {
namespace {

// A help file above this size is refused (help texts are a few hundred KB at most).
constexpr int64_t kHelpFileLimit = int64_t(4) << 20;

HelpState g_help;

constexpr int kTopicCompare = 10;
constexpr int kMaxSubTopics = 10;

// Reads a help file held in memory line by line and character by character.
struct HelpReader {
  std::string bytes;
  size_t pos = 0;
  int line = 1;

  bool AtEnd() const { return pos >= bytes.size(); }
  // One line without its end (CR LF, LF or CR).
  std::string ReadLine() {
    std::string s;
    while (pos < bytes.size() && bytes[pos] != '\r' && bytes[pos] != '\n') s += bytes[pos++];
    SkipLineEnd();
    return s;
  }
  void SkipLineEnd() {
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    ++line;
  }
  void SkipRestOfLine() {
    while (pos < bytes.size() && bytes[pos] != '\r' && bytes[pos] != '\n') ++pos;
    SkipLineEnd();
  }
  // A whole number after blanks and line ends. False when something else stands there.
  bool ReadNumber(int& value) {
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\r' ||
                                  bytes[pos] == '\n')) {
      if (bytes[pos] == '\n') ++line;
      ++pos;
    }
    bool negative = false;
    if (pos < bytes.size() && (bytes[pos] == '-' || bytes[pos] == '+')) negative = bytes[pos++] == '-';
    size_t start = pos;
    long v = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
      if (v < 100000) v = v * 10 + (bytes[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;
    if (pos < bytes.size() && bytes[pos] != ' ' && bytes[pos] != '\t' && bytes[pos] != '\r' &&
        bytes[pos] != '\n')
      return false;
    value = int(negative ? -v : v);
    return true;
  }
};

// Help files edited on this system may be UTF-8: such a file (valid UTF-8 with at least
// one character beyond ASCII) is shown through code page 437 like a PC file.
bool LooksLikeUtf8(const std::string& s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (extra == 1 && b < 0xC2)) return false;
    for (int k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (extra > 0) multi = true;
    i += size_t(extra) + 1;
  }
  return multi;
}

uint8_t ClampCoordinate(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void ShowMissingFile() {
  OpenTitledWindow(20, 12, 60, 15, " Fehler! ");
  platform::WriteLine("Hilfstext nicht gefunden!");
  platform::WriteText("Bitte <ESC> dr\x81" "cken ");
  WaitForEsc();
}

// Shows one topic; false on a read error. The windows it opens stay for the caller to close.
bool ShowTopic(const std::string& topic, std::string& error) {
  std::string bytes, readError;
  if (g_help.inMemory) {
    bytes = g_help.text;
  } else if (g_help.fileName.empty() ||
             !platform::ReadFileBytes(g_help.fileName, bytes, readError, kHelpFileLimit)) {
    ShowMissingFile();
    return true;
  }
  HelpReader r;
  r.bytes = LooksLikeUtf8(bytes) ? platform::Utf8ToCp437(bytes) : bytes;
  const std::string wanted = topic.substr(0, kTopicCompare);
  for (;;) {
    if (r.AtEnd()) return true;  // no such topic: nothing is shown
    std::string line = r.ReadLine();
    if (line.substr(0, kTopicCompare) == wanted) break;
  }
  int topicLine = r.line;
  int c[4];
  for (int& v : c) {
    if (!r.ReadNumber(v)) {
      error = g_help.fileName + ", line " + std::to_string(topicLine) + ": the window line of topic " +
              wanted + " does not hold four numbers";
      g_help.lastError = error;
      return false;
    }
  }
  r.SkipRestOfLine();
  OpenPlainWindow(ClampCoordinate(c[0]), ClampCoordinate(c[1]), ClampCoordinate(c[2]),
                  ClampCoordinate(c[3]));
  const TextWindow* textWindow = WindowAt(TopWindow());

  // The text, up to the first "#"; a bare LF counts as a line end.
  while (!r.AtEnd()) {
    uint8_t ch = uint8_t(r.bytes[r.pos++]);
    if (ch == '#') {
      r.SkipRestOfLine();
      break;
    }
    if (ch == '\n' && (r.pos < 2 || r.bytes[r.pos - 2] != '\r')) platform::WriteChar('\r');
    platform::WriteChar(ch);
  }

  std::vector<std::string> names;
  while (int(names.size()) < kMaxSubTopics && !r.AtEnd()) {
    std::string name = r.ReadLine();
    if (name == "helpend") break;
    names.push_back(name.substr(0, 10));
  }
  int n = int(names.size());
  if (n == 0) {
    WaitForEsc();
    return true;
  }
  int right = textWindow->right, bottom = textWindow->bottom;
  if (g_help.menuTitle.empty()) {
    OpenPlainWindow(right - 13, bottom - n - 2, right - 1, bottom - 1);
  } else {
    OpenTitledWindow(right - 13, bottom - n - 2, right - 1, bottom - 1, g_help.menuTitle);
  }
  uint16_t sel = 1;
  do {
    MenuSelectDefault(1, 1, 10, 1, 11, names, n, sel, false);
    if (sel >= 1 && sel <= n) {
      if (!ShowHelp("#" + names[size_t(sel - 1)], error)) return false;
    }
  } while (sel != 0);
  return true;
}

}  // namespace

HelpState& Help() { return g_help; }
void InitHelp() { g_help = HelpState{}; }
void BindHelpFile(const std::string& fileName) {
  g_help.fileName = fileName;
  g_help.inMemory = false;
  g_help.text.clear();
}

void BindHelpText(const std::string& bytes, const std::string& name) {
  g_help.fileName = name;
  g_help.inMemory = true;
  g_help.text = bytes;
}
void SetHelpMenuTitle(const std::string& title) { g_help.menuTitle = title; }

bool ShowHelp(const std::string& topic, std::string& error) {
  error.clear();
  int current = CurrentWindow();
  int top = TopWindow();
  bool ok = ShowTopic(topic, error);
  while (TopWindow() > top) CloseWindow();
  BringToFront(current);
  return ok;
}

bool ShowHelp(const std::string& topic) {
  std::string error;
  return ShowHelp(topic, error);
}

void WaitForEsc() {
  for (;;) {
    const platform::KeyStroke key = ReadEditKey();
    if (key.ch == 27 && !key.literal) return;
  }
}

}  // namespace tuikit
