#include "quorbel/dialogue.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "quorbel/editorview.h"
#include "tuikit/filepicker.h"
#include "tuikit/windows.h"

namespace quorbel {

namespace {

constexpr int64_t kDelayUnitUs = 2000;  // one unit of Delay2Ms
// Before LIST goes out: the quiet time that shows the board has finished its last
// answer, and the longest time spent waiting for it (a running program never stops).
constexpr int64_t kSettleQuietUs = 20000;
constexpr int64_t kSettleMaxUs = 500000;

// One received byte into the output window, then the focus back to the editor.
void ShowOneByte(QuorbelState& q, uint8_t byte) {
  tuikit::FocusWindow(kOutputWindow);
  platform::WriteChar(byte);
  tuikit::FocusWindow(kEditorWindow);
}

// Sends the characters of a line, each also written in the editor window from the
// console cursor on; with showReceived, one received byte is shown after each one.
void SendLineChars(QuorbelState& q, const std::string& line, bool showReceived) {
  for (char c : line) {
    SendByte(q.link, uint8_t(c));
    PutCharAtCursor(uint8_t(c));
    if (showReceived && ByteReady(q.link)) ShowOneByte(q, TakeByte(q.link));
  }
}

// The wait for the interpreter's prompt after a line of a file. Ends on a received ">",
// at the end of the first step when the previous wait had ended on ">" and nothing new
// came, or after all steps. Bytes are taken as soon as they arrive instead of one per
// step, in the same order, so a busy board is not slowed down.
void PromptWait(QuorbelState& q) {
  const int64_t start = platform::NowUs();
  const int64_t firstStepEnd = start + kPromptDelay * kDelayUnitUs;
  const int64_t end = start + int64_t(kPromptSteps) * kPromptDelay * kDelayUnitUs;
  for (;;) {
    if (ByteReady(q.link)) {
      q.lastReceived = TakeByte(q.link);
      ShowOneByte(q, q.lastReceived);
      if (q.lastReceived == '>') return;
      continue;
    }
    const int64_t now = platform::NowUs();
    if (now >= firstStepEnd && q.lastReceived == '>') return;
    if (now >= end || LinkDown(q.link)) return;
    WaitForByte(q.link, (now < firstStepEnd ? firstStepEnd : end) - now);
  }
}

// True (and the user told why) when nothing can reach the board: the device failed or
// was never opened.
bool StopOnDeadLink(QuorbelState& q) {
  if (!LinkDown(q.link)) return false;
  if (!TellLinkFailure(q)) {
    const std::string why = q.link.line.openError.empty()
                                ? platform::SerialDisplayName(q.link.line.port) + ": not open"
                                : q.link.line.openError;
    ShowMessage(q, "Error!  " + platform::Utf8ToCp437(why));
  }
  return true;
}

// Between the lines of an upload: true when Esc was pressed. Other keys stay for the
// key loop.
bool EscBetweenLines() {
  if (!platform::KeyPressed()) return false;
  const platform::KeyStroke key = platform::ReadKey();
  if (key.ch == 27 && !key.literal) return true;
  platform::PushKey(key.ch, key.scan, key.literal);
  return false;
}

bool IsPromptLine(const std::string& line) {
  return line == "LIST" || line == "READY" || line == ">";
}

// The picked file's name as it is proposed to the save dialog: relative to the current
// directory when the file lies below it, so that it fits the field.
std::string NameForField(const std::string& picked) {
  std::string dir = platform::GetCurrentDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string name = picked;
  if (!dir.empty() && name.compare(0, dir.size(), dir) == 0) name = name.substr(dir.size());
  return platform::Utf8ToCp437(name);
}

}  // namespace

void ShowBoardOutput(QuorbelState& q) {
  if (ByteReady(q.link)) ShowOneByte(q, TakeByte(q.link));
}

bool TellLinkFailure(QuorbelState& q) {
  // A device that failed in use (an adapter pulled out, the far side closed) is told
  // once, with what happens next.
  const std::string error = TakeLinkError(q.link);
  if (error.empty()) return false;
  std::string text = "Error!  " + platform::Utf8ToCp437(error);
  if (UntilReconnectUs(q.link) >= 0) text += "; waiting for it to come back";
  ShowMessage(q, text);
  return true;
}

void ShowMessage(QuorbelState& q, const std::string& cp437) {
  tuikit::FocusWindow(kOutputWindow);
  if (platform::WhereX() != 1) platform::WriteLine();
  platform::WriteLine(cp437);
  tuikit::FocusWindow(kEditorWindow);
}

void SendCurrentLine(QuorbelState& q) {
  BasicText& t = q.text;
  platform::GotoXY(1, t.viewRow);
  SendLineChars(q, LineAt(t, t.curLine), false);
  SendByte(q.link, 13);
  platform::GotoXY(1, t.viewRow);
  NextRow();
  AdvanceLine(t);
  t.curColumn = 1;
  DrawRow(t, t.viewRow);
}

std::vector<std::string> SplitFileLines(const std::string& contents, platform::TextKind& kind) {
  const std::string_view text = std::string_view(contents).substr(0, contents.find('\x1A'));
  std::vector<platform::TextLine> split = platform::SplitTextLines(text);
  kind = platform::DetectTextKind(text, split);
  if (!split.empty() && split.back().bytes.empty()) split.pop_back();  // after the last line end
  std::vector<std::string> lines;
  lines.reserve(split.size());
  for (const platform::TextLine& l : split)
    lines.push_back(kind.utf8 ? platform::Utf8TextToCp437(l.bytes) : std::string(l.bytes));
  return lines;
}

void LoadAndSendFile(QuorbelState& q) {
  const std::string picked = tuikit::PickFile("*.bas");
  q.text.fileName = NameForField(picked);
  if (picked.empty()) return;
  std::string contents, error;
  if (!platform::ReadFileBytes(picked, contents, error, kBasicFileLimit)) {
    ShowMessage(q, "Error!  Cannot load " + platform::Utf8ToCp437(error));
    return;
  }
  SendFileLines(q, contents);
}

void SendFileLines(QuorbelState& q, const std::string& contents) {
  BasicText& t = q.text;
  t.lastLine = 0;
  t.curLine = 0;
  t.viewRow = 1;
  platform::ClearRegion();
  LineAt(t, 0).clear();
  const std::vector<std::string> fileLines = SplitFileLines(contents, t.fileKind);
  size_t sent = 0;
  std::string stopped;
  // Lines longer than a line of the text are sent cut, as they are kept: said once at
  // the end, with how many and the first of them.
  size_t cut = 0, firstCut = 0;
  for (const std::string& fileLine : fileLines) {
    // A dead device ends the upload at once; Esc ends it between lines. The board
    // keeps what it got, the text the lines sent so far.
    if (StopOnDeadLink(q)) {
      stopped = "Upload stopped";
      break;
    }
    if (EscBetweenLines()) {
      stopped = "Upload stopped by Esc";
      break;
    }
    std::string& line = LineAt(t, t.curLine);
    line = CutToLine(fileLine);
    if (line.size() < fileLine.size() && cut++ == 0) firstCut = sent + 1;
    platform::GotoXY(1, t.viewRow);
    SendLineChars(q, line, true);
    if (!line.empty()) SendByte(q.link, 13);
    NextRow();
    PromptWait(q);
    AdvanceLine(t);
    ++sent;
  }
  if (stopped.empty() && sent > 0 && StopOnDeadLink(q)) stopped = "Upload stopped";
  if (cut > 0)
    ShowMessage(q, "Note!  " + (t.fileName.empty() ? std::string("The file") : t.fileName) +
                       ": " + std::to_string(cut) + (cut == 1 ? " line was" : " lines were") +
                       " longer than " + std::to_string(kLineMax) + " characters and sent cut" +
                       " (the first is line " + std::to_string(firstCut) + ")");
  if (!stopped.empty())
    ShowMessage(q, stopped + " after " + std::to_string(sent) + " of " +
                       std::to_string(fileLines.size()) + " lines.");
}

void FetchListing(QuorbelState& q) {
  // Output still on its way when the key came (the echo of the last line, its prompt)
  // belongs to the output window, not to the listing, where it would make false lines
  // such as ">LIST". It is shown first, until the line has been quiet for a moment.
  const int64_t settleEnd = platform::NowUs() + kSettleMaxUs;
  for (;;) {
    while (ByteReady(q.link)) ShowOneByte(q, TakeByte(q.link));
    const int64_t now = platform::NowUs();
    if (now >= settleEnd) break;
    if (!WaitForByte(q.link, std::min(kSettleQuietUs, settleEnd - now))) break;
  }
  BasicText& t = q.text;
  if (StopOnDeadLink(q)) return;  // the text stays as it is
  // The text is replaced only by what the board sends: a board that sends nothing, or a
  // device that fails during the listing, leaves the text as it was.
  const BasicText before = t;
  int64_t received = 0;
  t.lastLine = 0;
  t.curLine = 0;
  t.viewRow = 1;
  for (char c : std::string("LIST")) {
    SendByte(q.link, uint8_t(c));
    PutCharAtCursor(uint8_t(c));
  }
  SendByte(q.link, 13);
  platform::ClearRegion();
  LineAt(t, 0).clear();

  const int64_t silence = int64_t(kListSilentSteps) * kListDelay * kDelayUnitUs;
  int64_t end = platform::NowUs() + silence;
  for (;;) {
    if (ByteReady(q.link)) {
      const uint8_t b = TakeByte(q.link);
      ++received;
      q.lastReceived = b;
      end = platform::NowUs() + silence;
      std::string& line = LineAt(t, t.curLine);
      if (b == 13) {
        if (IsPromptLine(line)) {
          line.clear();
        } else {
          PutRowText(1, t.viewRow, line);
          NextRow();
          AdvanceLine(t);
        }
      } else if (b != 10 && line.size() < size_t(kLineMax)) {
        line.push_back(char(b));
      }
      continue;
    }
    const int64_t now = platform::NowUs();
    if (now >= end || LinkDown(q.link)) break;
    WaitForByte(q.link, end - now);
  }
  LineAt(t, t.lastLine).clear();
  const bool failed = LinkDown(q.link);
  if (received > 0 && !failed) return;
  t = before;
  platform::ClearRegion();
  DrawAllRows(t);
  PlaceCursor(t);
  if (failed)
    StopOnDeadLink(q);
  else
    ShowMessage(q, "Error!  The board did not answer LIST; the text is unchanged.");
}

void FullScreenTerminal(QuorbelState& q) {
  tuikit::FocusWindow(kEditorWindow);
  tuikit::OpenPlainWindow(1, 1, 80, 25);
  uint8_t last = 0;
  while (last != 27) {
    bool busy = false;
    if (platform::KeyPressed()) {
      busy = true;
      const platform::KeyStroke read = platform::ReadKey();
      // A pasted symbol whose code is a control code is not sent: it would reach the
      // board as that control key (the left arrow as Esc, which also ends the terminal).
      if (!platform::IsLiteralControl(read)) {
        uint8_t key = read.ch;
        if (key == 8) key = 127;
        SendByte(q.link, key);
        last = key;
        if (key == 0 && read.scan == 64) last = 27;  // F6 ends it as Esc does
      }
    }
    if (ByteReady(q.link)) {
      busy = true;
      platform::WriteChar(TakeByte(q.link));
    }
    // A dead device ends the terminal; the key loop tells why and waits for it.
    if (LinkDown(q.link)) break;
    if (!busy && last != 27) WaitForKeyOrByte(q.link, -1);
  }
  tuikit::CloseWindow();
  tuikit::FocusWindow(kEditorWindow);
  if (LinkDown(q.link)) StopOnDeadLink(q);
}

void SendRun(QuorbelState& q) { SendText(q.link, "RUN\r"); }
void SendStop(QuorbelState& q) { SendByte(q.link, 3); }
void SendNew(QuorbelState& q) { SendText(q.link, "NEW\r"); }

}  // namespace quorbel
