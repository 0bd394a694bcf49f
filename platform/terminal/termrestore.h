// Putting a terminal back as it was found on every way out a process can catch, for
// any full-screen program (the ncursesw back end uses it; so can a program that drives
// a terminal itself).
//
// Arming records the terminal's settings and the bytes that leave the program's screen
// (alternate screen, mouse reports, cursor). From then on:
// - SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and
//   SIGPIPE write those bytes with write(2), put the settings back with tcsetattr (both
//   safe in a signal handler) and re-raise the signal with its default action, so the
//   exit status and a core dump stay true (a broken terminal, SIGPIPE, ends quietly);
//   they run on a stack of their own, so a stack overflow is covered too;
// - std::terminate restores first and then runs the previous terminate handler;
// - SIGTSTP restores, stops the process, and on SIGCONT the program's own settings
//   come back and `onContinue` runs (in the handler: it may only set a flag or write to
//   a pipe), so the program can enter its screen again and repaint it all.
#pragma once
#include <string>

namespace platform {

// Records the settings of terminal `inFd` as they are now and the `leave` bytes for
// `outFd`, and installs the handlers. False with `error` when inFd is no terminal.
bool ArmTerminalRestore(int inFd, int outFd, const std::string& leave, void (*onContinue)(),
                        std::string& error);
// Records the terminal's current settings (the program's raw mode) as the ones SIGCONT
// puts back.
void NoteTerminalProgramMode();
// While inactive (another program has the terminal) a signal writes nothing and leaves
// the settings alone; SIGTSTP then simply stops.
void SetTerminalRestoreActive(bool active);
// Puts the handlers back as they were found.
void DisarmTerminalRestore();
// True after SIGCONT brought the program back since the last call (clears it).
bool TakeTerminalContinued();

}  // namespace platform
