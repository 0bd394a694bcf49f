// The serial line at pin level: bytes to RXD levels at the chip's clock ticks, TXD
// levels back to the bytes a PC's UART reads. Ticks are made up; no clock runs. The
// last group puts the levels on the pins of the chip core.
#include "boardsim/pinline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chip/chip.h"

namespace {

using namespace tools;

constexpr int64_t kXtal = 11059200;

struct Edge {
  int64_t tick;
  bool level;
};

std::string Name(const LineFormat& f) { return LineFormatText(f); }

// Every level change the line makes after `from`, walked with RxdNextChange. Each one
// must really change the level.
std::vector<Edge> Drain(RxdLine& line, int64_t from) {
  std::vector<Edge> edges;
  bool level = RxdLevel(line, from);
  int64_t last = from;
  for (int64_t t = RxdNextChange(line, from); t != kNoTick; t = RxdNextChange(line, t)) {
    EXPECT_GT(t, last) << "a next change that is no later";
    if (t <= last) break;
    last = t;
    const bool now = RxdLevel(line, t);
    EXPECT_NE(now, level) << "a change at " << t << " that changes nothing";
    level = now;
    edges.push_back({t, now});
  }
  EXPECT_TRUE(level) << "the line ends low";
  return edges;
}

// The bytes a receiver reads from `edges`, then asked whether anything is complete by
// `until`.
std::vector<TxdByte> Decode(TxdReceiver& rx, const std::vector<Edge>& edges, int64_t until) {
  std::vector<TxdByte> out;
  TxdByte b;
  for (const Edge& e : edges)
    if (TxdEdge(rx, e.tick, e.level, b)) out.push_back(b);
  if (TxdFlush(rx, until, b)) out.push_back(b);
  return out;
}

// The levels of `bytes` sent back to back from tick `at` in format `f`.
std::vector<Edge> Send(const std::vector<uint8_t>& bytes, const LineFormat& f, int64_t at,
                       int64_t xtal = kXtal) {
  auto line = std::make_unique<RxdLine>();
  RxdInit(*line, xtal, f);
  for (uint8_t b : bytes) EXPECT_TRUE(RxdQueue(*line, b, at));
  return Drain(*line, at - 1);
}

std::vector<TxdByte> Receive(const std::vector<Edge>& edges, const LineFormat& f,
                             int64_t xtal = kXtal) {
  TxdReceiver rx;
  TxdInit(rx, xtal, f);
  return Decode(rx, edges, kNoTick - 1);
}

std::string Hex(const std::vector<TxdByte>& bytes) {
  std::string s;
  static const char* kDigits = "0123456789ABCDEF";
  for (const TxdByte& b : bytes) {
    if (!s.empty()) s += ' ';
    s += kDigits[b.byte >> 4];
    s += kDigits[b.byte & 15];
    if (b.framingError) s += "/F";
    if (b.parityError) s += "/P";
  }
  return s;
}

// --- the line's timing ---------------------------------------------------------------

// 9600 baud at 11.0592 MHz is 1152 ticks a bit. A5h in 8N2: start 0, data 1 0 1 0 0 1 0 1
// (LSB first), two stop bits.
TEST(PinLineRxd, OneByteAt9600_8N2ChangesAtTheExactTicks) {
  auto line = std::make_unique<RxdLine>();
  RxdInit(*line, kXtal, LineFormat{9600, 8, 'N', 2});
  ASSERT_TRUE(RxdQueue(*line, 0xA5, 1000));
  EXPECT_EQ(RxdIdleFrom(*line), 1000 + 11 * 1152);
  const std::vector<Edge> expected = {
      {1000, false},        {1000 + 1152, true},  {1000 + 2304, false},
      {1000 + 3456, true},  {1000 + 4608, false}, {1000 + 6912, true},
      {1000 + 8064, false}, {1000 + 9216, true},
  };
  // Level just before and at each change.
  for (const Edge& e : expected) {
    EXPECT_EQ(RxdLevel(*line, e.tick - 1), !e.level) << e.tick;
    EXPECT_EQ(RxdLevel(*line, e.tick), e.level) << e.tick;
  }
  auto again = std::make_unique<RxdLine>();
  RxdInit(*again, kXtal, LineFormat{9600, 8, 'N', 2});
  ASSERT_TRUE(RxdQueue(*again, 0xA5, 1000));
  const std::vector<Edge> edges = Drain(*again, 0);
  ASSERT_EQ(edges.size(), expected.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].tick, expected[i].tick) << "change " << i;
    EXPECT_EQ(edges[i].level, expected[i].level) << "change " << i;
  }
  // The stop bits: high up to the end and after it.
  EXPECT_TRUE(RxdLevel(*again, 1000 + 11 * 1152 - 1));
  EXPECT_TRUE(RxdLevel(*again, 1000 + 11 * 1152));
  EXPECT_EQ(RxdRoom(*again), kRxdQueueBytes);
}

