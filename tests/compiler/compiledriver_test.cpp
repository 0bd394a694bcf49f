#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/files/files.h"

namespace compiler {
namespace {

using testing::Bytes;
using testing::Compile;
using testing::Prepare;
using testing::SourceText;

TEST(Listing, RowFormat) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  auto rec = Compile(s, "ACC 5 ;A=5");
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_EQ(rec.rows[0].text, "ACC 5 ;A=5");
  EXPECT_EQ(rec.rows[0].address, "0033");
  EXPECT_EQ(rec.rows[0].code, "7405");
  EXPECT_EQ(FormatListingRow(rec.rows[0]), "ACC 5 ;A=5" + std::string(29, ' ') + "  0033   7405");
}

TEST(Listing, LongLineIsOverwrittenFromColumn40AndControlBytesAreNotListed) {
  ListingRow row{1, std::string(45, 'X'), "0100", "00"};
  EXPECT_EQ(FormatListingRow(row), std::string(39, 'X') + "  0100   00");
  CompilerState s;
  Prepare(s, {"ACC5 01"});
  auto rec = Compile(s, "ACC\t\x15" "5\r\n");
  ASSERT_EQ(rec.rows.size(), 2u);  // CR LF at the end: one more, empty line
  EXPECT_EQ(rec.rows[0].text, "ACC\x15" "5");  // TAB, CR, LF are not listed; 15h is
  EXPECT_EQ(rec.rows[1].text, "");
  EXPECT_EQ(s.errorCode, 0);  // ACC<TAB>5 is the one word ACC5
  EXPECT_EQ(rec.rows[0].code, "01");
}

TEST(ErrorReport, TextsAndTheFortyFiveCharacterCut) {
  struct Case {
    int code, line;
    std::string text;
  };
  const Case cases[] = {
      {7, 12, "Fehler 7 in Zeile 12 :Unerlaubter Wert "},
      {10, 123, "Fehler 10 in Zeile 123 :Name existiert bereit"},
      {2, 1, "Fehler 2 in Zeile 1 :Befehl pa\xE1t nicht "},
      {5, 9, "Fehler 5 in Zeile 9 :keine Schleife ge\x94" "ffnet "},
      {42, 3, "Fehler 42 in Zeile 3 :"},
      {99, 1, "Fehler 99 in Zeile 1 :System antwortrt nicht "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    CompilerState s;
    InitCompilerState(s);
    s.errorCode = static_cast<int16_t>(c.code);
    s.errorLine = c.line;
    std::string reported;
    CompileSink sink;
    sink.report = [&](const std::string& t) { reported = t; };
    ReportError(s, sink);
    EXPECT_EQ(s.errorText, c.text);
    EXPECT_EQ(reported, c.text);
    EXPECT_LE(s.errorText.size(), 45u);
  }
  EXPECT_EQ(std::string("Fehler 7 in Zeile 12 :Unerlaubter Wert ").size(), 39u);
}

TEST(CompileSource, StopsAfterTheFailingLine) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  std::vector<std::string> lines(10, "ACC 1");
  lines[2] = "ACC 256";
  auto rec = Compile(s, SourceText(lines));
  EXPECT_EQ(rec.rows.size(), 3u);
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.errorLine, 3);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0], "Fehler 7 in Zeile 3 :Unerlaubter Wert ");
  EXPECT_EQ(s.errorText, rec.reports[0]);
  // The image keeps what was placed, the failing line's bytes included.
  EXPECT_EQ(s.image.length, 0x33 + 6);
  EXPECT_EQ(Bytes(s, 0x33, 0x37), "74 01 74 01");
  EXPECT_EQ(s.imageEnd, 0x33 + 5);
}

TEST(CompileSource, CleanCompileBuildsTheImage) {
  CompilerState s;
  Prepare(s, {"ACC 74XX", "START HA"});
  s.image.bytes[100] = 0x55;  // left from an earlier image
  auto rec = Compile(s, SourceText({"START", "ACC 1", "ACC 2"}));
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_TRUE(rec.reports.empty());
  EXPECT_EQ(s.errorLine, 4);
  EXPECT_EQ(s.image.length, 0x37);
  EXPECT_EQ(s.imageEnd, 0x36);
  EXPECT_EQ(Bytes(s, 0, 4), "02 00 33 00");
  EXPECT_EQ(Bytes(s, 0x31, 0x37), "00 00 74 01 74 02");
  EXPECT_EQ(s.image.bytes[100], 0);
}

TEST(CompileSource, EmptySourceGivesStartAddressZeros) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  auto rec = Compile(s, "");
  EXPECT_TRUE(rec.rows.empty());
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.image.length, 51);
  EXPECT_EQ(s.imageEnd, 50);
  const auto dump = FormatHexDump(s);
  ASSERT_EQ(dump.size(), 3u + 4u);
  EXPECT_EQ(dump[0], "");
  EXPECT_EQ(dump[1], "        00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
  EXPECT_EQ(dump[2], "");
  EXPECT_EQ(dump[3].substr(0, 11), "  0000  00 ");
  EXPECT_EQ(dump[6], "  0030  00 00 00 ");
}

