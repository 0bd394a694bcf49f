// The board's serial line at its pins: bytes the PC sends become RXD levels at the
// chip's clock ticks, and the TXD levels the chip drives become the bytes the PC's UART
// reads, at the PC's baud rate and format (parity and stop bits included).
//
// Pure: no OS, no clock. Times are clock ticks of the chip (oscillator periods, 12 per
// machine cycle) since power-on, passed in and returned; the crystal (Hz) says how many
// there are in a second. A line's bit boundaries lie at round(n * xtalHz / baud) ticks
// from the start of a train of back-to-back frames, so a rate that does not divide the
// crystal never drifts however long the train.
//
// Frames: a start bit (low), the data bits LSB first, the parity bit if any, then one or
// two stop bits (high); the line idles high. Mark parity sends a 1 and space parity a 0
// in the parity place, which is where the chip's ninth bit (TB8 out, RB8 in) travels.
#pragma once
#include <cstdint>

#include "boardsim/netboard.h"  // LineFormat, kBoardLineFormat, kChipXtalHz

namespace tools {

constexpr int64_t kNoTick = INT64_MAX;  // "no such tick": nothing ahead

// Tick of bit boundary n of a train starting at tick 0: round(n * xtalHz / baud), halves
// up. n >= 0; exact as long as 2 * n * xtalHz fits in 63 bits (at 11.0592 MHz some
// 4 * 10^11 bits, weeks of a busy line).
int64_t LineBitTick(int64_t n, int64_t xtalHz, int baud);

// One frame as levels: bit i of `levels` is the level of bit cell i (cell 0 the start
// bit). A format out of range is read as the nearest one that exists (data bits 5..8,
// stop bits 1 or 2, an unknown parity letter as none, a baud rate below 1 as 1).
struct LineFrame {
  uint16_t levels = 0;
  uint8_t cells = 0;  // 7 (5N1) .. 12 (8E2)
};
LineFrame FrameOf(uint8_t byte, const LineFormat& f);

// --- The PC sends: bytes to RXD levels ---------------------------------------------

// Bytes on their way to the chip at most: the line's own and what the PC has handed it
// and not yet sent (about 2.5 s of a full line at 9600 baud). Past it RxdQueue refuses
// the byte and the caller keeps it; room frees as the line is asked about later ticks.
constexpr uint32_t kRxdQueueBytes = 256;

struct RxdFrame {
  int64_t origin = 0;    // tick of the first bit boundary of its train
  int64_t firstBit = 0;  // its start bit's place in the train
  int32_t baud = 0;
  LineFrame frame;
  uint8_t byte = 0;
};

struct RxdLine {
  int64_t xtalHz = kChipXtalHz;
  LineFormat format = kBoardLineFormat;  // the PC's; a byte takes it as it is when queued
  RxdFrame queue[kRxdQueueBytes];        // a ring, oldest at `head`
  uint32_t head = 0, count = 0;
  int64_t idleFrom = 0;   // the last queued frame's stop bits end here
  int64_t askedTo = -1;   // the latest tick a level was given out for
  // the train the last queued frame belongs to (a byte that follows it at once joins it)
  int64_t trainOrigin = 0, trainBits = 0;
  int32_t trainBaud = 0;
};

void RxdInit(RxdLine& line, int64_t xtalHz, const LineFormat& format);
// The PC sent `byte` at `arrivedTick`. It goes on the line then, or right after the
// frame before it when the line is still busy (back to back, in the same train), and
// never at or before a tick whose level was already given out (a byte that came while
// the chip ran ahead starts after the chip's view of the line). False when the queue is
// full: nothing changes and the caller offers the byte again later.
bool RxdQueue(RxdLine& line, uint8_t byte, int64_t arrivedTick);
// Bytes RxdQueue would take now.
uint32_t RxdRoom(const RxdLine& line);
// The RXD level at `tick` (true: high). Ticks asked about must not go back: frames
// whose stop bits ended by then leave the queue.
bool RxdLevel(RxdLine& line, int64_t tick);
// The first tick after `tick` at which the RXD level differs from its level at `tick`;
// kNoTick when nothing more is queued. The caller runs the chip up to it and sets the pin.
int64_t RxdNextChange(RxdLine& line, int64_t tick);
// The line is idle (high, nothing left to send) from this tick on.
inline int64_t RxdIdleFrom(const RxdLine& line) { return line.idleFrom; }

// --- The chip sends: TXD levels to bytes ---------------------------------------------

// A byte as the PC's UART reads it.
struct TxdByte {
  uint8_t byte = 0;           // the data bits (the upper ones 0 below 8 data bits)
  bool framingError = false;  // the (first) stop bit was sampled low
  bool parityError = false;   // the parity bit did not fit the format (never with 'N')
  bool parityBit = false;     // the parity bit as sampled (mark/space: the chip's TB8)
  int64_t tick = 0;           // its stop bits end, in the PC's format: it leaves the board
};

// Reads TXD as a PC's UART does: a falling edge while idle starts a frame; the middle of
// the start bit must still be low (else it was a glitch and the receiver waits again);
// each bit is sampled at its middle, timed from that edge at the PC's baud rate; the
// parity bit is checked, then the first stop bit. After it the receiver waits for the
// next falling edge (a line left low, such as a break, gives one byte with a framing
// error and then nothing until it has gone high and low again).
struct TxdReceiver {
  int64_t xtalHz = kChipXtalHz;
  LineFormat format = kBoardLineFormat;  // the PC's; taken at each start bit
  bool level = true;       // TXD as last told
  bool busy = false;       // a frame is being sampled
  int64_t startTick = 0;   // its start edge
  int32_t baud = 0;        // its format
  uint8_t dataBits = 8;
  char parity = 'N';
  uint8_t cells = 0;       // its bit cells, stop bits included
  uint8_t next = 0;        // the next cell to sample (0: the start bit)
  int64_t sampleTick = 0;  // when
  uint16_t sampled = 0;    // levels sampled so far, cell i at bit i
};

void TxdInit(TxdReceiver& rx, int64_t xtalHz, const LineFormat& format);
// TXD went to `level` at `tick` (ticks in order; a "change" to the level it already had
// is taken as none). True when the samples before this tick completed a byte (at most
// one can be): `out` holds it, with the tick its stop bits end, which may lie a little
// after this edge when the chip sends fewer stop bits than the PC expects.
bool TxdEdge(TxdReceiver& rx, int64_t tick, bool level, TxdByte& out);
// "Anything complete by `tick`?": the caller has told every edge up to `tick`. True when
// the frame being read ends by then (its stop bits have passed without a later edge).
bool TxdFlush(TxdReceiver& rx, int64_t tick, TxdByte& out);
// The tick the frame being read ends (when to ask TxdFlush); kNoTick when idle.
int64_t TxdDueTick(const TxdReceiver& rx);

}  // namespace tools
