// The options pull-down: COM number, start page, start address, macro table, help file
// and download method, each shown beside its entry and changed one at a time.
#pragma once
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

extern const std::vector<std::string> kOptionItems;

void OptionsMenu(ShellState& s);

// Reads a decimal number typed on the console line: leading blanks, an optional sign
// and digits in the 16-bit range, ended by a blank or the end of the line; the rest of
// the line is dropped. Anything else gives false, and the setting keeps its value.
bool ParseOptionNumber(const std::string& text, int16_t& value);

// Loads the macro table file into the compiler state; false with `error` when the file
// cannot be read.
// `notes` (when given) receives what the load has to say about a table it took: entries
// beyond 500 ignored, names and patterns cut to 20 characters, each naming the file
// and line. A table with a pattern piece that is neither a byte nor a placeholder is
// refused like one that cannot be read.
// `refused` (when given) tells a table that was read but refused from one that could
// not be read.
bool LoadTable(ShellState& s, const std::string& name, std::string& error,
               std::vector<std::string>* notes = nullptr, bool* refused = nullptr);
// The start of the message for a table that was not taken: the kit's "Tabelle nicht
// gefunden", or "Tabelle abgelehnt" for one that was read and refused.
constexpr const char* kTableRefusedText = "Tabelle abgelehnt";
// At most a few of `notes` in one text, with how many more there are ("" for none).
std::string TableNotesText(const std::vector<std::string>& notes);

}  // namespace shell
