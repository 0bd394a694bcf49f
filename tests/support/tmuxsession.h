// A private tmux server for the end-to-end tests: programs run in its sessions, keys go
// in with send-keys and the screen comes back with capture-pane. Each test names its own
// socket, so parallel tests never share a server, and kills the server when it ends.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct TmuxSession {
  std::string socket;      // -L name of the private server
  std::string target;      // pane for send-keys and capture-pane; "" is the current one
  std::string screenFile;  // where capture-pane's text is saved to be read back
  std::string config;      // -f file given to every command; "" reads the user's own
};

// True when `program` names a runnable file in PATH.
bool OnPath(const std::string& program);
// The whole file; "" when it cannot be read.
std::string ReadAll(const std::string& file);
// The lines of `text` that are complete (ended by a line feed), without it: a line the
// writer is still in the middle of is left out.
std::vector<std::string> CompleteLines(const std::string& text);
// A shell fragment for right after a command: notes its exit status as "EXIT=n\n" in
// `file`, written to a file beside it and renamed, so a reader never sees it half
// written.
std::string NoteExitStatus(const std::string& file);
// Single quotes around `s` for sh, with any quote in it kept.
std::string ShellQuote(const std::string& s);

// Runs `tmux -L socket [-f config] args...`; true when it ended with status 0.
bool Tmux(const TmuxSession& t, std::vector<std::string> args);
// send-keys of tmux key names ("Enter", "F4", "C-Left" ...).
void SendKeys(const TmuxSession& t, const std::vector<std::string>& keys);
// send-keys -l: the text as it is, no key names.
void SendText(const TmuxSession& t, const std::string& text);
// A lone Esc: the next key must come later than the program's escape delay, or the two
// read as one Alt key; so this pauses pauseMs after sending it.
void SendLoneEsc(const TmuxSession& t, int64_t pauseMs = 150);
// The pane's text, one line per row (with `escapes`, with its colour sequences); ""
// when tmux could not capture it.
std::string CaptureScreen(const TmuxSession& t, bool escapes = false);
// Ends the server and every program in it, and returns once the server's process is
// gone (at most 10 s) and its socket removed, so the next new-session on the socket
// starts a fresh server.
void KillServer(const TmuxSession& t);

// Polls `done` every pollMs until it holds or timeoutMs have passed; then once more.
bool WaitUntil(const std::function<bool()>& done, int64_t timeoutMs, int64_t pollMs);
// Waits until the screen shows `text` (WaitScreen) or no longer shows it (WaitScreenGone).
bool WaitScreen(const TmuxSession& t, const std::string& text, int64_t timeoutMs,
                int64_t pollMs);
// Waits until the file holds `text`; true when it does.
bool WaitFileText(const std::string& file, const std::string& text, int64_t timeoutMs,
                  int64_t pollMs);
bool WaitScreenGone(const TmuxSession& t, const std::string& text, int64_t timeoutMs,
                    int64_t pollMs);

}  // namespace testsupport
