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

}  // namespace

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

TableLoad LoadMacroTableBytes(MacroTable& table, std::string_view bytes, int* dropped) {
  InitMacroTable(table);
  int finished = 0;  // entries finished so far
  int ignored = 0;
  // One entry per line; lines end at CR LF, LF or CR, and a UTF-8 table comes as code
  // page 437 (see platform/files/textformat.h).
  platform::TextLineReader lines;
  platform::StartTextLines(lines, bytes);
  std::string_view line;
  char name[kMacroTextLength], pattern[kMacroTextLength];
  while (platform::NextTextLine(lines, line)) {
    int nameLength = 0, patternLength = 0;
    bool inName = true;
    for (const char ch : line) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (inName) {
        // The name ends at the first blank; bytes below it are passed over.
        if (c == 0x20) inName = false;
        if (c > 0x20 && nameLength < kMacroTextLength) name[nameLength++] = FoldUpper(ch);
      } else if (c > 0x20) {
        // A ";" after the name begins the comment: nothing more of the line counts.
        if (c == ';') break;
        if (patternLength < kMacroTextLength) pattern[patternLength++] = FoldUpper(ch);
      }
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
  return ignored > 0 ? TableLoad::Truncated : TableLoad::Loaded;
}

TableLoad LoadMacroTable(MacroTable& table, const std::string& path, std::string& error,
                         int* dropped) {
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes, error, kTableFileLimit)) {
    InitMacroTable(table);
    if (dropped) *dropped = 0;
    return TableLoad::NotFound;
  }
  return LoadMacroTableBytes(table, bytes, dropped);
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