// 19200 baud at 11 MHz: 572.92 ticks a bit. A train of 10 000 bytes keeps its bit
// boundaries at round(n * xtal / baud) from its first edge; rounding each frame (5729
// ticks) would end 1667 ticks early. The receiver reads them all back.
TEST(PinLineRxd, TenThousandBytesAtARateThatDoesNotDivideTheCrystalDoNotDrift) {
  const int64_t xtal = 11000000;
  const LineFormat f{19200, 8, 'N', 1};
  auto line = std::make_unique<RxdLine>();
  RxdInit(*line, xtal, f);
  TxdReceiver rx;
  TxdInit(rx, xtal, f);
  const int kBytes = 10000;
  int queued = 0, starts = 0, got = 0;
  auto byteAt = [](int i) { return uint8_t(i * 37 + (i >> 8)); };
  int64_t t = -1;
  bool level = RxdLevel(*line, t);
  for (;;) {
    while (queued < kBytes && RxdRoom(*line) > 0) ASSERT_TRUE(RxdQueue(*line, byteAt(queued++), 0));
    const int64_t was = t;
    t = RxdNextChange(*line, t);
    if (t == kNoTick) break;
    ASSERT_GT(t, was);
    const bool now = RxdLevel(*line, t);
    ASSERT_NE(now, level);
    level = now;
    // Start bits: the falling edges that come one frame after the previous one.
    if (!now && t == LineBitTick(10 * int64_t(starts), xtal, 19200)) ++starts;
    TxdByte b;
    if (TxdEdge(rx, t, now, b)) {
      ASSERT_EQ(b.byte, byteAt(got)) << "byte " << got;
      ASSERT_FALSE(b.framingError) << "byte " << got;
      // The receiver times each frame from its own start edge: within a tick of the
      // train's boundary.
      ASSERT_NEAR(b.tick, LineBitTick(10 * int64_t(got + 1), xtal, 19200), 1) << "byte " << got;
      ++got;
    }
  }
  TxdByte b;
  if (TxdFlush(rx, RxdIdleFrom(*line), b)) ++got;
  EXPECT_EQ(queued, kBytes);
  EXPECT_EQ(starts, kBytes) << "start bits at their exact ticks";
  EXPECT_EQ(got, kBytes);
  EXPECT_EQ(RxdIdleFrom(*line), LineBitTick(10 * kBytes, xtal, 19200));
  EXPECT_EQ(RxdIdleFrom(*line), 57291667);
}

// When each byte goes on the line: at its arrival when the line is free, right after the
// frame before when it is not, and never back in ticks the line was already read at.
TEST(PinLineRxd, BytesStartAtArrivalOrBackToBackButNeverInThePast) {
  const int64_t bit = 1152, frame = 10 * bit;  // 9600 8N1
  auto line = std::make_unique<RxdLine>();
  RxdInit(*line, kXtal, LineFormat{9600, 8, 'N', 1});
  ASSERT_TRUE(RxdQueue(*line, 0x41, 0));
  ASSERT_TRUE(RxdQueue(*line, 0x42, 5000));          // line busy: back to back
  EXPECT_EQ(RxdIdleFrom(*line), 2 * frame);
  ASSERT_TRUE(RxdQueue(*line, 0x43, 100000));        // line free: at its arrival
  EXPECT_EQ(RxdIdleFrom(*line), 100000 + frame);
  EXPECT_EQ(RxdNextChange(*line, frame - 1), frame);  // second start bit
  EXPECT_EQ(RxdNextChange(*line, 2 * frame), 100000);
  // The chip ran ahead to tick 200000 and saw a high line; a byte that came at 150000
  // starts just after that.
  EXPECT_TRUE(RxdLevel(*line, 200000));
  ASSERT_TRUE(RxdQueue(*line, 0x44, 150000));
  EXPECT_EQ(RxdNextChange(*line, 200000), 200001);
  EXPECT_EQ(RxdIdleFrom(*line), 200001 + frame);
  // Nothing queued: no change ahead, the line high.
  EXPECT_EQ(RxdNextChange(*line, 200001 + frame), kNoTick);
  EXPECT_TRUE(RxdLevel(*line, 300000));
}

