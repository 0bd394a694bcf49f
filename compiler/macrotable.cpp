#include "compiler/macrotable.h"

#include "platform/files/files.h"
#include "platform/files/textformat.h"

namespace compiler {

char FoldUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

namespace {

void IndexEntry(std::unordered_map<std::string, MacroSpan>& index, const std::string& name,
                int16_t number) {
  auto [it, inserted] = index.try_emplace(name, MacroSpan{number, number});
  if (!inserted) it->second.last = number;
}

bool IsHexDigitChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The placeholders a pattern may hold (codeimage and controlflow expand them).
bool IsKnownPlaceholder(std::string_view piece) {
  static const char* const kNames[] = {"XX", "YY", "RR", "HX", "JP", "J3", "HA", "IN",
                                       "XO", "XD", "HI", "LO", "HH", "SS", "SR", "HS",
                                       "JS", "JZ", "JE", "SO", "PD", "PA", "PR", "NR"};
  for (const char* n : kNames)
    if (piece == n) return true;
  return false;
}

// The first two-character piece of a pattern that is neither a hex byte nor can be a
// placeholder (one that starts above "FF" in byte order, as the compiler takes them);
// "" when there is none. An odd last character is left to the compiler, as an unknown
// placeholder is.
std::string BadPiece(std::string_view pattern) {
  for (size_t p = 0; p + 1 < pattern.size(); p += 2) {
    const std::string_view piece = pattern.substr(p, 2);
    if (IsHexDigitChar(piece[0]) && IsHexDigitChar(piece[1])) continue;
    if (IsKnownPlaceholder(piece)) continue;
    const auto c0 = static_cast<unsigned char>(piece[0]);
    const bool above = c0 != 'F' ? c0 > 'F' : static_cast<unsigned char>(piece[1]) > 'F';
    if (above) continue;  // an unknown placeholder: error 13 where it is placed
    return std::string(piece);
  }
  return "";
}

}  // namespace

std::string TableNoteText(const std::string& file, const TableNote& note) {
  return file + ", line " + std::to_string(note.line) + ": " + note.text;
}

void InitMacroTable(MacroTable& table) {
  for (auto& e : table.entries) {
    e.name.clear();
    e.pattern.clear();
  }
  table.count = 0;
  table.baseCount = 0;
  table.loadedIndex.clear();
  table.procedureIndex.clear();
}

TableLoad LoadMacroTableBytes(MacroTable& table, std::string_view bytes, int* dropped,
                              std::vector<TableNote>* notes) {
  InitMacroTable(table);
  int finished = 0;  // entries finished so far
  int ignored = 0;
  int lineNo = 0;
  TableNote refusal;
  // One entry per line; lines end at CR LF, LF or CR, and a UTF-8 table comes as code
  // page 437 (see platform/files/textformat.h).
  platform::TextLineReader lines;
  platform::StartTextLines(lines, bytes);
  std::string_view line;
  char name[kMacroTextLength], pattern[kMacroTextLength];
  while (platform::NextTextLine(lines, line)) {
    ++lineNo;
    int nameLength = 0, patternLength = 0;
    int nameChars = 0, patternChars = 0;  // all offered, the cut ones too
    bool inName = true;
    for (const char ch : line) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (inName) {
        // The name ends at the first blank; bytes below it are passed over.
        if (c == 0x20) inName = false;
        if (c > 0x20) {
          ++nameChars;
          if (nameLength < kMacroTextLength) name[nameLength++] = FoldUpper(ch);
        }
      } else if (c > 0x20) {
        // A ";" after the name begins the comment: nothing more of the line counts.
        if (c == ';') break;
        ++patternChars;
        if (patternLength < kMacroTextLength) pattern[patternLength++] = FoldUpper(ch);
      }
    }
    // What is cut stays cut (a table entry holds 20 characters); it is said, line by
    // line, for the entries that are taken and that a statement can name: a line whose
    // name is empty or starts with ";" (a comment line of the table) is never placed.
    const bool reachable = nameLength > 0 && name[0] != ';' && finished < kMaxMacros;
    const std::string_view entryName(name, size_t(nameLength));
    const std::string_view entryPattern(pattern, size_t(patternLength));
    if (notes && reachable) {
      if (nameChars > kMacroTextLength)
        notes->push_back({lineNo, "the name " + std::string(entryName) + "... has " +
                                      std::to_string(nameChars) + " characters; only its first " +
                                      std::to_string(kMacroTextLength) + " count"});
      if (patternChars > kMacroTextLength)
        notes->push_back({lineNo, "the pattern of " + std::string(entryName) + " has " +
                                      std::to_string(patternChars) +
                                      " characters; only its first " +
                                      std::to_string(kMacroTextLength) + " are kept"});
    }
    if (refusal.line == 0 && reachable) {
      const std::string bad = BadPiece(entryPattern);
      if (!bad.empty())
        refusal = {lineNo, "the pattern " + std::string(entryPattern) + " of " +
                               std::string(entryName) + " holds " + bad +
                               ", which is neither a hex byte nor a placeholder"};
    }
    if (finished < kMaxMacros) {
      ++finished;
      table.entries[finished].name.assign(name, size_t(nameLength));
      table.entries[finished].pattern.assign(pattern, size_t(patternLength));
    } else if (nameLength > 0 || patternLength > 0) {
      ++ignored;
    }
  }
  table.count = static_cast<int16_t>(finished);
  table.baseCount = table.count;
  table.loadedIndex.reserve(size_t(finished));
  for (int16_t n = 1; n <= table.count; ++n) IndexEntry(table.loadedIndex, table.entries[n].name, n);
  if (dropped) *dropped = ignored;
  if (refusal.line != 0) {
    if (notes) notes->push_back(refusal);
    return TableLoad::Refused;
  }
  return ignored > 0 ? TableLoad::Truncated : TableLoad::Loaded;
}

