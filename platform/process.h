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
// Background programs that talk through pipes (the simulated board runs the 8051
// simulator this way). The times here are real time, also under the virtual clock of
// platform/clock.h: they wait for another process.
// ---------------------------------------------------------------------------------

// The runnable file a program name stands for: a name with '/' is checked as it is,
// else PATH is searched (an empty entry is the current directory). "" when none.
std::string FindProgram(const std::string& program);

// Starts `exe` with `args` in the background: in a session of its own (no terminal
// signals), killed when the calling process dies, standard input from `stdinFd`,
// standard output to `stdoutFd` (-1: /dev/null), standard error on
// /dev/null, no other descriptor inherited. Returns its pid, or -1 with `error` naming
// exe and why it could not start.
int StartBackground(const std::string& exe, const std::vector<std::string>& args, int stdinFd,
                    int stdoutFd, std::string& error);
// Holds the program where it is (SIGSTOP) and lets it go on (SIGCONT). A paused program
// takes no processor time; StopBackground ends a paused one too.
void PauseBackground(int pid);
void ResumeBackground(int pid);
// True (without waiting) once the program ended; `how` then reads "with code N" or
// "by signal N". The program is reaped.
bool BackgroundEnded(int pid, std::string& how);
// Ends the program: SIGTERM, SIGKILL when it is still there after timeoutUs, and reaps it.
void StopBackground(int pid, int64_t timeoutUs);
// True once process `pid` holds every one of `paths` open. Reads /proc; where there is
// no /proc, assumes yes.
bool ProcessHoldsFiles(int pid, const std::vector<std::string>& paths);

// A fresh folder only the user can enter (mode 0700) under TMPDIR (else /tmp), named
// prefix + six random characters. "" with `error` on failure.
std::string MakePrivateFolder(const std::string& prefix, std::string& error);
// Removes the named files of `folder` and then the folder, if it is empty.
void RemoveFolder(const std::string& folder, const std::vector<std::string>& names);
// Creates a file that must not exist yet (mode 0600) holding `text`.
bool WriteNewFile(const std::string& path, const std::string& text, std::string& error);

// A named pipe (mode 0600).
bool MakeNamedPipe(const std::string& path, std::string& error);
// Opens a named pipe without blocking and close-on-exec. For writing it is opened
// read-write, so the reader's open finds a writer at once and a write never raises
// SIGPIPE; for reading read-only, so a writer's later open does not block. -1 on error.
int OpenNamedPipe(const std::string& path, bool forWriting, std::string& error);
// An anonymous pipe, both ends close-on-exec.
bool MakePipe(int& readEnd, int& writeEnd, std::string& error);
// Sets or clears O_NONBLOCK on fd. It applies to this open descriptor (and its
// duplicates) only: the other end of a pipe keeps its mode.
bool SetNonBlocking(int fd, bool on);
// Bytes a pipe (or named pipe) holds unread; 0 on an error.
int64_t PipeBytesWaiting(int fd);
// Closes fd if open and sets it to -1.
void CloseDescriptor(int& fd);

// Writes all bytes to a non-blocking descriptor, waiting for room at most timeoutUs in
// all. False when not all of them went.
bool WriteAllWithin(int fd, const uint8_t* data, size_t size, int64_t timeoutUs);
// Reads what a non-blocking descriptor holds now, at most `max` bytes. `ended` turns
// true at its end (the writer closed it) or on an error.
size_t ReadAvailable(int fd, uint8_t* out, size_t max, bool& ended);
// Waits up to timeoutMs (< 0: no limit) for fd to be readable or at its end.
bool WaitFdReadable(int fd, int timeoutMs);
// Real monotonic time and a real pause, whatever clock the process uses.
int64_t MonotonicNowUs();
void MonotonicPauseUs(int64_t us);

}  // namespace platform