// Walks the line's changes after `t` up to `until`, feeding them to `rx`; `t` ends at
// the last change taken.
void Walk(RxdLine& line, TxdReceiver& rx, int64_t& t, int64_t until,
          std::vector<TxdByte>& got) {
  for (int64_t n = RxdNextChange(line, t); n <= until; n = RxdNextChange(line, t)) {
    EXPECT_GT(n, t) << "a next change that is no later";
    if (n <= t) return;
    t = n;
    TxdByte b;
    if (TxdEdge(rx, t, RxdLevel(line, t), b)) got.push_back(b);
  }
}

// The queue holds kRxdQueueBytes; the next byte is refused with nothing changed, and taken
// once the line has moved past a frame, back to back after the others.
TEST(PinLineRxd, AFullQueueRefusesAndTakesAgainOnceAFrameHasGone) {
  const LineFormat f{9600, 8, 'N', 1};
  const int64_t frame = 10 * 1152;
  auto line = std::make_unique<RxdLine>();
  RxdInit(*line, kXtal, f);
  TxdReceiver rx;
  TxdInit(rx, kXtal, f);
  for (uint32_t i = 0; i < kRxdQueueBytes; ++i) ASSERT_TRUE(RxdQueue(*line, uint8_t(i), 0)) << i;
  EXPECT_EQ(RxdRoom(*line), 0u);
  const int64_t idle = RxdIdleFrom(*line);
  EXPECT_EQ(idle, int64_t(kRxdQueueBytes) * frame);
  EXPECT_FALSE(RxdQueue(*line, 0xEE, 0));
  EXPECT_EQ(RxdIdleFrom(*line), idle);
  EXPECT_EQ(RxdRoom(*line), 0u);
  std::vector<TxdByte> got;
  int64_t t = -1;
  // Up to the last tick of the first frame: still no room.
  Walk(*line, rx, t, frame - 1, got);
  RxdLevel(*line, frame - 1);
  EXPECT_EQ(RxdRoom(*line), 0u);
  Walk(*line, rx, t, frame, got);
  EXPECT_EQ(t, frame) << "the second start bit";
  EXPECT_EQ(RxdRoom(*line), 1u);
  EXPECT_TRUE(RxdQueue(*line, 0xEF, frame));
  EXPECT_FALSE(RxdQueue(*line, 0xF0, frame)) << "one byte of room";
  EXPECT_EQ(RxdIdleFrom(*line), idle + frame);
  // All bytes come out in order, the refused one not at all.
  Walk(*line, rx, t, kNoTick - 1, got);
  TxdByte b;
  if (TxdFlush(rx, kNoTick - 1, b)) got.push_back(b);
  ASSERT_EQ(got.size(), size_t(kRxdQueueBytes) + 1);
  for (uint32_t i = 0; i < kRxdQueueBytes; ++i) EXPECT_EQ(got[i].byte, uint8_t(i));
  EXPECT_EQ(got.back().byte, 0xEF);
  EXPECT_EQ(got.back().tick, idle + frame);
}

// --- round trip ----------------------------------------------------------------------

