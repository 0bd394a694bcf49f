// The compile window: the listing of the source line by line with the board address and
// the code of each line, the error report, and after a clean compile the hex dump.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compiledriver.h"

namespace shell {

// Any key stops the listing; the next key lets it go on.
void PauseOnKey();

struct CompileWindowOptions {
  bool runMode = false;        // no pauses by time and no hex dump
  std::string title;           // the source name
};

// Runs the compile of `source` (std::nullopt: the file could not be read) in the window.
// The caller opens the editor at the error afterwards when errorCode is above 0.
void RunCompileWindow(compiler::CompilerState& c, std::optional<std::string_view> source,
                      const CompileWindowOptions& options);

}  // namespace shell
