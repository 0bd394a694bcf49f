// Typing commands to the BASIC-52 interpreter the way a terminal user would: every
// character is sent and its echo read back, the line ends with carriage return, and the
// interpreter's ">" prompt closes the exchange.
#pragma once
#include <string>

#include "tools/seriallink.h"

namespace tools {

// Three times: wait 2 ms, throw away what the receive buffer holds.
void FlushLink(SerialLink& link);

// Sends the command line and waits for the prompt. False when the board stayed silent
// for link.silenceLimitUs, sent no prompt within 64 KB, or the device failed.
bool BasicCommand(SerialLink& link, const std::string& text);

// Sends the query line, skips the four bytes that follow the carriage return, collects
// the answer field (bytes above 32 up to a carriage return or a blank), waits for the
// prompt and converts the field. Same failures as BasicCommand; value is then 0.
bool BasicQuery(SerialLink& link, const std::string& text, double& value);

// The field as a decimal number; empty or malformed gives 0.
double AnswerFieldValue(const std::string& field);

}  // namespace tools