TableLoad LoadMacroTable(MacroTable& table, const std::string& path, std::string& error,
                         int* dropped, std::vector<TableNote>* notes) {
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes, error, kTableFileLimit)) {
    InitMacroTable(table);
    if (dropped) *dropped = 0;
    return TableLoad::NotFound;
  }
  std::vector<TableNote> found;
  const TableLoad r = LoadMacroTableBytes(table, bytes, dropped, &found);
  if (r == TableLoad::Refused) {
    error = TableNoteText(path, found.back());
    found.pop_back();
    InitMacroTable(table);
  }
  if (notes) notes->insert(notes->end(), found.begin(), found.end());
  return r;
}

int FindFirstMacro(const MacroTable& table, const std::string& name) {
  if (auto it = table.loadedIndex.find(name); it != table.loadedIndex.end()) return it->second.first;
  if (auto it = table.procedureIndex.find(name); it != table.procedureIndex.end())
    return it->second.first;
  return 0;
}

int FindLastMacro(const MacroTable& table, const std::string& name) {
  if (auto it = table.procedureIndex.find(name); it != table.procedureIndex.end())
    return it->second.last;
  if (auto it = table.loadedIndex.find(name); it != table.loadedIndex.end()) return it->second.last;
  return 0;
}

bool AppendMacro(MacroTable& table, std::string_view name, std::string_view pattern) {
  if (table.count >= kMaxMacros) return false;
  ++table.count;
  MacroEntry& e = table.entries[table.count];
  e.name.assign(name.substr(0, kMacroTextLength));
  e.pattern.assign(pattern.substr(0, kMacroTextLength));
  IndexEntry(table.procedureIndex, e.name, table.count);
  return true;
}

void ResetMacroTable(MacroTable& table) {
  table.count = table.baseCount;
  table.procedureIndex.clear();
}

}  // namespace compiler