// Bytes sent back to back in a format and read in the same one come back as sent (the
// data bits the format has), each at the tick its stop bits end.
TEST(PinLineRoundTrip, BytesByFormats) {
  const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x55, 0xAA, 0x01, 0x80, 0x3C, 0xC3, 0x7E};
  struct Case {
    LineFormat format;
    int64_t xtal;
  };
  const Case cases[] = {
      {{9600, 8, 'N', 1}, kXtal},    {{9600, 8, 'N', 2}, kXtal},
      {{300, 8, 'N', 1}, kXtal},     {{115200, 8, 'N', 1}, kXtal},
      {{9600, 7, 'E', 1}, kXtal},    {{19200, 7, 'O', 2}, kXtal},
      {{9600, 8, 'M', 1}, kXtal},    {{9600, 8, 'S', 1}, kXtal},
      {{38400, 8, 'E', 2}, kXtal},   {{57600, 6, 'O', 1}, kXtal},
      {{115200, 5, 'N', 1}, 12000000}, {{19200, 8, 'E', 1}, 11000000},
  };
  for (const Case& c : cases) {
    const LineFormat& f = c.format;
    const int cells = 1 + f.dataBits + (f.parity != 'N') + f.stopBits;
    const std::vector<TxdByte> got = Receive(Send(bytes, f, 5000, c.xtal), f, c.xtal);
    ASSERT_EQ(got.size(), bytes.size()) << Name(f);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t sent = uint8_t(bytes[i] & ((1 << f.dataBits) - 1));
      EXPECT_EQ(got[i].byte, sent) << Name(f) << " byte " << i;
      EXPECT_FALSE(got[i].framingError) << Name(f) << " byte " << i;
      EXPECT_FALSE(got[i].parityError) << Name(f) << " byte " << i;
      EXPECT_NEAR(got[i].tick, 5000 + LineBitTick(int64_t(i + 1) * cells, c.xtal, f.baud), 1)
          << Name(f) << " byte " << i;
      if (f.parity == 'M' || f.parity == 'S') {
        EXPECT_EQ(got[i].parityBit, f.parity == 'M') << Name(f) << " byte " << i;
      }
    }
  }
}

// The levels of a frame cell by cell, parity bit included.
TEST(PinLineRoundTrip, FramesCarryTheParityBitAfterTheData) {
  struct Case {
    uint8_t byte;
    LineFormat format;
    const char* cells;  // start first
  };
  const Case cases[] = {
      {0x01, {9600, 8, 'N', 1}, "0100000001"},
      {0x01, {9600, 8, 'E', 1}, "01000000011"},
      {0x03, {9600, 8, 'E', 1}, "01100000001"},
      {0x03, {9600, 8, 'O', 2}, "011000000111"},
      {0x00, {9600, 8, 'M', 1}, "00000000011"},
      {0xFF, {9600, 8, 'S', 1}, "01111111101"},
      {0xFF, {9600, 5, 'E', 1}, "01111111"},  // five ones: odd, so the bit is 1
      {0xE0, {9600, 5, 'O', 1}, "00000011"},  // the upper bits are not sent
  };
  for (const Case& c : cases) {
    const LineFrame fr = FrameOf(c.byte, c.format);
    std::string cells;
    for (int i = 0; i < fr.cells; ++i) cells += ((fr.levels >> i) & 1) ? '1' : '0';
    EXPECT_EQ(cells, c.cells) << Name(c.format) << " " << int(c.byte);
  }
}

// --- what the PC's UART makes of the chip's TXD --------------------------------------

