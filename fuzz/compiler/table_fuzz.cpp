// Feeds arbitrary bytes to the macro table loader and checks what it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler/macrotable.h"

namespace {
compiler::MacroTable table;

bool Clean(const std::string& text) {
  if (text.size() > compiler::kMacroTextLength) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || (c >= 'a' && c <= 'z')) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  compiler::LoadMacroTableBytes(table, std::string_view(reinterpret_cast<const char*>(data), size));
  if (table.count < 0 || table.count > compiler::kMaxMacros || table.baseCount != table.count) std::abort();
  for (int n = 1; n <= table.count; ++n) {
    const auto& e = table.entries[n];
    if (!Clean(e.name) || !Clean(e.pattern)) std::abort();
    const int first = compiler::FindFirstMacro(table, e.name);
    const int last = compiler::FindLastMacro(table, e.name);
    if (first < 1 || first > n || last < n) std::abort();
  }
  while (compiler::AppendMacro(table, "P", "PA120040")) {
  }
  if (table.count != compiler::kMaxMacros) std::abort();
  compiler::ResetMacroTable(table);
  if (table.count != table.baseCount) std::abort();
  return 0;
}
