// Pseudo-terminals for the simulated board: the board program holds the master side
// and a serial program opens the slave path as if it were a serial device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PtyPair {
  int masterFd = -1;
  int slaveFd = -1;      // kept open so the master survives programs coming and going
  std::string slavePath; // "/dev/pts/7"
};

// Opens a pseudo-terminal with both sides in raw mode (no echo, no line editing,
// 9600 baud recorded). Errors name the cause.
bool PtyCreate(PtyPair& pair, std::string& error);
void PtyClose(PtyPair& pair);

// Terminal modes for tests of programs that read keys: cooked = line editing and echo
// on (as a shell leaves a terminal).
bool TerminalSetCooked(int fd);
bool TerminalIsCooked(int fd);

// Makes linkPath a symbolic link to target. An existing symbolic link is replaced;
// anything else at linkPath is left alone and reported.
bool PtyMakeLink(const std::string& target, const std::string& linkPath, std::string& error);
// Removes linkPath if it is still a symbolic link to target.
void PtyRemoveLink(const std::string& target, const std::string& linkPath);

// Reads what the descriptor holds now (never waits) and appends it to out. False on an
// error or end of file (error says which).
bool PtyRead(int fd, std::string& out, std::string& error);
// Writes bytes, waiting at most maxWaitUs for room in all; what finds no room then is
// dropped, as a UART drops bytes nobody reads. Returns the number written, -1 on an
// error (error says which).
int64_t PtyWriteOrDrop(int fd, const std::string& bytes, int64_t maxWaitUs, std::string& error);

// Waits until one of fds (entries < 0 are skipped) is readable or hung up, at most
// timeoutUs (< 0: no limit). Returns the index of the first such fd, -1 on timeout.
int WaitReadable(const std::vector<int>& fds, int64_t timeoutUs);

// Makes SIGINT, SIGTERM and SIGHUP end a wait instead of the process: returns a
// descriptor that becomes readable once one of them arrived. SIGPIPE is ignored.
int StopSignalsInstall();
bool StopSignalled();
// Forgets a stop signal that came (tests that send one to themselves).
void StopSignalsForget();

}  // namespace platform
