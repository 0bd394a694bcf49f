// Running an external program without a shell: the argument vector is passed as it is,
// nothing is parsed, expanded or globbed. The caller waits for the program to end.
#pragma once
#include <cstddef>
#include <cstdint>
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
// A path without '/' is looked up in PATH. The child inherits stdin/stdout/stderr and no
// other descriptor (the serial port, the terminal's own descriptors stay with us).
// Never throws; every failure is described in the result.
ProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args);

// The number velko shows after an external run: 0 when the program started and ended
// with status 0, the exit status when it ended with another one, 128 + signal when a
// signal ended it, and the errno of a failed start.
int ProcessResultNumber(const ProcessResult& r);

// The first step of every program: opens /dev/null on each of descriptors 0, 1 and 2
// that is closed, so a device or file opened later can never get one of those numbers
// and be taken for standard input or output.
void EnsureStandardDescriptors();

// Asks the kernel to end this process's timed sleeps as close to their deadline as it
// can (timer slack of 1 ns instead of the default 50 us), for paced sending.
void UseFineTimers();

// ---------------------------------------------------------------------------------
// Programs, folders and descriptors. The times here are real time, also under the
// virtual clock of platform/clock.h.
// ---------------------------------------------------------------------------------

// The runnable file a program name stands for: a name with '/' is checked as it is,
// else PATH is searched (an empty entry is the current directory). "" when none.
std::string FindProgram(const std::string& program);

// A fresh folder only the user can enter (mode 0700) under TMPDIR (else /tmp), named
// prefix + six random characters. "" with `error` on failure.
std::string MakePrivateFolder(const std::string& prefix, std::string& error);

// Closes fd if open and sets it to -1.
void CloseDescriptor(int& fd);

// Real monotonic time, whatever clock the process uses.
int64_t MonotonicNowUs();

}  // namespace platform
