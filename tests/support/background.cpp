#include "tests/support/background.h"

#include <cstdlib>

#include "tests/support/tmuxsession.h"

namespace testsupport {

Background::~Background() { BackgroundStop(*this); }

bool BackgroundStart(Background& b, const std::string& dir, const std::string& name,
                     const std::string& command) {
  b.out = dir + "/" + name + ".out";
  const std::string pidFile = dir + "/" + name + ".pid";
  // The cd belongs to the background list, so every file is named in full; exec makes
  // the pid the program's own, not that of a shell around it.
  std::system(("cd " + ShellQuote(dir) + " && exec " + command + " > " + ShellQuote(b.out) +
               " 2> " + ShellQuote(dir + "/" + name + ".err") + " & echo $! > " +
               ShellQuote(pidFile))
                  .c_str());
  b.pid = ReadAll(pidFile);
  while (!b.pid.empty() && b.pid.back() == '\n') b.pid.pop_back();
  return !b.pid.empty();
}

std::string BackgroundFirstLine(const Background& b, int64_t timeoutMs) {
  std::string line;
  WaitUntil(
      [&] {
        const std::string t = ReadAll(b.out);
        const size_t nl = t.find('\n');
        if (nl == std::string::npos) return false;
        line = t.substr(0, nl);
        return true;
      },
      timeoutMs, 20);
  return line;
}

void BackgroundStop(Background& b) {
  if (b.pid.empty()) return;
  std::system(("kill " + b.pid + " 2>/dev/null; for i in $(seq 250); do grep -qs '^State:[^Z]*$' /proc/" +
               b.pid + "/status || break; sleep 0.02; done")
                  .c_str());
  b.pid.clear();
}

}  // namespace testsupport
