// The macro table: the compiler's whole instruction set, read from a plain text file
// the user edits. Each line gives a command word and the code pattern it expands to.
// Procedure definitions append entries during a compile; every compile starts again
// from the entries as they were loaded.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace compiler {

constexpr int kMaxMacros = 500;        // entries 1..500
constexpr int kMacroTextLength = 20;   // name and pattern keep at most 20 characters
// A table file above this size is refused (500 entries with long comments stay far
// below it).
constexpr int64_t kTableFileLimit = int64_t(1) << 20;

struct MacroEntry {
  std::string name;     // upper case, no byte of value 20h or below
  std::string pattern;  // upper case, no byte of value 20h or below
};

// Where a name occurs: its lowest and highest entry number.
struct MacroSpan {
  int16_t first = 0;
  int16_t last = 0;
};

struct MacroTable {
  std::array<MacroEntry, kMaxMacros + 1> entries;  // index 0 unused
  int16_t count = 0;      // entries 1..count in use
  int16_t baseCount = 0;  // count right after the last load
  // Name look-up, kept in step by the operations below (change entries only through
  // them): loaded entries and procedure entries are indexed apart so a reset simply
  // drops the second index.
  std::unordered_map<std::string, MacroSpan> loadedIndex;
  std::unordered_map<std::string, MacroSpan> procedureIndex;
};

// What a load found, for the caller to tell the user.
enum class TableLoad {
  Loaded,     // the whole file is in the table
  NotFound,   // the file could not be read: the table is empty
  Truncated,  // more than 500 entries: the first 500 are loaded, the rest ignored
  Refused,    // a pattern holds a piece that is neither a byte nor a placeholder
};

// Something a load has to say about one line of the table file (its number from 1):
// a name or pattern cut to 20 characters, the piece that made it refuse the table.
struct TableNote {
  int line = 0;
  std::string text;
};
// "<file>, line N: text", as the programs show a note.
std::string TableNoteText(const std::string& file, const TableNote& note);

constexpr const char* kTableNotFoundText = "Tabelle nicht gefunden";

void InitMacroTable(MacroTable& table);

// Fills the table from the bytes of a table file (replacing what it held). Returns
// Truncated when the file holds more than 500 entries (an empty entry after the 500th,
// as a closing CR LF makes, does not count); `dropped` receives the number ignored.
// `notes` receives, line by line, every name and pattern cut to 20 characters (of the
// entries a statement can name: not those of blank or comment lines). Returns
// Refused when a pattern holds a piece of two characters that is neither a hex byte
// nor a placeholder (such as "7G", which would place no byte and blame the operand);
// the first such piece is the last note. The entries are loaded all the same here (the
// compiler reports such a piece as error 7 where it is placed); LoadMacroTable refuses
// the file.
TableLoad LoadMacroTableBytes(MacroTable& table, std::string_view bytes, int* dropped = nullptr,
                              std::vector<TableNote>* notes = nullptr);

// Reads the table file at `path`. When it cannot be read the table is emptied,
// NotFound is returned and `error` holds "<path>: <reason>"; when it is refused the
// table is emptied too and `error` holds "<path>, line N: <what is wrong>".
TableLoad LoadMacroTable(MacroTable& table, const std::string& path, std::string& error,
                         int* dropped = nullptr, std::vector<TableNote>* notes = nullptr);

// Lowest / highest entry number in 1..count whose name equals `name`, or 0.
int FindFirstMacro(const MacroTable& table, const std::string& name);
int FindLastMacro(const MacroTable& table, const std::string& name);

// Appends an entry (name cut to 20 characters). Returns false, changing nothing, when
// the table already holds 500 entries.
bool AppendMacro(MacroTable& table, std::string_view name, std::string_view pattern);

// Drops the entries appended since the last load.
void ResetMacroTable(MacroTable& table);

// a..z folded to A..Z, every other byte unchanged.
char FoldUpper(char c);

}  // namespace compiler
