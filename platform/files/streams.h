// Standard input and output as whole byte strings, and writing straight into a device
// or pipe named as an output file (which must never be replaced by a regular file).
#pragma once
#include <cstdint>
#include <string>

#include "platform/files/files.h"

namespace platform {

// Reads standard input to its end; more than maxBytes is refused.
bool ReadStandardInput(std::string& bytes, std::string& error,
                       int64_t maxBytes = kDefaultReadLimit);
// Writes all bytes to standard output and flushes it.
bool WriteStandardOutput(const std::string& bytes, std::string& error);
// True when `path` exists and is a character device, FIFO or socket (not a regular
// file, not a directory), following links.
bool IsStreamFile(const std::string& path);
// Opens the existing device or pipe for writing (waiting for a reader of a FIFO) and
// writes all bytes into it; nothing is created or renamed.
bool WriteStreamFile(const std::string& path, const std::string& bytes, std::string& error);

// Where standard output and standard error go: whether standard error is a terminal,
// and whether standard output is that very terminal too (then both streams share its
// lines, and a line rewritten in place on one would cut into the other's text).
struct StandardStreamsKind {
  bool errorIsTerminal = false;
  bool outputOnSameTerminal = false;
};
StandardStreamsKind StandardStreams();

}  // namespace platform
