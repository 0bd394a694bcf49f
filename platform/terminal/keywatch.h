// "Until a key is pressed" for the command-line board tools, which run without a
// full-screen keyboard. Standard input is watched:
//  - a terminal is switched to reading single keys without echo (signals such as Ctrl-C
//    still work); the old settings come back on KeyWatchEnd, at exit, on every fatal
//    signal and std::terminate (platform/terminal/termrestore.h), and while a stop (Ctrl-Z) hands
//    the terminal to the shell; after the continue keys come one by one again;
//  - anything else (a pipe, a file, /dev/null): a byte that arrives or the end of the
//    input counts as the key, so the tools can be scripted.
// A pressed key is consumed, so it does not reach the shell afterwards.
#pragma once
#include <cstdint>

namespace platform {

void KeyWatchBegin();
// True when a key was pressed (does not wait).
bool KeyWatchPressed();
// Waits until a key is pressed (poll(2), no busy waiting).
void KeyWatchWait();
// Restores the terminal (also safe when KeyWatchBegin was not called).
void KeyWatchEnd();
// Standard input's descriptor, to wait on together with a serial port; -1 once the
// end of the input was seen (it would report readable for ever).
int KeyWatchFd();

}  // namespace platform