// A frame in one format read in another: the receiver samples what is there, and a 0
// where it expects the stop bit is a framing error, a wrong parity bit a parity error.
// The chip's 9-bit frames (mode 2/3) are mark (TB8 = 1) and space (TB8 = 0) frames.
TEST(PinLineTxd, FramingAndParityErrorsWhereAReceiverSeesThem) {
  struct Case {
    const char* what;
    uint8_t byte;
    LineFormat sent, read;
    const char* got;
  };
  const LineFormat tb8is1{9600, 8, 'M', 1}, tb8is0{9600, 8, 'S', 1};
  const Case cases[] = {
      {"TB8 = 1, PC at mark parity", 0x5A, tb8is1, {9600, 8, 'M', 1}, "5A"},
      {"TB8 = 0, PC at mark parity", 0x5A, tb8is0, {9600, 8, 'M', 1}, "5A/P"},
      {"TB8 = 0, PC at space parity", 0x5A, tb8is0, {9600, 8, 'S', 1}, "5A"},
      {"TB8 = 1, PC at space parity", 0x5A, tb8is1, {9600, 8, 'S', 1}, "5A/P"},
      // 5Ah has four ones: even parity wants a 0, odd a 1
      {"TB8 as even parity", 0x5A, tb8is0, {9600, 8, 'E', 1}, "5A"},
      {"TB8 not even parity", 0x5A, tb8is1, {9600, 8, 'E', 1}, "5A/P"},
      {"TB8 as odd parity", 0x5A, tb8is1, {9600, 8, 'O', 1}, "5A"},
      {"TB8 not odd parity", 0x5A, tb8is0, {9600, 8, 'O', 1}, "5A/P"},
      // a PC without parity takes TB8 for the stop bit
      {"TB8 = 1, PC at 8N1", 0x5A, tb8is1, {9600, 8, 'N', 1}, "5A"},
      {"TB8 = 0, PC at 8N1", 0x5A, tb8is0, {9600, 8, 'N', 1}, "5A/F"},
      // a PC at 7 data bits takes bit 7 for the stop bit
      {"8N1 with bit 7 set, PC at 7N1", 0xC1, {9600, 8, 'N', 1}, {9600, 7, 'N', 1}, "41"},
      {"8N1 with bit 7 clear, PC at 7N1", 0x41, {9600, 8, 'N', 1}, {9600, 7, 'N', 1}, "41/F"},
      // a PC expecting parity takes the stop bit for it and the idle line for its stop bit
      {"8N1 read as 8E1, stop bit fits", 0x01, {9600, 8, 'N', 1}, {9600, 8, 'E', 1}, "01"},
      {"8N1 read as 8E1, stop bit does not", 0x03, {9600, 8, 'N', 1}, {9600, 8, 'E', 1},
       "03/P"},
      // the chip sends one stop bit, the PC expects two: it checks only the first
      {"8N1 back to back read as 8N2", 0x33, {9600, 8, 'N', 1}, {9600, 8, 'N', 2}, "33 33"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes{c.byte};
    if (std::string(c.got).find(' ') != std::string::npos) bytes.push_back(c.byte);
    EXPECT_EQ(Hex(Receive(Send(bytes, c.sent, 0), c.read)), c.got) << c.what;
  }
}

// The chip at 4800 baud (the wrong reload value), the PC at 9600 8N1. Each of the chip's
// bits lasts two of the PC's: the PC reads its start bit and the data's first half as
// one byte, with the chip's bit 3 where it expects the stop bit, and starts again at the
// next falling edge after that.
TEST(PinLineTxd, TheChipAtTheWrongRateGivesGarbageAndFramingErrors) {
  const int64_t chipBit = 2304, pcFrame = 10 * 1152;
  struct Case {
    uint8_t sent;
    const char* got;
    int secondStart;  // the chip's bit whose falling edge starts a second byte, 0: none
  };
  const Case cases[] = {
      {0x00, "00/F", 0},     // low for nine of its bits: one byte, then no falling edge
      {0xFF, "FE", 0},       // only the start bit is low
      {0x0F, "FE 80", 5},    // the low half of the byte starts again
      {0x55, "66/F E6", 6},  // a 0 in the stop place; its bit 6 starts again
  };
  for (const Case& c : cases) {
    const std::vector<TxdByte> got =
        Receive(Send({c.sent}, LineFormat{4800, 8, 'N', 1}, 0), LineFormat{9600, 8, 'N', 1});
    EXPECT_EQ(Hex(got), c.got) << int(c.sent);
    // Each byte read ends ten of the PC's bits after the falling edge it started at.
    ASSERT_EQ(got.size(), c.secondStart ? 2u : 1u) << int(c.sent);
    EXPECT_EQ(got[0].tick, pcFrame) << int(c.sent);
    if (c.secondStart) {
      EXPECT_EQ(got[1].tick, c.secondStart * chipBit + pcFrame) << int(c.sent);
    }
  }
}

// A chip a few per cent off the PC's rate: sampling each bit at its middle reads 4 % either
// way as sent; at 10 % the later samples land in the neighbouring bits (5Ah is 0 1 0 1
// 1 0 1 0 from bit 0): slow, the PC reads bit 3 twice and the chip's bit 7 (a 0) where the
// stop bit belongs; fast, it skips bit 4 and takes the chip's stop bit for its bit 7.
TEST(PinLineTxd, AChipSomePerCentOffTheRate) {
  struct Case {
    int chipBaud;
    uint8_t sent;
    const char* got;
  };
  const Case cases[] = {
      {9216, 0x5A, "5A"}, {9216, 0x00, "00"}, {9216, 0xA5, "A5"},   // -4 %
      {9984, 0x5A, "5A"}, {9984, 0x00, "00"}, {9984, 0xA5, "A5"},   // +4 %
      {8640, 0x5A, "BA/F"}, {8640, 0x00, "00/F"},                   // -10 %
      {10560, 0x5A, "AA"}, {10560, 0x00, "80"},                     // +10 %
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Receive(Send({c.sent}, LineFormat{c.chipBaud, 8, 'N', 1}, 0),
                          LineFormat{9600, 8, 'N', 1})),
              c.got)
        << c.chipBaud << " " << int(c.sent);
  }
}

