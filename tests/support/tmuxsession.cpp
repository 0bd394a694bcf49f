#include "tests/support/tmuxsession.h"

#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/process.h"

namespace testsupport {

bool OnPath(const std::string& program) { return !platform::FindProgram(program).empty(); }

std::string ReadAll(const std::string& file) {
  std::string bytes, error;
  platform::ReadFileBytes(file, bytes, error);
  return bytes;
}

std::vector<std::string> CompleteLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string NoteExitStatus(const std::string& file) {
  const std::string tmp = ShellQuote(file + ".tmp");
  return "rc=$?; echo EXIT=$rc > " + tmp + "; mv -f " + tmp + " " + ShellQuote(file);
}

bool Tmux(const TmuxSession& t, std::vector<std::string> args) {
  std::vector<std::string> head = {"-L", t.socket};
  if (!t.config.empty()) head.insert(head.end(), {"-f", t.config});
  args.insert(args.begin(), head.begin(), head.end());
  const platform::ProcessResult r = platform::RunProgram("tmux", args);
  return r.started && r.exited && r.exitStatus == 0;
}

namespace {

// The command words up to the pane: `command [-t target]`.
std::vector<std::string> AtTarget(const TmuxSession& t, const char* command) {
  std::vector<std::string> args = {command};
  if (!t.target.empty()) args.insert(args.end(), {"-t", t.target});
  return args;
}

}  // namespace

void SendKeys(const TmuxSession& t, const std::vector<std::string>& keys) {
  std::vector<std::string> args = AtTarget(t, "send-keys");
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(t, args);
}

void SendText(const TmuxSession& t, const std::string& text) {
  std::vector<std::string> args = AtTarget(t, "send-keys");
  args.insert(args.end(), {"-l", text});
  Tmux(t, args);
}

void SendLoneEsc(const TmuxSession& t, int64_t pauseMs) {
  SendKeys(t, {"Escape"});
  platform::SleepMs(pauseMs);
}

std::string CaptureScreen(const TmuxSession& t, bool escapes) {
  std::vector<std::string> capture = AtTarget(t, "capture-pane");
  if (escapes) capture.push_back("-e");
  capture.insert(capture.end(), {"-b", "shot"});
  if (!Tmux(t, capture) || !Tmux(t, {"save-buffer", "-b", "shot", t.screenFile})) return "";
  return ReadAll(t.screenFile);
}

void KillServer(const TmuxSession& t) { Tmux(t, {"kill-server"}); }

bool WaitUntil(const std::function<bool()>& done, int64_t timeoutMs, int64_t pollMs) {
  const int64_t end = platform::NowUs() + timeoutMs * 1000;
  while (platform::NowUs() < end) {
    if (done()) return true;
    platform::SleepMs(pollMs);
  }
  return done();
}

bool WaitScreen(const TmuxSession& t, const std::string& text, int64_t timeoutMs,
                int64_t pollMs) {
  return WaitUntil([&] { return CaptureScreen(t).find(text) != std::string::npos; }, timeoutMs,
                   pollMs);
}

bool WaitFileText(const std::string& file, const std::string& text, int64_t timeoutMs,
                  int64_t pollMs) {
  return WaitUntil([&] { return ReadAll(file).find(text) != std::string::npos; }, timeoutMs,
                   pollMs);
}

bool WaitScreenGone(const TmuxSession& t, const std::string& text, int64_t timeoutMs,
                    int64_t pollMs) {
  return WaitUntil([&] { return CaptureScreen(t).find(text) == std::string::npos; }, timeoutMs,
                   pollMs);
}

}  // namespace testsupport
