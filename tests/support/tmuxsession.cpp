#include "tests/support/tmuxsession.h"

#include <fstream>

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

namespace {

// True while process `pid` runs: /proc names it and it is no zombie (a server whose
// parent has not reaped it yet is gone for this purpose).
bool ProcessRuns(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
  return false;
}

}  // namespace

void KillServer(const TmuxSession& t) {
  // kill-server returns before the server has gone, and the server leaves its socket
  // behind: a new-session on the same socket right after could reach the dying server
  // ("server exited unexpectedly"). So the server's process and socket are noted
  // first, waited for after the kill, and the socket removed.
  std::string noted, ignored;
  if (!t.screenFile.empty()) {
    const std::string info = t.screenFile + ".server";
    std::string cmd = "tmux -L " + ShellQuote(t.socket);
    if (!t.config.empty()) cmd += " -f " + ShellQuote(t.config);
    cmd += " display-message -p '#{pid} #{socket_path}' > " + ShellQuote(info) + " 2> /dev/null";
    const platform::ProcessResult r = platform::RunProgram("sh", {"-c", cmd});
    if (r.started && r.exited && r.exitStatus == 0) noted = ReadAll(info);
    platform::RemoveFile(info, ignored);
  }
  Tmux(t, {"kill-server"});
  const size_t blank = noted.find(' ');
  if (blank == std::string::npos) return;
  const std::string pid = noted.substr(0, blank);
  std::string socketPath = noted.substr(blank + 1);
  while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
  WaitUntil([&] { return !ProcessRuns(pid); }, 10000, 10);
  if (!socketPath.empty()) platform::RemoveFile(socketPath, ignored);
}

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