// A byte is complete when its stop bits have passed, even when no edge follows (55h's
// last edge is the rise into its stop bits), and not a tick before.
TEST(PinLineTxd, AByteIsCompleteWhenItsStopBitsHavePassedWithoutALaterEdge) {
  const LineFormat f{9600, 8, 'N', 2};
  TxdReceiver rx;
  TxdInit(rx, kXtal, f);
  EXPECT_EQ(TxdDueTick(rx), kNoTick);
  TxdByte b;
  EXPECT_FALSE(TxdFlush(rx, 1'000'000, b));
  const std::vector<Edge> edges = Send({0x55}, f, 100);
  for (const Edge& e : edges) ASSERT_FALSE(TxdEdge(rx, e.tick, e.level, b));
  const int64_t end = 100 + 11 * 1152;
  EXPECT_EQ(TxdDueTick(rx), end);
  EXPECT_FALSE(TxdFlush(rx, end - 1, b));
  ASSERT_TRUE(TxdFlush(rx, end, b));
  EXPECT_EQ(b.byte, 0x55);
  EXPECT_EQ(b.tick, end);
  EXPECT_FALSE(b.framingError);
  EXPECT_FALSE(TxdFlush(rx, end + 100000, b)) << "told once";
  EXPECT_EQ(TxdDueTick(rx), kNoTick);

  // A line pulled low and left there (a break): one 00h with a framing error, then
  // nothing until it has gone high and low again.
  TxdInit(rx, kXtal, LineFormat{9600, 8, 'N', 1});
  EXPECT_FALSE(TxdEdge(rx, 0, false, b));
  ASSERT_TRUE(TxdFlush(rx, 10 * 1152, b));
  EXPECT_EQ(b.byte, 0x00);
  EXPECT_TRUE(b.framingError);
  EXPECT_EQ(TxdDueTick(rx), kNoTick);
  EXPECT_FALSE(TxdFlush(rx, 1'000'000, b));
  EXPECT_FALSE(TxdEdge(rx, 1'000'000, true, b));
  EXPECT_FALSE(TxdEdge(rx, 1'001'000, false, b));
  EXPECT_EQ(TxdDueTick(rx), 1'001'000 + 10 * 1152);
}

// A low pulse shorter than half a bit is no start bit: the receiver waits again, and a
// real start right after it is read.
TEST(PinLineTxd, AGlitchShorterThanHalfABitIsNoStartBit) {
  const LineFormat f{9600, 8, 'N', 1};
  TxdReceiver rx;
  TxdInit(rx, kXtal, f);
  TxdByte b;
  EXPECT_FALSE(TxdEdge(rx, 1000, false, b));
  EXPECT_FALSE(TxdEdge(rx, 1000 + 575, true, b));  // the middle is at 576
  EXPECT_FALSE(TxdFlush(rx, 1'000'000, b));
  EXPECT_EQ(TxdDueTick(rx), kNoTick);
  // Two ticks longer it covers the middle: a start bit, and the line high after it
  // reads as FFh.
  TxdInit(rx, kXtal, f);
  EXPECT_FALSE(TxdEdge(rx, 1000, false, b));
  EXPECT_FALSE(TxdEdge(rx, 1000 + 577, true, b));
  ASSERT_TRUE(TxdFlush(rx, 1000 + 10 * 1152, b));
  EXPECT_EQ(b.byte, 0xFF);
  EXPECT_FALSE(b.framingError);
  // A glitch, then a real frame: read as sent.
  TxdInit(rx, kXtal, f);
  std::vector<Edge> edges = {{0, false}, {100, true}};
  for (const Edge& e : Send({0x3C}, f, 200000)) edges.push_back(e);
  EXPECT_EQ(Hex(Decode(rx, edges, kNoTick - 1)), "3C");
}

// --- on the chip's pins ----------------------------------------------------------------

