#include "tools/toolconsole.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/terminal/keywatch.h"

namespace tools {
namespace {

struct ScreenBuffer {
  std::string text;
  int64_t lastFlushUs = 0;
};

ScreenBuffer& Screen() {
  static ScreenBuffer s;
  return s;
}

void FlushScreen() {
  ScreenBuffer& s = Screen();
  if (!s.text.empty()) {
    fwrite(s.text.data(), 1, s.text.size(), stdout);
    s.text.clear();
  }
  fflush(stdout);
  s.lastFlushUs = platform::NowUs();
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
    FlushScreen();
    fprintf(stderr, "%s\n", t.c_str());
  };
  c.keyPressed = [] { return platform::KeyWatchPressed(); };
  c.waitKey = [] {
    FlushScreen();
    platform::KeyWatchWait();
  };
  c.flush = [] { FlushScreen(); };
  return c;
}

}  // namespace tools
