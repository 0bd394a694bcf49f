#include "tools/toolconsole.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files/streams.h"
#include "platform/terminal/keywatch.h"

namespace tools {
namespace {

struct ScreenBuffer {
  std::string text;
  int64_t lastFlushUs = 0;
  bool midLine = false;  // the last screen text written did not end a line
  // Progress on standard error: the streams' kind (looked at once), the time of the
  // last progress shown, and whether a line rewritten in place is open.
  bool kindKnown = false;
  platform::StandardStreamsKind kind;
  int64_t lastProgressUs = -1;
  bool progressOpen = false;
};

ScreenBuffer& Screen() {
  static ScreenBuffer s;
  return s;
}

void FlushScreen() {
  ScreenBuffer& s = Screen();
  if (!s.text.empty()) {
    fwrite(s.text.data(), 1, s.text.size(), stdout);
    s.midLine = s.text.back() != '\n';
    s.text.clear();
  }
  fflush(stdout);
  s.lastFlushUs = platform::NowUs();
}

const platform::StandardStreamsKind& Kind() {
  ScreenBuffer& s = Screen();
  if (!s.kindKnown) {
    s.kind = platform::StandardStreams();
    s.kindKnown = true;
  }
  return s.kind;
}

// Before a line on standard error: the progress line rewritten in place is cleared, and
// on a terminal shared with the screen text a line that text left open is ended.
void StartErrorLine() {
  ScreenBuffer& s = Screen();
  FlushScreen();
  if (s.progressOpen) {
    fputs("\r\x1b[K", stderr);
    s.progressOpen = false;
  }
  if (s.midLine && Kind().outputOnSameTerminal) {
    fputs("\n", stderr);
    s.midLine = false;
  }
}

void ShowProgress(const std::string& text) {
  ScreenBuffer& s = Screen();
  const platform::StandardStreamsKind& k = Kind();
  if (!k.errorIsTerminal) return;
  if (text.empty()) {
    StartErrorLine();
    fflush(stderr);
    s.lastProgressUs = -1;
    return;
  }
  const int64_t now = platform::NowUs();
  const int64_t every = k.outputOnSameTerminal ? 10000000 : 200000;
  if (s.lastProgressUs >= 0 && now - s.lastProgressUs < every) return;
  s.lastProgressUs = now;
  if (k.outputOnSameTerminal) {
    StartErrorLine();
    fprintf(stderr, "%s\n", text.c_str());
  } else {
    fprintf(stderr, "\r%s\x1b[K", text.c_str());
    s.progressOpen = true;
  }
  fflush(stderr);
}

}  // namespace

ToolConsole RealToolConsole() {
  ToolConsole c;
  c.write = [](const std::string& t) {
    ScreenBuffer& s = Screen();
    s.text += t;
    if (s.text.size() >= 4096 || platform::NowUs() - s.lastFlushUs >= 50000) FlushScreen();
  };
  c.message = [](const std::string& t) {
    StartErrorLine();
    fprintf(stderr, "%s\n", t.c_str());
  };
  c.keyPressed = [] { return platform::KeyWatchPressed(); };
  c.waitKey = [] {
    FlushScreen();
    platform::KeyWatchWait();
  };
  c.flush = [] { FlushScreen(); };
  c.progress = ShowProgress;
  return c;
}

}  // namespace tools
