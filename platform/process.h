// Running an external program without a shell: the argument vector is passed as it is,
// nothing is parsed, expanded or globbed. The caller waits for the program to end.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
  bool started = false;   // the program was found and started
  int startErrno = 0;     // errno of the failed start (ENOENT, EACCES ...), 0 when started
  bool exited = false;    // ended normally (exitStatus valid)
  int exitStatus = 0;     // exit status 0..255 when exited
  int signal = 0;         // signal number when it was killed by one
  std::string error;      // readable reason of a failed start, naming the program
};

// Runs `path` with argv[0] = path and the given arguments, and waits for it to end.
// A path without '/' is looked up in PATH. The child inherits stdin/stdout/stderr.
// Never throws; every failure is described in the result.
ProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args);

// The number velko shows after an external run: 0 when the program started and ended
// with status 0, the exit status when it ended with another one, 128 + signal when a
// signal ended it, and the errno of a failed start.
int ProcessResultNumber(const ProcessResult& r);

// Asks the kernel to end this process's timed sleeps as close to their deadline as it
// can (timer slack of 1 ns instead of the default 50 us), for paced sending.
void UseFineTimers();

}  // namespace platform
