// The compile driver: reads a source file byte by byte, hands each line to the
// statement compiler, lists every line with its board address and code, stops at the
// first error and reports it, and builds the image bytes.
//
// The driver draws nothing itself. The listing goes to a CompileSink: the compile
// window of the IDE fills it with screen output and its pauses, the batch compiler
// with plain text output and no pauses.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codeimage.h"
#include "compiler/controlflow.h"
#include "compiler/macrotable.h"
#include "compiler/statements.h"

namespace compiler {

// Error numbers of a compile (errorCode). 1..10 and 99 are the system's; 11..13 report
// limits and table faults that would otherwise pass unnoticed.
enum : int16_t {
  kErrUnknownCommand = 1,    // "Befehl unbekannt "
  kErrMacroMismatch = 2,     // "Befehl paßt nicht "
  kErrUnknownProcedure = 3,  // "Prozedur unbekannt "
  kErrTooManyLoops = 4,      // "zu viele Schleifen "
  kErrNoOpenLoop = 5,        // "keine Schleife geöffnet "
  kErrProgramTooLong = 6,    // "Programm zu lang "
  kErrIllegalValue = 7,      // "Unerlaubter Wert "
  kErrMissingValue = 8,      // "Wert fehlt "
  kErrLoopStillOpen = 9,     // "Schleife noch geöffnet "
  kErrNameExists = 10,       // "Name existiert bereits "
  kErrTableFull = 11,        // "Tabelle voll "  (a procedure past entry 500)
  kErrTooManyConstants = 12, // "zu viele Konstanten "  (a 101st constant)
  kErrUnknownPlaceholder = 13, // "Platzhalter unbekannt "
  kErrNoAnswer = 99,         // "System antwortrt nicht "
};

constexpr int kErrorTextLength = 45;
// A source file above this size is refused before it is read (no 2048-byte program
// needs a fraction of it; /dev/zero or a wrong file name would fill the memory).
constexpr int64_t kSourceFileLimit = int64_t(16) << 20;

// The message of an error number, code page 437, with its closing blank; "" for
// numbers without one.
std::string ErrorMessage(int code);

// One listed source line.
struct ListingRow {
  int line = 0;          // source line number, from 1
  std::string text;      // the line's bytes above 14h as read (CR, LF, TAB left out)
  std::string address;   // four hex digits: board address where the line's code begins
  std::string code;      // what the line placed: hex pairs, and "  0000:  hhll" for exits
};

// Formats a row as one line of text: the source text cut or padded to 39 columns,
// then two blanks, the address, three blanks and the code (column 40 on).
std::string FormatListingRow(const ListingRow& row);

// Where a compile sends its listing. Every member may be left empty.
struct CompileSink {
  // Once per source line, after its statement was compiled.
  std::function<void(const ListingRow&)> row;
  // After each row: the IDE waits here (Delay2Ms 50 unless RunMode, then PauseOnKey)
  // and ends the window row.
  std::function<void(const ListingRow&)> afterRow;
  // The error report line (errorText) when the compile failed.
  std::function<void(const std::string&)> report;
  // After the report, before the image bytes are built (the IDE's closing pause).
  std::function<void()> afterReport;
};

// Everything the compiler keeps. The IDE owns one instance; tests make their own.
struct CompilerState {
  MacroTable table;
  StatementFields fields;
  ConstantTable constants;
  CodeImage image;
  ControlFlowState flow;
  int operandCursor = 1;

  // Settings read by the compile.
  int startPage = 0;      // high byte of the board address of offset 0
  int startAddress = 51;  // offset of the first compiled byte

  // Results.
  int16_t errorCode = 0;
  int errorLine = 1;      // line being compiled; after a failed compile the failing one
  std::string errorText;  // last error report, at most 45 characters
  int imageEnd = 1;       // index of the last image byte that counts

  // Listing text of the line being compiled (EmitHex and "JE" append to it).
  std::string rowCode;
};

// Fresh state as at program start (empty table, image length 2).
void InitCompilerState(CompilerState& s);

// Compiles source bytes. `source` empty (std::nullopt) means the file could not be
// opened: nothing is read and the report and byte build run on the previous state.
void CompileSource(CompilerState& s, std::optional<std::string_view> source,
                   const CompileSink& sink);

// Reads the file and compiles it. Returns false when the file cannot be read (the
// compile then runs as for an unopened source) and fills `error` with "<path>: <reason>".
bool CompileSourceFile(CompilerState& s, const std::string& path, const CompileSink& sink,
                       std::string& error);

// Builds errorText from errorCode and errorLine (cut to 45 characters) when errorCode
// is above 0 and hands it to sink.report. Nothing when errorCode is 0 or below.
void ReportError(CompilerState& s, const CompileSink& sink);

// Builds bytes from hexText (offsets 0..length-1, never past the buffer) and sets
// imageEnd. An entry that is not two hex digits sets errorCode 7.
void BuildImageBytes(CompilerState& s);

// The hex dump shown after a clean compile, as the rows of the cleared window: an
// empty row, the header, an empty row, then one row per 16 bytes led by its address.
std::vector<std::string> FormatHexDump(const CompilerState& s);

}  // namespace compiler
