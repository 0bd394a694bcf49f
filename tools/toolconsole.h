// The screen and keyboard of a board tool: text to standard output, messages to
// standard error, and the key test. Tests replace the functions to capture the output
// and script the keys.
#pragma once
#include <functional>
#include <string>

namespace tools {

struct ToolConsole {
  std::function<void(const std::string&)> write;    // screen text
  std::function<void(const std::string&)> message;  // an error line (without line end)
  std::function<bool()> keyPressed;                 // a key was pressed (no wait)
  std::function<void()> waitKey;                    // waits for a key
  std::function<void()> flush;                      // screen text out now
  // How far a long run has got ("512 of 8192 bytes"); called as often as the tool
  // likes, "" ends the progress display. May be empty: then nothing is shown.
  std::function<void(const std::string&)> progress;
};

// Standard output (buffered, flushed at least every 50 ms of writing and before key
// waits), standard error, and the key watch of platform/terminal/keywatch.h.
// Progress goes to standard error only when that is a terminal: one line rewritten in
// place (at most five times a second) when standard output goes elsewhere, else a line
// of its own among the screen text every 10 s. A message starts on a fresh line of
// the terminal the screen text shares.
ToolConsole RealToolConsole();

// Exit codes of the tools.
constexpr int kExitOk = 0;
constexpr int kExitBoardSilent = 1;
constexpr int kExitFileError = 2;
constexpr int kExitPortError = 3;
constexpr int kExitDeviceFailed = 4;
constexpr int kExitBoardError = 5;  // the interpreter answered ERROR
constexpr int kExitStopped = 130;  // ended by Ctrl-C or another stop signal (128 + SIGINT)

}  // namespace tools
