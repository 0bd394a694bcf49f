// velkoc: the batch front end of the macro compiler. Loads the macro table, compiles
// one source file exactly as the IDE's Compile does (without its pauses), prints the
// listing and writes the image as raw bytes or Intel HEX.
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiledriver.h"
#include "compiler/velkocli.h"
#include "platform/process.h"
#include "platform/files.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitCompileError = 1;
constexpr int kExitUsage = 2;

void PrintError(const std::string& message) {
  std::fprintf(stderr, "velkoc: %s\n", message.c_str());
}

bool LoadTable(compiler::CompilerState& state, const std::string& name) {
  std::string error;
  int dropped = 0;
  switch (compiler::LoadMacroTable(state.table, name, error, &dropped)) {
    case compiler::TableLoad::NotFound:
      PrintError("cannot open table " + error);
      return false;
    case compiler::TableLoad::Truncated:
      PrintError("warning: table " + name + " has more than 500 entries; " +
                 std::to_string(dropped) + " further entries are ignored");
      return true;
    case compiler::TableLoad::Loaded: return true;
  }
  return true;
}

compiler::CompileSink MakeSink(bool quiet) {
  compiler::CompileSink sink;
  if (!quiet) {
    sink.row = [](const compiler::ListingRow& row) {
      std::string line = compiler::Cp437ToUtf8(compiler::FormatListingRow(row));
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stdout);
    };
  }
  sink.report = [](const std::string& text) {
    std::string line = compiler::Cp437ToUtf8(text);
    line.push_back('\n');
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  return sink;
}

bool WriteImage(const compiler::CompilerState& state, const std::string& outName) {
  const int size = state.image.length;
  const auto* data = state.image.bytes.data();
  std::string contents;
  if (compiler::IsIntelHexName(outName)) {
    contents = compiler::ToIntelHex(data, static_cast<size_t>(size),
                                    static_cast<uint32_t>(state.startPage) * 256);
  } else {
    contents.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
  std::string error;
  // A device or pipe must not be replaced by a regular file (the image goes to a new
  // file that is renamed over the old one).
  int64_t existing = 0;
  if (platform::FileSize(outName, existing, error) && !platform::FileExists(outName)) {
    PrintError("cannot write image " + outName + ": not a regular file");
    return false;
  }
  if (!platform::SaveFile(outName, contents, error)) {
    PrintError("cannot write image " + error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::EnsureStandardDescriptors();
  compiler::VelkocOptions options;
  std::string error;
  if (!compiler::ParseVelkocArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    PrintError(error);
    std::fputs(compiler::kVelkocUsage, stderr);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(compiler::kVelkocUsage, stdout);
    return kExitClean;
  }

  static compiler::CompilerState state;
  compiler::InitCompilerState(state);
  state.startPage = options.startPage;
  state.startAddress = options.startAddress;
  if (!LoadTable(state, options.tableName)) return kExitUsage;

  std::string source;
  if (!platform::ReadFileBytes(options.sourceName, source, error, compiler::kSourceFileLimit)) {
    PrintError("cannot open source " + error);
    return kExitUsage;
  }

  compiler::CompileSource(state, std::string_view(source), MakeSink(options.quiet));
  std::fflush(stdout);
  if (state.errorCode != 0) return kExitCompileError;

  const std::string outName =
      options.outName.empty() ? compiler::DefaultImageName(options.sourceName) : options.outName;
  if (!WriteImage(state, outName)) return kExitUsage;
  return kExitClean;
}
