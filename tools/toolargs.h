// The board tools' command lines: each tool's usage text, and the check of its own
// parameters (what is left after the common options), made before the port is opened.
#pragma once
#include <string>
#include <vector>

namespace tools {

// "Usage: sendfile [OPTION]... FILE [PAUSE_MS]\n..." with the common options.
std::string ToolUsage(const std::string& tool);

// "" when `args` suit the tool; otherwise what is wrong with them ("FILE missing: the
// file to send", "unexpected parameter x"). sendfile takes FILE and an optional
// PAUSE_MS (a whole number of milliseconds, 0 to 600000); the other four take none.
std::string ToolArgumentsProblem(const std::string& tool, const std::vector<std::string>& args);

}  // namespace tools
