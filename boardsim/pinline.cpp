#include "boardsim/pinline.h"

namespace tools {

namespace {

// A format as a line can carry it (see FrameOf).
struct Shape {
  int baud;
  int dataBits;
  char parity;  // N O E M S
  int stopBits;
};

Shape ShapeOf(const LineFormat& f) {
  Shape s{f.baud < 1 ? 1 : f.baud, f.dataBits, f.parity, f.stopBits >= 2 ? 2 : 1};
  if (s.dataBits < 5) s.dataBits = 5;
  if (s.dataBits > 8) s.dataBits = 8;
  switch (s.parity) {
    case 'O': case 'E': case 'M': case 'S': break;
    default: s.parity = 'N';
  }
  return s;
}

// The parity bit the format puts after `byte`'s low `dataBits` bits.
bool ParityBit(uint8_t byte, int dataBits, char parity) {
  const bool odd = __builtin_parity(unsigned(byte) & ((1u << dataBits) - 1)) != 0;
  switch (parity) {
    case 'E': return odd;    // makes the ones even
    case 'O': return !odd;
    case 'M': return true;
    default: return false;   // 'S'
  }
}

// round(m * xtalHz / (2 * baud)): half bit m of a train.
int64_t HalfBitTick(int64_t m, int64_t xtalHz, int baud) {
  return (m * xtalHz + baud) / (2 * int64_t(baud));
}

int64_t EdgeOf(const RxdLine& line, const RxdFrame& f, int cell) {
  return f.origin + LineBitTick(f.firstBit + cell, line.xtalHz, f.baud);
}

// The cell of `f` that holds `tick` (its start <= tick < its end).
int CellAt(const RxdLine& line, const RxdFrame& f, int64_t tick) {
  int64_t k = (tick - f.origin) * f.baud / line.xtalHz - f.firstBit;
  if (k < 0) k = 0;
  if (k >= f.frame.cells) k = f.frame.cells - 1;
  // The estimate is never high (a whole tick at or past n * xtal / baud is at or past
  // its rounding too), and one cell low when a boundary was rounded down below it.
  while (k + 1 < f.frame.cells && EdgeOf(line, f, int(k + 1)) <= tick) ++k;
  return int(k);
}

// Drops the frames that have ended by `tick`; notes that the line was seen at `tick`.
void Retire(RxdLine& line, int64_t tick) {
  if (tick > line.askedTo) line.askedTo = tick;
  while (line.count > 0) {
    const RxdFrame& f = line.queue[line.head];
    if (EdgeOf(line, f, f.frame.cells) > tick) break;
    line.head = (line.head + 1) % kRxdQueueBytes;
    --line.count;
  }
}

}  // namespace

int64_t LineBitTick(int64_t n, int64_t xtalHz, int baud) {
  return HalfBitTick(2 * n, xtalHz, baud);
}

LineFrame FrameOf(uint8_t byte, const LineFormat& format) {
  const Shape s = ShapeOf(format);
  const unsigned data = unsigned(byte) & ((1u << s.dataBits) - 1);
  unsigned levels = data << 1;  // cell 0: the start bit, low
  int cells = 1 + s.dataBits;
  if (s.parity != 'N') {
    levels |= unsigned(ParityBit(byte, s.dataBits, s.parity)) << cells;
    ++cells;
  }
  for (int i = 0; i < s.stopBits; ++i) levels |= 1u << cells++;
  return LineFrame{uint16_t(levels), uint8_t(cells)};
}

// --- RXD ---------------------------------------------------------------------------

void RxdInit(RxdLine& line, int64_t xtalHz, const LineFormat& format) {
  line.xtalHz = xtalHz < 1 ? 1 : xtalHz;
  line.format = format;
  line.head = line.count = 0;
  line.idleFrom = 0;
  line.askedTo = -1;
  line.trainOrigin = line.trainBits = 0;
  line.trainBaud = 0;
}

bool RxdQueue(RxdLine& line, uint8_t byte, int64_t arrivedTick) {
  if (line.count >= kRxdQueueBytes) return false;
  RxdFrame& f = line.queue[(line.head + line.count) % kRxdQueueBytes];
  f.baud = ShapeOf(line.format).baud;
  f.frame = FrameOf(byte, line.format);
  f.byte = byte;
  int64_t start = arrivedTick > line.askedTo ? arrivedTick : line.askedTo + 1;
  if (start <= line.idleFrom && f.baud == line.trainBaud) {
    // Back to back: the train goes on, timed from its first bit.
    f.origin = line.trainOrigin;
    f.firstBit = line.trainBits;
  } else {
    f.origin = start > line.idleFrom ? start : line.idleFrom;
    f.firstBit = 0;
  }
  ++line.count;
  line.trainOrigin = f.origin;
  line.trainBits = f.firstBit + f.frame.cells;
  line.trainBaud = f.baud;
  line.idleFrom = EdgeOf(line, f, f.frame.cells);
  return true;
}

uint32_t RxdRoom(const RxdLine& line) { return kRxdQueueBytes - line.count; }

bool RxdLevel(RxdLine& line, int64_t tick) {
  Retire(line, tick);
  if (line.count == 0) return true;
  const RxdFrame& f = line.queue[line.head];
  if (tick < EdgeOf(line, f, 0)) return true;
  return (f.frame.levels >> CellAt(line, f, tick)) & 1;
}

int64_t RxdNextChange(RxdLine& line, int64_t tick) {
  Retire(line, tick);
  if (line.count == 0) return kNoTick;
  const RxdFrame& f = line.queue[line.head];
  if (tick < EdgeOf(line, f, 0)) return EdgeOf(line, f, 0);
  const int k = CellAt(line, f, tick);
  const unsigned level = (f.frame.levels >> k) & 1;
  for (int j = k + 1; j < f.frame.cells; ++j)
    if (((f.frame.levels >> j) & 1) != level) return EdgeOf(line, f, j);
  // The rest of this frame is stop bits: the next change is the next start bit.
  if (line.count < 2) return kNoTick;
  return EdgeOf(line, line.queue[(line.head + 1) % kRxdQueueBytes], 0);
}

// --- TXD ---------------------------------------------------------------------------

namespace {

int StopCell(const TxdReceiver& rx) { return 1 + rx.dataBits + (rx.parity != 'N' ? 1 : 0); }

int64_t SampleTick(const TxdReceiver& rx, int cell) {
  return rx.startTick + HalfBitTick(2 * cell + 1, rx.xtalHz, rx.baud);
}

// Takes the samples that fall before `tick` at the level TXD has had since the last
// edge. True when they completed a byte.
bool Sample(TxdReceiver& rx, int64_t tick, TxdByte& out) {
  while (rx.busy && rx.sampleTick < tick) {
    if (rx.next == 0 && rx.level) {  // the start bit did not last: a glitch
      rx.busy = false;
      return false;
    }
    rx.sampled = uint16_t(rx.sampled | (unsigned(rx.level) << rx.next));
    if (rx.next == StopCell(rx)) {
      out.tick = TxdDueTick(rx);
      rx.busy = false;
      out.byte = uint8_t(rx.sampled >> 1);
      const unsigned mask = (1u << rx.dataBits) - 1;
      out.byte = uint8_t(out.byte & mask);
      out.framingError = !rx.level;
      if (rx.parity != 'N') {
        out.parityBit = (rx.sampled >> (1 + rx.dataBits)) & 1;
        out.parityError = out.parityBit != ParityBit(out.byte, rx.dataBits, rx.parity);
      } else {
        out.parityBit = false;
        out.parityError = false;
      }
      return true;
    }
    ++rx.next;
    rx.sampleTick = SampleTick(rx, rx.next);
  }
  return false;
}

}  // namespace

void TxdInit(TxdReceiver& rx, int64_t xtalHz, const LineFormat& format) {
  rx = TxdReceiver{};
  rx.xtalHz = xtalHz < 1 ? 1 : xtalHz;
  rx.format = format;
}

bool TxdEdge(TxdReceiver& rx, int64_t tick, bool level, TxdByte& out) {
  const bool got = Sample(rx, tick, out);
  if (level == rx.level) return got;
  rx.level = level;
  if (!rx.busy && !level) {
    const Shape s = ShapeOf(rx.format);
    rx.busy = true;
    rx.startTick = tick;
    rx.baud = s.baud;
    rx.dataBits = uint8_t(s.dataBits);
    rx.parity = s.parity;
    rx.cells = uint8_t(StopCell(rx) + s.stopBits);
    rx.next = 0;
    rx.sampled = 0;
    rx.sampleTick = SampleTick(rx, 0);
  }
  return got;
}

bool TxdFlush(TxdReceiver& rx, int64_t tick, TxdByte& out) {
  if (!rx.busy || TxdDueTick(rx) > tick) return false;
  return Sample(rx, tick, out);
}

int64_t TxdDueTick(const TxdReceiver& rx) {
  if (!rx.busy) return kNoTick;
  return rx.startTick + LineBitTick(rx.cells, rx.xtalHz, rx.baud);
}

}  // namespace tools
