/*
 * Asks for search text, replacement and options in window row 1 and walks the list of lines for
 * the next hit. The answers stay in the EditorState, so a command called with ask false repeats
 * the last search. FindNext puts the cursor on the hit and loads its line into lineBuffer; the
 * commands then place the cursor so that the next call does not find the same hit again.
 * ReplaceCommand edits lineBuffer, which the CommitLine of the next search or of its own end
 * stores.
 */
#include "editor/search.h"

#include <algorithm>

#include "editor/commands.h"
#include "editor/editorview.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tuikit/heapstring.h"
#include "tuikit/keys.h"

namespace editor {
namespace {

// How long the cursor rests at each place while the J/N question waits.
constexpr int64_t kBlinkUs = 250000;

// Covers the status line or the first text row, so each command has to restore the row when it
// ends.
void PromptRow(const char* text) {
  platform::GotoXY(1, 1);
  platform::WriteText(text);
  platform::ClearToEol();
}

void NotFound() {
  PromptRow("Suchbegriff nicht gefunden <ESC> ");
  for (;;) {
    const platform::KeyStroke k = tuikit::ReadEditKey();
    if (k.ch == key::kEsc && !k.literal) return;  // a pasted left arrow (1Bh) is no Esc
  }
}

uint8_t FoldUpper(uint8_t k) { return (k >= 'a' && k <= 'z') ? uint8_t(k - 0x20) : k; }

bool Has(uint8_t bit) { return (Editor().searchOptions & bit) != 0; }

// The J/N question: the cursor changes place between the question and the occurrence
// until J, N or ^U is typed.
uint8_t AskReplace() {
  EditorState& e = Editor();
  PromptRow("Ersetzen (J/N)? ");
  bool atQuestion = true;
  for (;;) {
    if (atQuestion) {
      platform::GotoXY(17, 1);
    } else {
      platform::GotoXY(e.cursorColumn - e.hScroll, e.cursorRow + e.topOffset);
    }
    bool ready = tuikit::KeyQueued() || platform::KeyWait(kBlinkUs);
    // A test script that has run out cannot answer; read on, which ends the test.
    if (!ready && platform::ClockIsVirtual() && platform::ScriptKeysLeft() == 0) ready = true;
    if (ready) {
      const platform::KeyStroke read = tuikit::ReadEditKey();
      // A pasted symbol (the section sign is ^U's code) answers nothing.
      if (platform::IsLiteralControl(read)) continue;
      const uint8_t k = FoldUpper(read.ch);
      if (k == 'J' || k == 'N' || k == key::kCtrlU) return k;
    } else {
      atQuestion = !atQuestion;
    }
  }
}

// Echoes a prompt character; a control code shows as its letter, as in the text.
void EchoPromptChar(uint8_t k) { platform::WriteChar(k < 0x20 ? uint8_t(k + 0x40) : k); }

// The next key of a prompt. A character that came as text with the code of LF, CR or ^Z
// is passed over: no line holds those codes, and a replacement must not put them in.
uint8_t ReadPromptKey(bool& literal) {
  for (;;) {
    const platform::KeyStroke read = tuikit::ReadEditKey();
    const uint8_t k = read.ch;
    literal = read.literal;
    if (!literal || (k != key::kLF && k != key::kEnter && k != key::kCtrlZ)) return k;
  }
}

}  // namespace

void ReadPromptText(std::string& s) {
  // A character that came as text (a pasted bullet, 07h) is part of the answer, never
  // the control key its code stands for.
  bool literal = false;
  uint8_t k = ReadPromptKey(literal);
  // The first key decides: these keys empty the text and end the prompt, ^R keeps the former text
  // for editing, and another key starts a new one.
  if (!literal && (k == key::kCtrlG || k == key::kCtrlH || k == key::kLF ||
                   k == key::kEnter || k == key::kCtrlZ)) {
    s.clear();
    return;
  }
  if (literal || k != key::kCtrlR) s = std::string(1, char(k));
  if (s.size() > size_t(kPromptMax)) s.resize(kPromptMax);
  for (const char c : s) EchoPromptChar(uint8_t(c));
  // Reaching kPromptMax ends the prompt without Enter, but one more key is read even when the text
  // is already full; a character is then dropped.
  do {
    k = ReadPromptKey(literal);
    if (k >= 0x20 || literal) {
      if (s.size() < size_t(kPromptMax)) {
        s.push_back(char(k));
        EchoPromptChar(k);
      }
    } else if (k == key::kCtrlH) {
      if (!s.empty()) {
        s.pop_back();
        platform::WriteText("\b \b");
      }
    }
  } while ((literal || k != key::kEnter) && s.size() < size_t(kPromptMax));
  if (platform::WhereY() != 1) {
    CommitLine();
    RedrawFrom(TopLine(), 1);
  }
}

void ReadSearchOptions() {
  EditorState& e = Editor();
  PromptRow("Options: ");
  ReadPromptText(e.optionText);
  e.searchOptions = 0;
  // Letters count in either case and in any order, and unknown ones are passed over: ub gives 1 |
  // 4 = 5.
  for (char c : e.optionText) {
    switch (FoldUpper(uint8_t(c))) {
      case 'G': e.searchOptions |= option::kGlobal; break;
      case 'N': e.searchOptions |= option::kNoQuestions; break;
      case 'U': e.searchOptions |= option::kIgnoreCase; break;
      case 'W': e.searchOptions |= option::kWholeWords; break;
      case 'B': e.searchOptions |= option::kBackwards; break;
      default: break;
    }
  }
}

// Position, counted from 1, of the last hit that ends at or before limit, or 0. For ab in abxab
// with limit 4, the hit at 4 ends at 5 and is too far, so the result is 1. Searching on from p + 1
// also finds overlapping hits.
int FindLast(std::string_view pattern, std::string_view text, int limit, bool ignoreCase) {
  if (limit <= 0) return 0;
  int best = 0;
  int p = tuikit::FindText(pattern, text, 1, ignoreCase);
  while (p > 0 && p + int(pattern.size()) - 1 <= limit) {
    best = p;
    p = tuikit::FindText(pattern, text, p + 1, ignoreCase);
  }
  return best;
}

bool IsWholeWord(std::string_view line, int p, int patternLength, bool wholeWords) {
  if (p <= 0) return false;
  if (!wholeWords) return true;
  // p counts from 1, so the character before the hit has index p - 2 and the one behind it p - 1 +
  // patternLength: for p 5 and length 3, indexes 3 and 7. The line's ends count as word limits.
  if (p > 1 && IsWordChar(uint8_t(line[size_t(p - 2)]))) return false;
  size_t behind = size_t(p - 1 + patternLength);
  if (behind < line.size() && IsWordChar(uint8_t(line[behind]))) return false;
  return true;
}

bool FindNext() {
  EditorState& e = Editor();
  CommitLine();
  const bool backwards = Has(option::kBackwards);
  const bool ignoreCase = Has(option::kIgnoreCase);
  const bool wholeWords = Has(option::kWholeWords);
  const std::string pattern = e.searchText;
  const int length = int(pattern.size());
  LineNode* line = e.currentLine;
  int row = e.cursorRow;
  uint32_t number = e.cursorLineNo;
  // Backwards, pos is the last column a hit may cover, so the hit lies wholly left of the cursor;
  // forwards it is the first column where a hit may start, the cursor's own included.
  int pos = backwards ? e.cursorColumn - 1 : e.cursorColumn;
  bool found = false;
  while (line != nullptr) {
    std::string_view text = LineText(line);
    if (backwards) {
      int p = FindLast(pattern, text, pos, ignoreCase);
      if (p == 0) {
        line = line->prev;
        pos = kMaxLineLength;
        number--;
        if (row > 1) row--;
      } else if (IsWholeWord(text, p, length, wholeWords)) {
        pos = p;
        found = true;
        break;
      } else {
        pos = p - 1;
      }
    } else {
      int p = tuikit::FindText(pattern, text, std::max(pos, 1), ignoreCase);
      if (p == 0) {
        line = line->next;
        pos = 1;
        number++;
        row++;
      } else if (IsWholeWord(text, p, length, wholeWords)) {
        pos = p;
        found = true;
        break;
      } else {
        pos = p + 1;
      }
    }
  }
  if (found) {
    e.cursorColumn = pos;
    // A hit below the window goes to the lowest cursor row: row 45 with lastCursorRow 16 becomes
    // 16.
    e.cursorRow = std::min(row, e.lastCursorRow);
    e.currentLine = line;
    e.cursorLineNo = number;
    e.lineBuffer = std::string(LineText(line));
    if (e.cursorColumn > e.hScroll + e.width) {
      e.hScroll = e.cursorColumn - e.width;
    } else if (e.cursorColumn <= e.hScroll) {
      e.hScroll = e.cursorColumn - 1;
    }
    if (e.showEachReplace) RedrawFrom(TopLine(), 1);
  }
  return found;
}

void FindCommand(bool ask) {
  EditorState& e = Editor();
  if (ask) {
    PromptRow("Suchen: ");
    ReadPromptText(e.searchText);
    if (!e.searchText.empty()) ReadSearchOptions();
  }
  // An empty search text (also for ^L before any search) searches nothing: it would
  // be found everywhere.
  if (!e.searchText.empty()) {
    if (FindNext()) {
      if (!Has(option::kBackwards)) {
        // A forward search starts at the cursor, so the cursor moves behind the hit: found at 5
        // with length 3, it goes to 8. A backward hit needs no step.
        e.cursorColumn = std::min(e.cursorColumn + int(e.searchText.size()), kMaxLineLength + 1);
      }
    } else {
      NotFound();
    }
  }
  RestorePromptRow();
}

void ReplaceCommand(bool ask) {
  EditorState& e = Editor();
  bool stopped = false;
  if (ask) {
    PromptRow("Suchen: ");
    ReadPromptText(e.searchText);
    if (!e.searchText.empty()) {
      PromptRow("Ersetzen durch: ");
      ReadPromptText(e.replaceText);
      ReadSearchOptions();
    }
  }
  if (!e.searchText.empty()) {
    const bool global = Has(option::kGlobal);
    const bool backwards = Has(option::kBackwards);
    const bool unattended = Has(option::kNoQuestions);
    // A global run starts at one end of the text, so that it covers the lines on both sides of the
    // cursor.
    if (global) {
      if (backwards) {
        GoTextEnd();
      } else {
        GoTextStart();
      }
    }
    bool found = FindNext();
    e.showEachReplace = true;
    if (!found) NotFound();
    while (found) {
      uint8_t answer = 0;
      if (!unattended) {
        answer = AskReplace();
      } else if (KeyWaiting()) {
        // During an unattended run ^U stops the replacing; another key only turns off the drawing
        // of each replacement, and the screen catches up at the end.
        const platform::KeyStroke read = tuikit::ReadEditKey();
        answer = platform::IsLiteralControl(read) ? uint8_t(0) : read.ch;
        e.showEachReplace = false;
      }
      if (answer == key::kCtrlU) {
        stopped = true;
        break;
      }
      if (unattended || answer == 'J') {
        std::string& b = e.lineBuffer;
        size_t at = size_t(e.cursorColumn - 1);
        if (at <= b.size()) b.erase(at, std::min(e.searchText.size(), b.size() - at));
        b.insert(std::min(at, b.size()), e.replaceText);
        if (b.size() > size_t(kMaxLineLength)) b.resize(kMaxLineLength);
        // Stepping over the inserted text keeps it from being searched again; replacing a by aa
        // would otherwise find its own result.
        if (!backwards) {
          e.cursorColumn = std::min(e.cursorColumn + int(e.replaceText.size()),
                                    kMaxLineLength + 1);
        }
        if (e.showEachReplace) DrawLine(b, e.hScroll + 1, e.cursorRow);
      } else if (!backwards) {
        e.cursorColumn = std::min(e.cursorColumn + 1, kMaxLineLength + 1);
      }
      // FindNext commits the edited lineBuffer before it reads the lines.
      found = global ? FindNext() : false;
    }
    // A finished global run leaves the cursor at the far end; after ^U it stays at the hit.
    if (global && !stopped) {
      if (backwards) {
        GoTextStart();
      } else {
        GoTextEnd();
      }
    }
  }
  e.showEachReplace = true;
  // Stores a single replacement, after which no further FindNext ran.
  CommitLine();
  RedrawFrom(TopLine(), 1);
  if (e.statusLine) ShowStatus();
}

}  // namespace editor
