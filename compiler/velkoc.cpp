// velkoc: the batch front end of the macro compiler. Loads the macro table, compiles
// one source file exactly as the IDE's Compile does (without its pauses), prints the
// listing and writes the image as raw bytes or Intel HEX.
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiledriver.h"
#include "compiler/velkocli.h"
#include "platform/files/datafiles.h"
#include "platform/process.h"
#include "platform/files/files.h"
#include "platform/stdoptions.h"
#include "platform/files/streams.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitCompileError = 1;
constexpr int kExitUsage = 2;

void PrintError(const std::string& message) {
  std::fprintf(stderr, "velkoc: %s\n", message.c_str());
}

bool LoadTable(compiler::CompilerState& state, const std::string& requested) {
  const std::string wanted = requested.empty() ? "VELKO.TAB" : requested;
  std::string lookedIn;
  const std::string name = platform::FindDataFile(wanted, lookedIn);
  if (name.empty()) {
    PrintError("cannot find table " + wanted + " (looked in " + lookedIn + ")");
    return false;
  }
  std::string error;
  int dropped = 0;
  std::vector<compiler::TableNote> notes;
  const compiler::TableLoad r = compiler::LoadMacroTable(state.table, name, error, &dropped, &notes);
  // What was cut of the entries taken is said line by line, as a compiler warns.
  for (const compiler::TableNote& n : notes)
    PrintError("warning: " + compiler::TableNoteText(name, n));
  switch (r) {
    case compiler::TableLoad::NotFound:
      PrintError("cannot open table " + error);
      return false;
    case compiler::TableLoad::Refused:
      PrintError("table refused: " + error);
      return false;
    case compiler::TableLoad::Truncated:
      PrintError("warning: table " + name + " has more than 500 entries; " +
                 std::to_string(dropped) + " further entries are ignored");
      return true;
    case compiler::TableLoad::Loaded: return true;
  }
  return true;
}

// The listing goes to `listing` (standard error when the image takes standard output);
// an error report gets "SOURCE:LINE: " in front, as compilers write it for editors and
// make.
compiler::CompileSink MakeSink(bool quiet, FILE* listing, const compiler::CompilerState& state,
                               const std::string& sourceLabel) {
  compiler::CompileSink sink;
  if (!quiet) {
    sink.row = [listing](const compiler::ListingRow& row) {
      std::string line = compiler::Cp437ToUtf8(compiler::FormatListingRow(row));
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), listing);
    };
  }
  sink.report = [&state, sourceLabel](const std::string& text) {
    std::string line = sourceLabel + ":" + std::to_string(state.errorLine) + ": " +
                       compiler::Cp437ToUtf8(text);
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
  bool ok;
  if (outName == "-") {
    ok = platform::WriteStandardOutput(contents, error);
  } else if (platform::IsStreamFile(outName)) {
    // A device or pipe is written into as it is, never replaced by a regular file.
    ok = platform::WriteStreamFile(outName, contents, error);
  } else {
    // The image is rebuilt from its source in milliseconds: it is put in place whole
    // (a temporary file and a rename), but the compile does not wait for the disk.
    ok = platform::SaveFile(outName, contents, error, platform::SaveSync::kUnflushed);
  }
  if (!ok) PrintError("cannot write image " + error);
  return ok;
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
  if (options.version) {
    std::fputs(platform::VersionText("velkoc").c_str(), stdout);
    return kExitClean;
  }

  static compiler::CompilerState state;
  compiler::InitCompilerState(state);
  state.startPage = options.startPage;
  state.startAddress = options.startAddress;
  if (!LoadTable(state, options.tableName)) return kExitUsage;

  std::string source;
  const bool fromStdin = options.sourceName == "-";
  if (fromStdin ? !platform::ReadStandardInput(source, error, compiler::kSourceFileLimit)
                : !platform::ReadFileBytes(options.sourceName, source, error,
                                           compiler::kSourceFileLimit)) {
    PrintError("cannot open source " + error);
    return kExitUsage;
  }

  const std::string outName =
      options.outName.empty() ? compiler::DefaultImageName(options.sourceName) : options.outName;
  FILE* listing = outName == "-" ? stderr : stdout;
  compiler::CompileSource(state, std::string_view(source),
                          MakeSink(options.quiet, listing, state,
                                   fromStdin ? "<stdin>" : options.sourceName));
  std::fflush(stdout);
  if (state.errorCode != 0) {
    // The image of an earlier good compile stays; say so, so nobody loads it thinking
    // it is the new one.
    if (outName != "-" && platform::FileExists(outName))
      PrintError("no image written; " + outName + " is the one of an earlier compile");
    return kExitCompileError;
  }
  if (!WriteImage(state, outName)) return kExitUsage;
  return kExitClean;
}
