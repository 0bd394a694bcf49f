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
// The longest the echo of a line is waited for before F4 takes the board for silent.
constexpr int64_t kEchoWaitUs = 250000;

// Every byte taken from the board passes here: a ">" at the start of a line is the
// interpreter's prompt, it has finished the last line it was sent.
void NoteReceived(QuorbelState& q, uint8_t byte) {
  if (byte == '>' && (q.lastReceived == 13 || q.lastReceived == 10)) q.answerDue = false;
  q.lastReceived = byte;
  q.heardSinceLineEnd = true;
  q.heardEver = true;
}

// A line end went to the interpreter: its answer is due.
void NoteLineEnd(QuorbelState& q) {
  q.answerDue = true;
  q.heardSinceLineEnd = false;
  q.lineEndUs = platform::NowUs();
}

void SendLineEnd(QuorbelState& q) {
  SendByte(q.link, 13);
  NoteLineEnd(q);
}

// One received byte into the output window, then the focus back to the editor.
void ShowOneByte(QuorbelState& q, uint8_t byte) {
  NoteReceived(q, byte);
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

// The wait for the interpreter's prompt after a line of a file: ends on a ">" at the
// start of a line, however long the interpreter works and whatever the line adds to it
// (a USB adapter hands bytes over every 16 ms or later). A ">" inside the echo (IF A>5)
// is no prompt. Going on after a short quiet spell lost lines: the interpreter has no
// flow control, and drops what comes while it stores the last line. `error` is set when
// a line of the answer begins with "ERROR". False when nothing came for
// kPromptSilenceUs (the board does not answer) or the device failed.
bool PromptWait(QuorbelState& q, bool& error) {
  int64_t quietSince = platform::NowUs();
  std::string answerLine;
  for (;;) {
    if (ByteReady(q.link)) {
      const uint8_t previous = q.lastReceived;
      const uint8_t b = TakeByte(q.link);
      ShowOneByte(q, b);
      quietSince = platform::NowUs();
      if (b == '>' && (previous == 13 || previous == 10)) return true;
      if (b == 13 || b == 10) {
        answerLine.clear();
      } else if (answerLine.size() < 5) {
        answerLine.push_back(char(b));
        if (answerLine == "ERROR") error = true;
      }
      continue;
    }
    if (LinkDown(q.link)) return false;
    const int64_t now = platform::NowUs();
    if (now - quietSince >= kPromptSilenceUs) return false;
    WaitForByte(q.link, quietSince + kPromptSilenceUs - now);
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

// Lines of the LIST answer that are no program lines. The interpreter also writes an
// empty line before READY; a program line always has its number, so an empty one is
// never the program's.
bool IsPromptLine(const std::string& line) {
  return line.empty() || line == "LIST" || line == "READY" || line == ">";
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

// After F4: listed lines longer than the editor's 78 columns are kept whole (sent and
// saved whole, typing never cuts them); the user is told which, since the editor shows
// only their first 78 characters.
void TellLongLines(QuorbelState& q, int64_t cutChars) {
  const BasicText& t = q.text;
  int longLines = 0;
  int32_t first = -1;
  size_t firstLength = 0;
  for (int32_t n = FirstKeptLine(t); n <= t.lastLine; ++n) {
    const size_t length = LineAt(t, n).size();
    if (length <= size_t(kLineMax)) continue;
    if (longLines++ == 0) {
      first = n;
      firstLength = length;
    }
  }
  if (longLines > 0) {
    std::string text = std::to_string(longLines) +
                       (longLines == 1 ? " listed line is" : " listed lines are") +
                       " longer than 78 characters and kept whole (the first: line " +
                       std::to_string(first + 1) + ", " + std::to_string(firstLength) +
                       "); the editor shows the first 78.";
    ShowMessage(q, text);
  }
  if (cutChars > 0)
    ShowMessage(q, "Error!  The board sent a line of more than " +
                       std::to_string(kListLineLimit) + " characters; " +
                       std::to_string(cutChars) + " were not kept.");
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
  SendLineEnd(q);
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
  size_t errors = 0, firstError = 0;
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
    if (!line.empty()) SendLineEnd(q);
    NextRow();
    bool error = false;
    const bool answered = line.empty() || PromptWait(q, error);  // an empty line sends nothing
    AdvanceLine(t);
    ++sent;
    if (error && errors++ == 0) firstError = sent;
    if (!answered) {
      if (!LinkDown(q.link))
        stopped = "Upload stopped: the board does not answer (nothing received for " +
                  std::to_string(kPromptSilenceUs / 1000000) + " s),";
      break;
    }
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
  if (errors > 0)
    ShowMessage(q, "The board answered " + std::to_string(errors) +
                       (errors == 1 ? " line" : " lines") + " with an error, the first is line " +
                       std::to_string(firstError) + " of the file.");
}

void FetchListing(QuorbelState& q) {
  // Output still on its way when the key came (the echo of the last line, its prompt)
  // belongs to the output window, not to the listing, where it would make false lines
  // such as ">LIST". It is shown first, until the line has been quiet for a moment.
  // While the interpreter still works on a line it was sent (F4 pressed before the
  // prompt came: it stores a line for up to 0.45 s, and behind an adapter its prompt
  // comes later still) a quiet moment proves nothing, and a LIST sent then is lost.
  // Once the board has sent anything after that line end (its echo), the wait goes on
  // until the prompt, for kPromptSilenceUs at most (a running program never prompts).
  // Its echo is waited for kEchoWaitUs after the line end (an adapter holds it back); a
  // board that never sent anything at all gets only the quiet moment.
  const int64_t keyUs = platform::NowUs();
  for (;;) {
    while (ByteReady(q.link)) ShowOneByte(q, TakeByte(q.link));
    if (LinkDown(q.link)) break;
    const int64_t now = platform::NowUs();
    if (q.answerDue && q.heardSinceLineEnd) {
      if (now - keyUs >= kPromptSilenceUs) break;
      WaitForByte(q.link, keyUs + kPromptSilenceUs - now);
      continue;
    }
    if (q.answerDue && q.heardEver && now < q.lineEndUs + kEchoWaitUs) {
      WaitForByte(q.link, q.lineEndUs + kEchoWaitUs - now);
      continue;
    }
    const int64_t settleEnd = keyUs + kSettleMaxUs;
    if (now >= settleEnd) break;
    if (!WaitForByte(q.link, std::min(kSettleQuietUs, settleEnd - now))) break;
  }
  BasicText& t = q.text;
  if (StopOnDeadLink(q)) return;  // the text stays as it is
  // The text is replaced only by what the board sends: a board that sends nothing, or a
  // device that fails during the listing, leaves the text as it was.
  const BasicText before = t;
  int64_t received = 0;
  int64_t cutChars = 0;
  t.lastLine = 0;
  t.curLine = 0;
  t.viewRow = 1;
  for (char c : std::string("LIST")) {
    SendByte(q.link, uint8_t(c));
    PutCharAtCursor(uint8_t(c));
  }
  SendLineEnd(q);
  platform::ClearRegion();
  LineAt(t, 0).clear();

  const int64_t silence = int64_t(kListSilentSteps) * kListDelay * kDelayUnitUs;
  int64_t end = platform::NowUs() + silence;
  for (;;) {
    if (ByteReady(q.link)) {
      const uint8_t b = TakeByte(q.link);
      ++received;
      NoteReceived(q, b);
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
      } else if (b != 10) {
        if (line.size() < kListLineLimit) line.push_back(char(b));
        else ++cutChars;
      }
      continue;
    }
    const int64_t now = platform::NowUs();
    if (now >= end || LinkDown(q.link)) break;
    WaitForByte(q.link, end - now);
  }
  LineAt(t, t.lastLine).clear();
  const bool failed = LinkDown(q.link);
  if (received > 0 && !failed) {
    TellLongLines(q, cutChars);
    return;
  }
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
        if (key == 13) NoteLineEnd(q);
        last = key;
        if (key == 0 && read.scan == 64) last = 27;  // F6 ends it as Esc does
      }
    }
    if (ByteReady(q.link)) {
      busy = true;
      const uint8_t b = TakeByte(q.link);
      NoteReceived(q, b);
      platform::WriteChar(b);
    }
    // A dead device ends the terminal; the key loop tells why and waits for it.
    if (LinkDown(q.link)) break;
    if (!busy && last != 27) WaitForKeyOrByte(q.link, -1);
  }
  tuikit::CloseWindow();
  tuikit::FocusWindow(kEditorWindow);
  if (LinkDown(q.link)) StopOnDeadLink(q);
}

void SendRun(QuorbelState& q) {
  SendText(q.link, "RUN");
  SendLineEnd(q);
}
void SendStop(QuorbelState& q) { SendByte(q.link, 3); }
void SendNew(QuorbelState& q) {
  SendText(q.link, "NEW");
  SendLineEnd(q);
}

}  // namespace quorbel
