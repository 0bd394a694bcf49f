/*
 * Runs a compile from source text to finished image bytes and formats its results as text.
 * CompileSource resets the macro table, has CompileLines split each line into fields and pass them
 * to CompileStatement, then reports an error and turns the hex text into bytes. errorCode ties the
 * steps together: a value above 0 ends the line loop, and errorLine then still names the failing
 * line. InitCompilerState sets up what a compile does not reset, such as startPage and
 * startAddress.
 */
#include "compiler/compiledriver.h"

#include "platform/files/files.h"
#include "platform/files/textformat.h"

namespace compiler {

std::string ErrorMessage(int code) {
  switch (code) {
    case kErrUnknownCommand: return "Befehl unbekannt ";
    case kErrMacroMismatch: return "Befehl pa\xE1t nicht ";
    case kErrUnknownProcedure: return "Prozedur unbekannt ";
    case kErrTooManyLoops: return "zu viele Schleifen ";
    // The literal is split after \x94 because a hex escape takes in every hex digit that follows,
    // and the f would become part of it.
    case kErrNoOpenLoop: return "keine Schleife ge\x94" "ffnet ";
    case kErrProgramTooLong: return "Programm zu lang ";
    case kErrIllegalValue: return "Unerlaubter Wert ";
    case kErrMissingValue: return "Wert fehlt ";
    case kErrLoopStillOpen: return "Schleife noch ge\x94" "ffnet ";
    case kErrNameExists: return "Name existiert bereits ";
    case kErrTableFull: return "Tabelle voll ";
    case kErrTooManyConstants: return "zu viele Konstanten ";
    case kErrUnknownPlaceholder: return "Platzhalter unbekannt ";
    case kErrNoAnswer: return "System antwortrt nicht ";
    default: return "";
  }
}

std::string FormatListingRow(const ListingRow& row) {
  std::string out = row.text.substr(0, 39);
  out.resize(39, ' ');
  out += "  " + row.address + "   " + row.code;
  return out;
}

void InitCompilerState(CompilerState& s) {
  InitMacroTable(s.table);
  InitStatementFields(s.fields);
  InitConstantTable(s.constants);
  InitCodeImage(s.image);
  InitControlFlow(s.flow);
  s.operandCursor = 1;
  s.startPage = 0;
  s.startAddress = 51;
  s.errorCode = 0;
  s.errorLine = 1;
  s.errorText.clear();
  // Must come after InitCodeImage, which sets length to 2; imageEnd then starts as 1.
  s.imageEnd = s.image.length - 1;
  s.rowCode.clear();
}

void ReportError(CompilerState& s, const CompileSink& sink) {
  if (s.errorCode <= 0) return;
  s.errorText = "Fehler " + std::to_string(s.errorCode) + " in Zeile " +
                std::to_string(s.errorLine) + " :" + ErrorMessage(s.errorCode);
  if (s.errorText.size() > kErrorTextLength) s.errorText.resize(kErrorTextLength);
  if (sink.report) sink.report(s.errorText);
}

void BuildImageBytes(CompilerState& s) {
  const int length = s.image.length;
  // The build also runs after a failed compile, when "XO" may have moved length far past the
  // buffer. A length of 0 or less gives imageEnd -1.
  const int built = length < 0 ? 0 : (length > kImageBytes ? kImageBytes : length);
  // imageEnd is what the shell reads the buffer up to, so it stays inside it.
  s.imageEnd = built - 1;
  s.image.bytes.fill(0);
  bool bad = false;
  for (int o = 0; o < built && o < kHexTextEntries; ++o) {
    // A local code lets good entries leave an earlier error standing; one bad entry replaces it
    // with 7.
    int16_t code = 0;
    s.image.bytes[o] = static_cast<uint8_t>(HexToByte(s.image.hexText[o], code));
    if (code != 0) bad = true;
  }
  if (bad) s.errorCode = kErrIllegalValue;
}

namespace {

void CompileLines(CompilerState& s, std::string_view source, const CompileSink& sink) {
  // Offsets up to the start address read 00, free for the vectors "HA" and "IN" place.
  for (int o = 0; o <= s.startAddress && o < kHexTextEntries; ++o) s.image.hexText[o] = "00";
  s.flow.loopDepth = 0;
  s.constants.nextConstant = 1;
  s.image.length = s.startAddress;
  s.errorLine = 1;
  s.errorCode = 0;
  ClearFields(s.fields);

  // Lines end at CR LF, LF or CR; a UTF-8 source comes as code page 437 (see
  // platform/files/textformat.h). Control bytes in a line are left out of the listing and
  // of the fields.
  ListingRow row;
  platform::TextLineReader lines;
  platform::StartTextLines(lines, source);
  std::string_view line;
  while (platform::NextTextLine(lines, line)) {
    for (const char c : line) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b > 0x14) row.text.push_back(c);
      SplitByte(s.fields, b);
    }

    FinishLine(s.fields);
    // Taken before the statement moves it, so the row shows where its code begins: page 80h and
    // offset 307 give "8133".
    const int length = s.image.length;
    row.line = s.errorLine;
    row.address = ByteToHex(s.startPage + (length >= 0 ? length / 256 : 0), s.errorCode) +
                  ByteToHex(((length % 256) + 256) % 256, s.errorCode);
    s.rowCode.clear();
    // Only the address can have failed here, when page plus offset / 256 exceeds 255; the line is
    // then listed without code.
    if (s.errorCode == 0) CompileStatement(s);
    row.code = s.rowCode;
    if (s.errorCode == 0) ++s.errorLine;
    const bool last = s.errorCode > 0;
    if (sink.row) sink.row(row);
    if (sink.afterRow) sink.afterRow(row);
    ClearFields(s.fields);
    row.text.clear();
    if (last) break;
  }
}

}  // namespace

void CompileSource(CompilerState& s, std::optional<std::string_view> source,
                   const CompileSink& sink) {
  ResetMacroTable(s.table);
  if (source) CompileLines(s, *source, sink);
  ReportError(s, sink);
  if (sink.afterReport) sink.afterReport();
  // Remembered because BuildImageBytes may set errorCode itself; an error already reported above
  // is not reported twice.
  const bool wasClean = s.errorCode == 0;
  BuildImageBytes(s);
  if (wasClean && s.errorCode != 0) {
    // Only a pattern fault the compile missed could get here: say so rather than open
    // the editor with a stale report.
    ReportError(s, sink);
  }
}

bool CompileSourceFile(CompilerState& s, const std::string& path, const CompileSink& sink,
                       std::string& error) {
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes, error, kSourceFileLimit)) {
    CompileSource(s, std::nullopt, sink);
    return false;
  }
  // The true returned after this says only that the file was read; whether it compiled is in
  // errorCode.
  CompileSource(s, std::string_view(bytes), sink);
  return true;
}

std::vector<std::string> FormatHexDump(const CompilerState& s) {
  std::vector<std::string> rows;
  rows.emplace_back();
  rows.emplace_back("        00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
  rows.emplace_back();
  const int end = s.image.length < kHexTextEntries ? s.image.length : kHexTextEntries;
  for (int o = 0; o < end; ++o) {
    if (o % 16 == 0) {
      // The values passed below are within a byte, so ByteToHex sets no error; the throwaway code
      // is needed because the state is const.
      int16_t ignored = 0;
      const int address = s.startPage * 256 + o;
      rows.push_back("  " + ByteToHex((address >> 8) & 0xFF, ignored) +
                     ByteToHex(o % 256, ignored) + "  ");
    }
    rows.back() += s.image.hexText[o].substr(0, 2) + " ";
  }
  return rows;
}

}  // namespace compiler
