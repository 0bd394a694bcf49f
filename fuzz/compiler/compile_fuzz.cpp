// Compiles an arbitrary table and source (twice, so state carried between compiles is
// exercised too) and checks that the results stay inside their bounds.
//
// Input: byte 0 start page, bytes 1-2 start address, then the table, a 00h byte and
// the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler/compiledriver.h"

namespace {
compiler::CompilerState state;

void Check(const compiler::CompilerState& s) {
  if (s.errorText.size() > compiler::kErrorTextLength) std::abort();
  if (s.imageEnd >= compiler::kImageBytes) std::abort();
  if (s.errorCode == 0 && (s.image.length < 0 || s.image.length > compiler::kMaxCodeLength))
    std::abort();
  for (const auto& t : s.image.hexText)
    if (t.size() > 2) std::abort();
  if (s.constants.nextConstant < 1 || s.constants.nextConstant > compiler::kMaxConstants + 1)
    std::abort();
  if (s.table.count > compiler::kMaxMacros) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static bool initialised = false;
  if (!initialised) {
    compiler::InitCompilerState(state);
    initialised = true;
  }
  // Keep the state of earlier inputs now and then (marks and loop exits live across
  // compiles), start afresh otherwise.
  if (data[0] & 0x80) compiler::InitCompilerState(state);
  state.startPage = data[0] & 0x7F;
  state.startAddress = ((data[1] << 8) | data[2]) % 2049;
  in.remove_prefix(3);
  const size_t split = in.find('\0');
  const std::string_view table = in.substr(0, split);
  const std::string_view source = split == std::string_view::npos ? "" : in.substr(split + 1);
  compiler::LoadMacroTableBytes(state.table, table);
  compiler::CompileSink sink;
  sink.row = [](const compiler::ListingRow& row) {
    if (row.address.size() != 4) std::abort();
    (void)compiler::FormatListingRow(row);
  };
  compiler::CompileSource(state, source, sink);
  Check(state);
  compiler::CompileSource(state, source, sink);
  Check(state);
  (void)compiler::FormatHexDump(state);
  return 0;
}
