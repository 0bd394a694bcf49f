// What the network board makes of the PC's modem lines and line format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim/netboard.h"

using namespace tools;

namespace {

// Runs a sequence of modem control values (bit 0 DTR, bit 1 RTS) as the register
// model sends them, DTR first then RTS, and names the steps.
std::string Steps(const std::vector<int>& mcrValues) {
  LineFraming f;
  std::string out;
  for (int mcr : mcrValues) {
    std::vector<FramingStep> steps;
    FramingLines(f, mcr & 1, f.rts, steps);
    FramingLines(f, mcr & 1, mcr & 2, steps);
    for (FramingStep s : steps) out += std::string(FramingStepName(s)) + "; ";
  }
  return out;
}

TEST(NetBoard, TheLinesFrameDownloadsAndResetsAsTheProgramsSendThem) {
  struct Row { const char* what; std::vector<int> mcr; const char* steps; };
  const Row rows[] = {
      {"velko method 1: 3, 1, the bytes, 3, 2, 0", {3, 1, 3, 2, 0},
       "reset held; download begins; download ends; reset held; boot; "},
      {"methods 2 to 4 and Hexedit Reset: 2 then 0", {2, 0}, "reset held; boot; "},
      {"InitUart and quorbel: lines off", {0, 0}, ""},
      {"DTR alone changes nothing", {1, 0, 1}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Steps(r.mcr), r.steps) << r.what;

  // sendfile sets RTS before DTR and takes DTR away before RTS.
  LineFraming f;
  std::vector<FramingStep> steps;
  FramingLines(f, false, true, steps);   // RTS on
  FramingLines(f, true, true, steps);    // DTR on
  FramingLines(f, true, false, steps);   // RTS off: the file follows
  FramingLines(f, true, true, steps);    // RTS on
  FramingLines(f, false, true, steps);   // DTR off
  FramingLines(f, false, false, steps);  // RTS off
  std::string names;
  for (FramingStep s : steps) names += std::string(FramingStepName(s)) + "; ";
  EXPECT_EQ(names, "reset held; download begins; download ends; reset held; boot; ");
}

TEST(NetBoard, TheBoardReadsEveryByteOfItsOwnFormatAndOfFormatsItCanTake) {
  const LineFormat same = kBoardLineFormat;
  const LineFormat twoStop{9600, 8, 'N', 2};
  const LineFormat mark{9600, 8, 'M', 1};
  for (const LineFormat& f : {same, twoStop, mark}) {
    for (int b = 0; b < 256; ++b) {
      bool fe = true;
      ASSERT_EQ(ReceiveAs(uint8_t(b), f, kBoardLineFormat, fe), b) << LineFormatText(f);
      EXPECT_FALSE(fe) << LineFormatText(f) << " byte " << b;
    }
    EXPECT_EQ(FormatMismatchText(f), "") << LineFormatText(f);
  }
}

TEST(NetBoard, AWrongFormatGivesGarbageOrFramingErrorsAndSaysSo) {
  bool fe = false;
  // Space parity: the parity bit, always 0, is where the board looks for its stop bit.
  EXPECT_EQ(ReceiveAs(0x41, {9600, 8, 'S', 1}, kBoardLineFormat, fe), 0x41);
  EXPECT_TRUE(fe);
  // Seven data bits: the stop bit (1) becomes the eighth data bit.
  EXPECT_EQ(ReceiveAs(0x41, {9600, 7, 'N', 1}, kBoardLineFormat, fe), 0xC1);
  // Twice the board's rate: the board reads half the bits, each twice as long.
  int changed = 0;
  for (int b = 0; b < 256; ++b)
    changed += ReceiveAs(uint8_t(b), {19200, 8, 'N', 1}, kBoardLineFormat, fe) != b;
  EXPECT_GT(changed, 250);
  struct Row { LineFormat f; const char* says; };
  const Row rows[] = {
      {{19200, 8, 'N', 1}, "line 19200 8N1, board 9600 8N1: wrong baud rate"},
      {{9600, 7, 'N', 1}, "wrong data size"},
      {{9600, 8, 'E', 1}, "framing error"},
      {{9600, 8, 'S', 1}, "framing error"},
  };
  for (const Row& r : rows)
    EXPECT_NE(FormatMismatchText(r.f).find(r.says), std::string::npos)
        << LineFormatText(r.f) << ": " << FormatMismatchText(r.f);
}

}  // namespace