// The chip core at 9600 baud from timer 1 (TH1 = FDh at 11.0592 MHz), in mode 3: the
// PC's mark or space parity bit arrives at RB8, and TB8 leaves as the PC's parity bit.
void Timer1At9600(chip::Chip& c) {
  chip::WriteDirect(c, chip::kTMOD, 0x20);
  chip::WriteDirect(c, chip::kTH1, 0xFD);
  chip::WriteDirect(c, chip::kTL1, 0xFD);
  chip::WriteDirect(c, chip::kTCON, chip::kTR1);
}

constexpr int64_t CycleOf(int64_t tick) { return (tick + 11) / 12; }  // the first cycle at or after it

TEST(PinLineOnTheCore, ThePcsMarkOrSpaceParityBitArrivesAtRb8) {
  for (char parity : {'M', 'S'}) {
    auto c = std::make_unique<chip::Chip>();
    chip::PowerOn(*c);  // code memory all NOPs
    Timer1At9600(*c);
    chip::WriteDirect(*c, chip::kSCON, chip::kSM0 | chip::kSM1 | chip::kREN);  // mode 3
    auto line = std::make_unique<RxdLine>();
    RxdInit(*line, kXtal, LineFormat{9600, 8, parity, 1});
    chip::Run(*c, 1000);
    ASSERT_TRUE(RxdQueue(*line, 0xC5, int64_t(c->cycles) * 12));
    // The pin follows the line: each change from the first machine cycle at or after it.
    for (int64_t t = int64_t(c->cycles) * 12;;) {
      chip::SetPin(*c, 3, chip::kRXD, RxdLevel(*line, t));
      const int64_t was = t;
      t = RxdNextChange(*line, t);
      if (t == kNoTick) break;
      ASSERT_GT(t, was);
      chip::Run(*c, uint64_t(CycleOf(t)));
    }
    chip::Run(*c, uint64_t(CycleOf(RxdIdleFrom(*line))) + 200);
    const uint8_t scon = chip::ReadDirect(*c, chip::kSCON);
    EXPECT_TRUE(scon & chip::kRI) << parity;
    EXPECT_EQ(bool(scon & chip::kRB8), parity == 'M') << parity;
    EXPECT_EQ(chip::ReadDirect(*c, chip::kSBUF), 0xC5) << parity;
  }
}

TEST(PinLineOnTheCore, Tb8ReachesThePcAsTheParityBit) {
  struct Case {
    bool tb8;
    char pcParity;
    bool parityError;
  };
  const Case cases[] = {{true, 'M', false}, {false, 'M', true}, {false, 'S', false},
                        {true, 'S', true}};
  for (const Case& k : cases) {
    auto c = std::make_unique<chip::Chip>();
    chip::PowerOn(*c);
    Timer1At9600(*c);
    chip::WriteDirect(*c, chip::kSCON,
                      uint8_t(chip::kSM0 | chip::kSM1 | (k.tb8 ? chip::kTB8 : 0)));
    chip::Run(*c, 500);
    chip::WriteDirect(*c, chip::kSBUF, 0x3A);
    TxdReceiver rx;
    TxdInit(rx, kXtal, LineFormat{9600, 8, k.pcParity, 1});
    std::vector<TxdByte> got;
    TxdByte b;
    bool last = true;
    while (c->cycles < 500 + 2000) {
      chip::Run(*c, 500 + 2000);
      chip::PinEvent e;
      while (chip::TakePinEvent(*c, e)) {
        const bool level = e.pins & chip::kTXD;
        if (e.port != 3 || level == last) continue;
        last = level;
        if (TxdEdge(rx, int64_t(e.cycle) * 12, level, b)) got.push_back(b);
      }
    }
    if (TxdFlush(rx, int64_t(c->cycles) * 12, b)) got.push_back(b);
    const std::string what = std::string("TB8 ") + (k.tb8 ? "1" : "0") + ", PC " + k.pcParity;
    ASSERT_EQ(got.size(), 1u) << what;
    EXPECT_EQ(got[0].byte, 0x3A) << what;
    EXPECT_FALSE(got[0].framingError) << what;
    EXPECT_EQ(got[0].parityError, k.parityError) << what;
    EXPECT_EQ(got[0].parityBit, k.tb8) << what;
  }
}

}  // namespace
