// A program of ours or a peer run in the background for an end-to-end test, its output
// in files of the test's folder, ended by its own pid when the test is done.
#pragma once
#include <cstdint>
#include <string>

namespace testsupport {

struct Background {
  std::string pid;  // the program's own (started by exec), "" when none runs
  std::string out;  // DIR/NAME.out, its standard output; standard error in DIR/NAME.err
  ~Background();
};

// Starts `command` (a simple command for sh) in `dir`; false when no pid came back.
bool BackgroundStart(Background& b, const std::string& dir, const std::string& name,
                     const std::string& command);
// The first line the program printed (boardsim: its device or URL), waited for up to
// `timeoutMs`; "" when none came.
std::string BackgroundFirstLine(const Background& b, int64_t timeoutMs = 10000);
// SIGTERM, then up to 5 s for it to end (gone or a zombie).
void BackgroundStop(Background& b);

}  // namespace testsupport
