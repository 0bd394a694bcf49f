// Typing commands to the BASIC-52 interpreter the way a terminal user would: every
// character is sent and its echo read back, the line ends with carriage return, and the
// interpreter's ">" prompt at the start of a line closes the exchange.
//
// Answers are read by what they hold, not by counting bytes in a fixed wait: the echo of
// each character, the line end that ends the echoed command, the answer up to its own
// end, the prompt. So the value is right however long the interpreter works (PRINT
// CBY(n) takes it 20-65 ms) and whatever latency the line adds (a USB adapter hands
// bytes over every 16 ms or more).
#pragma once
#include <cstdint>
#include <string>

#include "tools/seriallink.h"

namespace tools {

// Three times: wait 2 ms, throw away what the receive buffer holds.
void FlushLink(SerialLink& link);

// Sends the command line and waits for the prompt. `workUs`: how long the interpreter
// is known to work on it (PWM), waited for beyond link.silenceLimitUs. False when the
// board stayed silent longer than that, sent no prompt within 64 KB, or the device
// failed; false too when a line of the answer begins with "ERROR" (the interpreter
// refused the command): link.answerError then holds that line, read up to the prompt.
bool BasicCommand(SerialLink& link, const std::string& text, int64_t workUs = 0);

// Sends the query line, reads the echo up to its line end, then the answer: the first
// run of bytes above 32 after it (the sign place before a number is a blank), up to a
// blank or a line end; waits for the prompt and converts the field. Same failures as
// BasicCommand (an error answer is no value); value is then 0. An answer that is only a
// prompt gives 0.
bool BasicQuery(SerialLink& link, const std::string& text, double& value);

// The field as a decimal number; empty or malformed gives 0.
double AnswerFieldValue(const std::string& field);

}  // namespace tools