TEST(CompileSource, StartAddressZeroAndLastLineWithoutCr) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"}, /*startPage=*/5, /*startAddress=*/0);
  auto rec = Compile(s, "ACC 1\rACC 2");
  EXPECT_EQ(s.errorCode, 0);
  ASSERT_EQ(rec.rows.size(), 2u);
  EXPECT_EQ(rec.rows[0].address, "0500");
  EXPECT_EQ(rec.rows[1].address, "0502");
  EXPECT_EQ(Bytes(s, 0, 4), "74 01 74 02");
  EXPECT_EQ(FormatHexDump(s)[3], "  0500  74 01 74 02 ");
}

TEST(CompileSource, StartPageTooHighFailsInLineOne) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"}, /*startPage=*/256);
  auto rec = Compile(s, "ACC 1\rACC 2");
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.errorLine, 1);
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_EQ(rec.rows[0].code, "");  // the statement is not compiled
}

TEST(CompileSource, NegativeStartAddressPlacesNothingOutside) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"}, /*startPage=*/0, /*startAddress=*/-5);
  const std::string before = s.image.hexText[0];
  Compile(s, "ACC 1");
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.image.hexText[0], before);
  EXPECT_EQ(s.imageEnd, -1);
}

TEST(CompileSource, ImageFullReportsProgramTooLong) {
  CompilerState s;
  Prepare(s, {"FILL HX"});
  std::string source;
  const std::string line = "FILL " + std::string(80, '0');  // 40 bytes a line
  for (int i = 0; i < 60; ++i) source += line + "\r";
  auto rec = Compile(s, source);
  EXPECT_EQ(s.errorCode, 6);
  EXPECT_EQ(s.errorLine, 50);  // 51 + 50 * 40 = 2051 > 2048
  EXPECT_EQ(rec.reports.at(0), "Fehler 6 in Zeile 50 :Programm zu lang ");
}

TEST(CompileSource, NextCompileStartsClean) {
  CompilerState s;
  Prepare(s, {"PROC PD", "EQU XD", "ACC 74XX", "REPEAT HS"});
  Compile(s, SourceText({"PROC P", "EQU K 9", "REPEAT", "ACC 999"}));
  ASSERT_EQ(s.errorCode, 7);
  Compile(s, SourceText({"ACC K"}));  // constants are gone too
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.errorLine, 1);
  Compile(s, SourceText({"ACC 3"}));
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(s.errorLine, 2);
  EXPECT_EQ(s.flow.loopDepth, 0);
  EXPECT_EQ(s.table.count, s.table.baseCount);
  EXPECT_EQ(s.constants.nextConstant, 1);
}

TEST(CompileSource, UnopenedSourceRepeatsTheOldStateAndRebuildsBytes) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  Compile(s, "ACC 1\rACC 1000");
  ASSERT_EQ(s.errorCode, 7);
  std::vector<std::string> reports;
  CompileSink sink;
  sink.report = [&](const std::string& t) { reports.push_back(t); };
  std::string error;
  EXPECT_FALSE(CompileSourceFile(s, "/nonexistent/WORK.VLK", sink, error));
  EXPECT_NE(error.find("/nonexistent/WORK.VLK"), std::string::npos);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Fehler 7 in Zeile 2 :Unerlaubter Wert ");
  EXPECT_EQ(s.image.length, 0x33 + 4);
  EXPECT_EQ(Bytes(s, 0x33, 0x35), "74 01");
}

TEST(CompileSource, SourceFileIsReadWholeEvenAbove32767Bytes) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  std::string source;
  for (int i = 0; i < 4000; ++i) source += std::string(";") + std::string(10, '-') + "\r\n";
  source += "ACC 7\r\n";
  ASSERT_GT(source.size(), 40000u);
  const std::string path = platform::JoinPath(::testing::TempDir(), "big.vlk");
  std::string error;
  ASSERT_TRUE(platform::SaveFile(path, source, error)) << error;
  CompileSink sink;
  ASSERT_TRUE(CompileSourceFile(s, path, sink, error));
  EXPECT_EQ(s.errorCode, 0);
  EXPECT_EQ(Bytes(s, 0x33, 0x35), "74 07");
}

TEST(CompileSource, HooksRunInOrder) {
  CompilerState s;
  Prepare(s, {"ACC 74XX"});
  std::string trace;
  CompileSink sink;
  sink.row = [&](const ListingRow& r) { trace += std::string("row") + std::to_string(r.line) + " "; };
  sink.afterRow = [&](const ListingRow&) { trace += "pause "; };
  sink.report = [&](const std::string&) { trace += "report "; };
  sink.afterReport = [&] { trace += "end"; };
  CompileSource(s, std::string_view("ACC 1\rACC"), sink);
  EXPECT_EQ(trace, "row1 pause row2 pause report end");
  EXPECT_EQ(s.errorCode, 8);
  EXPECT_EQ(s.errorText, "Fehler 8 in Zeile 2 :Wert fehlt ");
}

TEST(BuildImageBytes, BadEntrySetsIllegalValue) {
  CompilerState s;
  Prepare(s, {});
  s.image.length = 3;
  s.image.hexText[0] = "12";
  s.image.hexText[1] = "7G";
  s.image.hexText[2] = "FF";
  s.errorCode = 0;
  BuildImageBytes(s);
  EXPECT_EQ(s.errorCode, 7);
  EXPECT_EQ(s.image.bytes[0], 0x12);
  EXPECT_EQ(s.image.bytes[2], 0xFF);
}

}  // namespace
}  // namespace compiler
