#include "quorbel/keyloop.h"

#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "quorbel/dialogue.h"
#include "quorbel/editorview.h"
#include "tuikit/helpviewer.h"
#include "tuikit/inputfield.h"
#include "tuikit/windows.h"

namespace quorbel {

namespace {

// While board output streams in, the screen is shown this often.
constexpr int64_t kPresentEveryUs = 20000;

void Redo(const BasicText& t, Redraw r) {
  switch (r) {
    case Redraw::kNone: break;
    case Redraw::kRow: DrawRow(t, t.viewRow); break;
    case Redraw::kAll: DrawAllRows(t); break;
  }
}

void HandleExtendedKey(QuorbelState& q, uint8_t scan) {
  BasicText& t = q.text;
  switch (scan) {
    case platform::scan::kUp: Redo(t, LineUp(t)); break;
    case platform::scan::kDown: {
      bool scrolled = false;
      const int oldRow = t.viewRow;
      if (LineDown(t, scrolled)) {
        platform::GotoXY(1, oldRow);
        NextRow();
        DrawRow(t, t.viewRow);
      }
      break;
    }
    case platform::scan::kPgDn: Redo(t, PageDown(t)); break;
    case platform::scan::kPgUp: Redo(t, PageUp(t)); break;
    case platform::scan::kRight: CursorRight(t); break;
    case platform::scan::kLeft: CursorLeft(t); break;
    case platform::scan::kHome: CursorHome(t); break;
    case platform::scan::kEnd: CursorEnd(t); break;
    case platform::scan::kDel: Redo(t, DeleteAtCursor(t)); break;
    case platform::scan::kF1: ShowHelpKey(q); break;
    case platform::scan::kF2: SaveDialog(q); break;
    case platform::scan::kF3: LoadAndSendFile(q); break;
    case platform::scan::kF4: FetchListing(q); break;
    case platform::scan::kF5: InsertLineKey(q); break;
    case platform::scan::kF6: FullScreenTerminal(q); break;
    case platform::scan::kF7: SendRun(q); break;
    case platform::scan::kF8: SendStop(q); break;
    case platform::scan::kF9: SendNew(q); break;
    default: break;
  }
}

}  // namespace

void StartKeyLoop(QuorbelState& q) {
  InitBasicText(q.text);
  if (q.colour) platform::SetTextAttr(kScreenAttr);
  platform::ClearRegion();
  q.exitConfirmed = false;
  q.lastPresentUs = platform::NowUs();
}

void HandleKey(QuorbelState& q, uint8_t ch, uint8_t scan, bool literal) {
  BasicText& t = q.text;
  if (literal && ch != 0) {
    Redo(t, TypeChar(t, ch));  // a character that came as text, whatever its code
  } else if (ch == 0) {
    HandleExtendedKey(q, scan);
  } else if (ch == 27) {
    ExitDialog(q);
  } else if (ch == 13) {
    SendCurrentLine(q);
  } else if (ch == 8) {
    Redo(t, Backspace(t));
  } else {
    Redo(t, TypeChar(t, ch));
  }
  PlaceCursor(t);
}

bool KeyLoopPass(QuorbelState& q) {
  bool busy = false;
  // Looking for a key shows the screen. While board output streams in, that happens
  // every 20 ms, not for every byte; a key waits that long at most.
  const int64_t now = platform::NowUs();
  if (!q.presentDue || now - q.lastPresentUs >= kPresentEveryUs) {
    q.lastPresentUs = now;
    q.presentDue = false;
    if (platform::KeyPressed()) {
      busy = true;
      const platform::KeyStroke key = platform::ReadKey();
      HandleKey(q, key.ch, key.scan, key.literal);
    }
  }
  if (ByteReady(q.link)) {
    busy = true;
    ShowBoardOutput(q);
    q.presentDue = true;
  }
  TellLinkFailure(q);
  const std::string notice = TakeLinkNotice(q.link);
  if (!notice.empty()) ShowMessage(q, platform::Utf8ToCp437(notice));
  // A failed or missing device is opened again when it comes back.
  std::string told;
  if (TryReconnect(q.link, told)) {
    ShowMessage(q, platform::Utf8ToCp437(told));
    busy = true;
  }
  return busy;
}

void IdleWait(QuorbelState& q) {
  const int64_t now = platform::NowUs();
  if (q.presentDue && now - q.lastPresentUs < kPresentEveryUs) {
    // Output came a moment ago: sleep out the rest of the 20 ms, then show what came
    // meanwhile, a byte per pass. One wake-up per 20 ms instead of one per byte.
    platform::SleepUs(kPresentEveryUs - (now - q.lastPresentUs));
    return;
  }
  q.lastPresentUs = now;  // the wait presents the screen first
  q.presentDue = false;
  // With the device down, the wait ends in time for the next try to open it again.
  WaitForKeyOrByte(q.link, UntilReconnectUs(q.link));
}

void RunKeyLoop(QuorbelState& q) {
  while (!q.exitConfirmed) {
    const bool busy = KeyLoopPass(q);
    if (q.exitConfirmed) break;
    if (!busy) IdleWait(q);
  }
}

std::string SaveFileName(const std::string& typed) {
  const size_t slash = typed.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (typed.find('.', nameStart) == std::string::npos) return typed + ".BAS";
  return typed;
}

bool SaveText(const BasicText& text, const std::string& fileName, std::string& error) {
  std::string bytes;
  const std::string_view lineEnd = platform::LineEndBytes(text.fileKind.lineEnd);
  for (int32_t n = FirstKeptLine(text); n <= text.lastLine; ++n) {
    bytes += text.fileKind.utf8 ? platform::Cp437TextToUtf8(LineAt(text, n)) : LineAt(text, n);
    bytes += lineEnd;
  }
  return platform::SaveFile(platform::Cp437ToUtf8(fileName), bytes, error);
}

void SaveDialog(QuorbelState& q) {
  tuikit::OpenPlainWindow(13, 10, 55, 13);
  platform::GotoXY(1, 1);
  platform::WriteText(" Save as:  ");
  // A proposed name longer than the field (a file that F3 loaded from a sub-directory)
  // shows cut there; left unchanged, the whole name is kept, as the cut one would name
  // another file.
  const std::string proposed = q.text.fileName;
  tuikit::EditField(q.text.fileName, kSaveNameMax);
  if (proposed.size() > size_t(kSaveNameMax) &&
      q.text.fileName == proposed.substr(0, size_t(kSaveNameMax)))
    q.text.fileName = proposed;
  std::string error;
  bool failed = false;
  // Esc does not cancel: a name that is there is used either way.
  if (!q.text.fileName.empty()) {
    q.text.fileName = SaveFileName(q.text.fileName);
    platform::GotoXY(12, 1);
    platform::WriteText(q.text.fileName);
    failed = !SaveText(q.text, q.text.fileName, error);
  }
  tuikit::CloseWindow();
  tuikit::FocusWindow(kEditorWindow);
  if (failed) ShowMessage(q, "Error!  Not saved: " + platform::Utf8ToCp437(error));
}

void InsertLineKey(QuorbelState& q) {
  BasicText& t = q.text;
  if (!InsertLine(t)) {
    // The text fills the ring down to the cursor line: a new line there could not be
    // kept, so nothing is moved.
    platform::RingBell();
    return;
  }
  DrawRowsBelow(t, t.viewRow);
}

void ExitDialog(QuorbelState& q) {
  tuikit::OpenPlainWindow(20, 10, 50, 12);
  platform::WriteText(" Exit to DOS?  Y/N");
  const uint8_t key = platform::ReadKey().ch;  // an extended key (0) answers no
  q.exitConfirmed = key == 'Y' || key == 'y';
  tuikit::CloseWindow();
  tuikit::FocusWindow(kEditorWindow);
}

void ShowHelpKey(QuorbelState& q) {
  std::string error;
  if (!tuikit::ShowHelp("#Hauptmenue", error)) {
    // A broken help file is told, not fatal: the text in the editor stays.
    tuikit::FocusWindow(kEditorWindow);
    ShowMessage(q, "Error!  " + platform::Utf8ToCp437(error));
  }
}

}  // namespace quorbel
