// Shared helpers of the compiler tests: a fresh compiler state with a table given as
// text, one statement compiled at a chosen offset, and whole compiles from strings.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiledriver.h"

namespace compiler::testing {

// Joins texts by appending (a chain of operator+ on temporaries trips a false warning
// of GCC 12 at -O3).
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// Table lines joined with CR LF (a closing CR LF too, as an editor writes them).
inline std::string TableText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

inline void Prepare(CompilerState& s, const std::vector<std::string>& table, int startPage = 0,
                    int startAddress = 51) {
  InitCompilerState(s);
  LoadMacroTableBytes(s.table, TableText(table));
  s.startPage = startPage;
  s.startAddress = startAddress;
}

// Splits one line into fields as the driver does.
inline void SplitLine(CompilerState& s, const std::string& line) {
  ClearFields(s.fields);
  for (char c : line) SplitByte(s.fields, static_cast<unsigned char>(c));
  SplitByte(s.fields, 0x0D);
  FinishLine(s.fields);
}

// The bytes placed from `from` to the current length, as "74 05".
inline std::string PlacedFrom(const CompilerState& s, int from) {
  std::string out;
  for (int o = from; o < s.image.length && o < kHexTextEntries; ++o) {
    if (!out.empty()) out += ' ';
    out += s.image.hexText[o];
  }
  return out;
}

// Compiles one statement at `offset` (errorCode cleared first); returns the bytes placed.
inline std::string CompileAt(CompilerState& s, const std::string& line, int offset) {
  s.errorCode = 0;
  s.image.length = offset;
  s.rowCode.clear();
  SplitLine(s, line);
  CompileStatement(s);
  return PlacedFrom(s, offset);
}

// Source lines joined with CR LF, the last one without a line end.
inline std::string SourceText(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
  return out;
}

struct CompileRecord {
  std::vector<ListingRow> rows;
  std::vector<std::string> reports;
};

inline CompileRecord Compile(CompilerState& s, const std::string& source) {
  CompileRecord rec;
  CompileSink sink;
  sink.row = [&](const ListingRow& r) { rec.rows.push_back(r); };
  sink.report = [&](const std::string& t) { rec.reports.push_back(t); };
  CompileSource(s, std::string_view(source), sink);
  return rec;
}

// Image bytes from `from` to `to` (exclusive) as "70 03 ...".
inline std::string Bytes(const CompilerState& s, int from, int to) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (int o = from; o < to; ++o) {
    if (!out.empty()) out += ' ';
    out += d[s.image.bytes[o] >> 4];
    out += d[s.image.bytes[o] & 15];
  }
  return out;
}

}  // namespace compiler::testing
