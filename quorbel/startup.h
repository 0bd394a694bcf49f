// Start and end of quorbel: toolkit start-up, the start screen, the command line (COM
// port and monochrome switch), the port check, the serial line, the screen layout with
// the editor and output windows, and the orderly end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "quorbel/quorbelstate.h"

namespace quorbel {

constexpr const char* kFunctionKeyLine =
    "F1-Help  F2-Save  F3-Load  F4-List  F5-Insert  F6-Zoom  F7-Run  F8-Stop  F9-New";
constexpr int64_t kStartScreenUs = 50 * 100 * 2000;  // 50 waits of Delay2Ms 100

// Base address and interrupt line of COM n (1..4).
uint16_t ComBase(int n);
int ComIrq(uint16_t base);

// The toolkit parts start, window layer first, timing last.
void StartToolkit();
// The start screen's lines, from the current cursor on.
void WriteStartScreen();
// Reads the parameters from first to last: "1".."4" choose the port (and check it:
// "Error!  COMn not available." on the start screen when it is absent), "M" (any case)
// turns the colour off; others are ignored. `absent` tells whether COM n is missing.
void ReadParameters(QuorbelState& q, const std::vector<std::string>& args,
                    bool (*absent)(int n, void* context), void* context);
// Where the help file is: the name itself when it has a directory part or exists in
// the current directory, otherwise beside the program.
std::string HelpFilePath(const std::string& helpName);

// Start-up up to the start of the key loop: toolkit, start screen, parameters, port,
// the wait on the start screen, UART set-up, function-key line and both windows.
void StartQuorbel(QuorbelState& q, const QuorbelOptions& options);
// The end: both windows close, reception ends, the screen is cleared in 0x07.
void EndQuorbel(QuorbelState& q);
// The whole program from start-up to the end; returns the exit code.
int RunQuorbel(QuorbelState& q, const QuorbelOptions& options);

}  // namespace quorbel
