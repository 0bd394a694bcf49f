#include "boardsim/chiprun.h"

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

constexpr int kTicksPerCycle = 12;

int64_t TickUs(const ChipRun& r, int64_t tick) {
  return r.originUs + int64_t(static_cast<__int128>(tick) * 1000000 / r.xtalHz);
}

int64_t UsTick(const ChipRun& r, int64_t us) {
  if (us <= r.originUs) return 0;
  return int64_t(static_cast<__int128>(us - r.originUs) * r.xtalHz / 1000000);
}

uint64_t Cycles(const ChipRun& r) { return r.chip ? r.chip->cycles : 0; }

void Note(ChipRun& r, const std::string& text) {
  if (r.notes.size() < 64) r.notes.push_back(text);
}

// A byte the PC's UART completed: released at the end of its stop bits. One made again
// by a stretch run a second time was released already when its number is below the
// count released.
void AddByte(ChipRun& r, const TxdByte& b) {
  const uint64_t seq = r.byteSeq++;
  if (seq < r.bytesReleased) return;
  ChipByte out;
  out.dueUs = TickUs(r, b.tick);
  out.byte = b.byte;
  out.framingError = b.framingError;
  out.parityError = b.parityError;
  out.seq = seq;
  r.bytes.push_back(out);
}

void AddPorts(ChipRun& r, uint64_t cycle) {
  const uint64_t seq = r.portsSeq++;
  if (seq < r.portsReleased) return;
  ChipPorts p;
  p.dueUs = TickUs(r, int64_t(cycle) * kTicksPerCycle);
  std::copy(r.lastPorts, r.lastPorts + 4, p.ports);
  p.seq = seq;
  r.portChanges.push_back(p);
}

// The pin events of the core since the last look: TXD to the PC's receiver, latch
// changes to the port changes.
void TakeEvents(ChipRun& r) {
  chip::PinEvent e;
  while (chip::TakePinEvent(*r.chip, e)) {
    const int64_t tick = int64_t(e.cycle) * kTicksPerCycle;
    if (e.port == 3) {
      TxdByte b;
      if (TxdEdge(r.txd, tick, e.pins & chip::kTXD, b)) AddByte(r, b);
    }
    if (r.lastPorts[e.port] != e.latch) {
      r.lastPorts[e.port] = e.latch;
      AddPorts(r, e.cycle);
    }
  }
}

// The reference board's map: MAP (P3.4) low puts the RAM at code 0000h-7FFFh, high
// (after every reset) the EPROM. The RAM is data memory throughout and code from 8000h.
void AddStart(ChipRun& r);
void ApplyMap(ChipRun& r) {
  if (!r.board) return;
  chip::Chip& c = *r.chip;
  const bool ram = !(c.out[3] & firmware::kMapPin);
  if (ram == r.ramAtZero) return;
  r.ramAtZero = ram;
  if (ram) {
    std::copy(c.xram, c.xram + firmware::kRomBytes, c.code);
    c.sharedFrom = 0;
  } else {
    std::fill(c.code, c.code + firmware::kRomBytes, uint8_t(0xFF));  // the EPROM's gaps
    std::copy(r.rom.begin(), r.rom.end(), c.code);
    c.sharedFrom = firmware::kRomBytes;
  }
  c.sharedTo = 0x10000;
  if (ram) {
    AddStart(r);
    if (!r.runPrograms) {
      // Without --run the board takes the image and boots its firmware again.
      chip::SetReset(c, true);
      chip::SetReset(c, false);
      ApplyMap(r);
    }
  }
}

void AddStart(ChipRun& r) {
  const uint64_t seq = r.startSeq++;
  if (seq < r.startsReleased) return;
  const chip::Chip& c = *r.chip;
  ChipStart s;
  s.seq = seq;
  s.dueUs = TickUs(r, int64_t(c.cycles) * kTicksPerCycle);
  s.kind = c.iram[firmware::kKind];
  s.loadAddress = uint16_t(c.iram[firmware::kLoadHigh] << 8 | c.iram[firmware::kLoadLow]);
  s.received = uint32_t(c.iram[firmware::kCountHigh] << 8 | c.iram[firmware::kCountLow]);
  s.startAddress = uint16_t(c.iram[firmware::kStartHigh] << 8 | c.iram[firmware::kStartLow]);
  s.pokes = c.iram[firmware::kPokes];
  const uint32_t from = s.loadAddress & (firmware::kQuarterBytes - 1);
  const uint32_t room = from < firmware::kMaxImageBytes ? firmware::kMaxImageBytes - from : 0;
  const uint32_t n = std::min(s.received, room);
  s.image.assign(c.xram + from, c.xram + from + n);
  r.imageBytes = n;
  ++r.runs;
  r.starts.push_back(std::move(s));
}

// Steps the core up to `until`: the board's map follows MAP after each instruction.
void StepTo(ChipRun& r, uint64_t until) {
  chip::Chip& c = *r.chip;
  if (!r.board) {
    chip::Run(c, until);
    return;
  }
  while (c.cycles < until && c.eventHead - c.eventTail < chip::kPinEvents / 2) {
    chip::Step(c);
    if (bool(c.out[3] & firmware::kMapPin) == r.ramAtZero) ApplyMap(r);
  }
}

// Moves bytes waiting for the line onto it as far as it has room.
void FeedLine(ChipRun& r) {
  while (!r.pending.empty() && RxdRoom(r.rxd) > 0) {
    if (!RxdQueue(r.rxd, r.pending.front().first, r.pending.front().second)) break;
    r.pending.pop_front();
  }
}

// Runs the core up to `target` cycles, setting RXD at each change of its level.
void RunTo(ChipRun& r, uint64_t target) {
  chip::Chip& c = *r.chip;
  while (c.cycles < target) {
    FeedLine(r);
    const int64_t tick = int64_t(c.cycles) * kTicksPerCycle;
    // the level now (a byte may have just begun), then run up to its next change
    const bool level = RxdLevel(r.rxd, tick);
    if (bool(c.drive[3] & chip::kRXD) != level) chip::SetPin(c, 3, chip::kRXD, level);
    const int64_t change = RxdNextChange(r.rxd, tick);
    uint64_t until = target;
    if (change != kNoTick) {
      const uint64_t at = uint64_t((change + kTicksPerCycle - 1) / kTicksPerCycle);
      until = std::min(until, std::max(at, c.cycles + 1));
    }
    StepTo(r, until);
    TakeEvents(r);
  }
  TxdByte b;
  if (TxdFlush(r.txd, int64_t(c.cycles) * kTicksPerCycle, b)) AddByte(r, b);
}

void Save(ChipRun& r) {
  ChipRunSaved& s = r.saved;
  if (!s.chip) s.chip = std::make_unique<chip::Chip>();
  *s.chip = *r.chip;
  s.rxd = r.rxd;
  s.txd = r.txd;
  s.pending = r.pending;
  s.byteSeq = r.byteSeq;
  s.portsSeq = r.portsSeq;
  std::copy(r.lastPorts, r.lastPorts + 4, s.lastPorts);
  s.startSeq = r.startSeq;
  s.ramAtZero = r.ramAtZero;
  s.valid = true;
}

// Back to the saved state: what was made after it and not yet released goes, and is
// made again by the next run.
void Restore(ChipRun& r) {
  ChipRunSaved& s = r.saved;
  *r.chip = *s.chip;
  r.rxd = s.rxd;
  r.txd = s.txd;
  r.pending = s.pending;
  r.byteSeq = s.byteSeq;
  r.portsSeq = s.portsSeq;
  std::copy(s.lastPorts, s.lastPorts + 4, r.lastPorts);
  r.startSeq = s.startSeq;
  r.ramAtZero = s.ramAtZero;
  while (!r.starts.empty() && r.starts.back().seq >= s.startSeq) r.starts.pop_back();
  while (!r.bytes.empty() && r.bytes.back().seq >= s.byteSeq) r.bytes.pop_back();
  while (!r.portChanges.empty() && r.portChanges.back().seq >= s.portsSeq) r.portChanges.pop_back();
  ++r.reruns;
}

// The chip fell behind real time by more than kMaxLagUs: the lag is written off.
void WriteOffLag(ChipRun& r, int64_t nowUs) {
  const int64_t chipUs = ChipRunCycleUs(r, Cycles(r));
  const int64_t lag = nowUs - chipUs;
  if (lag <= kMaxLagUs) return;
  r.originUs += lag;
  r.lostUs += lag;
  for (ChipByte& b : r.bytes) b.dueUs += lag;
  for (ChipPorts& p : r.portChanges) p.dueUs += lag;
  for (ChipStart& s : r.starts) s.dueUs += lag;
}

// The chip's time as far as real time has got with it: the run ahead counts only up to
// now, a chip behind counts where it is.
int64_t ChipTimeUs(const ChipRun& r, int64_t nowUs) {
  return std::min(ChipRunCycleUs(r, Cycles(r)), nowUs);
}

void UpdateSpeed(ChipRun& r, int64_t nowUs) {
  if (nowUs - r.windowStartUs < 1000000) return;
  // Lag written off moved the origin, which moved the chip's time on without work.
  const double chipUs = double(ChipTimeUs(r, nowUs) - r.windowStartChipUs -
                               (r.lostUs - r.windowStartLostUs));
  const double realUs = double(nowUs - r.windowStartUs);
  r.speed = std::min(1.0, chipUs / realUs);
  r.haveSpeed = true;
  const bool slow = r.speed < 0.98;
  if (slow != r.tooSlow) {
    r.tooSlow = slow;
    char buf[96];
    if (slow)
      snprintf(buf, sizeof buf, "host too slow: the chip runs at %.0f %% of its speed", r.speed * 100);
    else
      snprintf(buf, sizeof buf, "back to the chip's speed");
    Note(r, buf);
  }
  r.windowStartUs = nowUs;
  r.windowStartChipUs = ChipTimeUs(r, nowUs);
  r.windowStartLostUs = r.lostUs;
}

}  // namespace

int64_t ChipRunCycleUs(const ChipRun& r, uint64_t cycles) {
  return TickUs(r, int64_t(cycles) * kTicksPerCycle);
}

uint64_t ChipRunUsCycle(const ChipRun& r, int64_t us) {
  return uint64_t(UsTick(r, us) / kTicksPerCycle);
}

void ChipRunInit(ChipRun& r, int64_t xtalHz) {
  ChipRunStop(r);
  r.xtalHz = xtalHz;
  r.pcFormat = kBoardLineFormat;
  r.runs = 0;
}

void ChipRunSetFormat(ChipRun& r, const LineFormat& f) {
  r.pcFormat = f;
  r.rxd.format = f;
  r.txd.format = f;
}

// The chip powered on with its code memory as set, running from nowUs.
void PowerUp(ChipRun& r, size_t imageBytes, int64_t nowUs, bool dtr = false);

bool ChipRunStart(ChipRun& r, const std::vector<uint8_t>& image, int64_t nowUs,
                  std::string& error) {
  if (image.size() > sizeof(chip::Chip::code)) {
    error = "the image has " + std::to_string(image.size()) +
            " bytes; the 8052's code memory holds 65536";
    return false;
  }
  ChipRunStop(r);
  r.board = false;
  if (!r.chip) r.chip = std::make_unique<chip::Chip>();
  chip::Chip& c = *r.chip;
  std::fill(std::begin(c.code), std::end(c.code), uint8_t(0xFF));  // an empty EPROM
  std::copy(image.begin(), image.end(), c.code);
  std::fill(std::begin(c.xram), std::end(c.xram), uint8_t(0));
  c.sharedFrom = c.sharedTo = 0;
  c.xramSize = r.xramBytes;
  PowerUp(r, image.size(), nowUs);
  return true;
}

bool ChipRunBoot(ChipRun& r, const std::vector<uint8_t>& rom, bool dtr, bool runPrograms,
                 int64_t nowUs, std::string& error) {
  if (rom.size() > firmware::kRomBytes) {
    error = "the firmware has " + std::to_string(rom.size()) +
            " bytes; the board's EPROM window holds 32768";
    return false;
  }
  ChipRunStop(r);
  if (!r.chip) r.chip = std::make_unique<chip::Chip>();
  chip::Chip& c = *r.chip;
  r.board = true;
  r.runPrograms = runPrograms;
  r.rom = rom;
  std::fill(std::begin(c.code), std::end(c.code), uint8_t(0));
  std::fill(std::begin(c.xram), std::end(c.xram), uint8_t(0));
  c.xramSize = 0x10000;  // the reference board's 64 KB of RAM
  r.ramAtZero = true;  // so that ApplyMap puts the EPROM in
  r.starts.clear();
  r.startSeq = r.startsReleased = 0;
  PowerUp(r, 0, nowUs, dtr);
  r.runs = 0;
  return true;
}

void PowerUp(ChipRun& r, size_t imageBytes, int64_t nowUs, bool dtr) {
  chip::Chip& c = *r.chip;
  chip::SetDrive(c, 0, 0xFF);
  chip::SetDrive(c, 1, 0xFF);
  chip::SetDrive(c, 2, 0xFF);
  chip::SetDrive(c, 3, 0xFF);
  if (r.board) chip::SetPin(c, 3, firmware::kDtrPin, !dtr);
  c.rst = false;
  chip::PowerOn(c);
  ApplyMap(r);
  RxdInit(r.rxd, r.xtalHz, r.pcFormat);
  TxdInit(r.txd, r.xtalHz, r.pcFormat);
  r.pending.clear();
  std::fill(r.lastPorts, r.lastPorts + 4, uint8_t(0xFF));
  std::fill(r.shown, r.shown + 4, uint8_t(0xFF));
  r.bytes.clear();
  r.portChanges.clear();
  r.byteSeq = r.bytesReleased = r.portsSeq = r.portsReleased = 0;
  r.originUs = nowUs;
  r.windowStartUs = nowUs;
  r.windowStartChipUs = nowUs;
  r.windowStartLostUs = r.lostUs;
  r.haveSpeed = false;
  r.tooSlow = false;
  r.saved.valid = false;
  r.imageBytes = imageBytes;
  r.running = true;
  ++r.runs;
  Save(r);
  RunTo(r, ChipRunUsCycle(r, nowUs + kRunAheadUs));
}

void ChipRunLines(ChipRun& r, bool rts, bool dtr, int64_t nowUs) {
  if (!r.running || !r.board) return;
  WriteOffLag(r, nowUs);
  const uint64_t at = ChipRunUsCycle(r, nowUs);
  if (r.chip->cycles > at && r.saved.valid && r.saved.chip->cycles <= at + 3) Restore(r);
  if (r.chip->cycles < at) RunTo(r, at);
  chip::Chip& c = *r.chip;
  chip::SetPin(c, 3, firmware::kDtrPin, !dtr);
  chip::SetReset(c, rts);
  ApplyMap(r);
  Save(r);
  RunTo(r, c.cycles + ChipRunUsCycle(r, r.originUs + kRunAheadUs));
}

int64_t ChipRunLineIdleUs(const ChipRun& r) {
  if (!r.running || !r.pending.empty()) return -1;
  return TickUs(r, RxdIdleFrom(r.rxd));
}

bool ChipRunTakeStart(ChipRun& r, int64_t nowUs, ChipStart& s) {
  if (r.starts.empty() || r.starts.front().dueUs > nowUs) return false;
  s = std::move(r.starts.front());
  r.starts.pop_front();
  ++r.startsReleased;
  return true;
}

bool ChipRunProgramRuns(const ChipRun& r) { return r.running && r.board && r.ramAtZero; }

std::string ChipStartSummary(const ChipStart& s) {
  char buf[160];
  snprintf(buf, sizeof buf, "image %zu bytes at %04Xh, start %04Xh", s.image.size(),
           unsigned(s.loadAddress), unsigned(s.startAddress));
  std::string text = buf;
  if (s.pokes) text += ", " + std::to_string(s.pokes) + " pokes";
  if (s.received > s.image.size()) {
    snprintf(buf, sizeof buf, "; %zu more bytes not stored: the board keeps %u",
             size_t(s.received - s.image.size()), unsigned(firmware::kMaxImageBytes));
    text += buf;
    if (s.received == 0xFFFF) text += " (and counts to 65535)";
  }
  return text;
}

void ChipRunStop(ChipRun& r) {
  r.running = false;
  r.starts.clear();
  r.bytes.clear();
  r.portChanges.clear();
  r.pending.clear();
  r.saved.valid = false;
}

bool ChipRunRunning(const ChipRun& r) { return r.running; }

void ChipRunInput(ChipRun& r, const uint8_t* data, size_t size, int64_t nowUs) {
  if (!r.running || size == 0) return;
  WriteOffLag(r, nowUs);
  const uint64_t at = ChipRunUsCycle(r, nowUs);
  if (r.chip->cycles > at) {
    // The core ran past the moment the bytes came: back to where real time last
    // passed it, and on to that moment.
    // (an instruction may have taken the saved point up to three cycles past it)
    if (r.saved.valid && r.saved.chip->cycles <= at + 3) Restore(r);
  }
  if (r.chip->cycles < at) RunTo(r, at);
  const int64_t tick = int64_t(r.chip->cycles) * kTicksPerCycle;
  size_t dropped = 0;
  for (size_t i = 0; i < size; ++i) {
    if (r.pending.size() >= kMaxPendingBytes) {
      ++dropped;
      continue;
    }
    r.pending.emplace_back(data[i], tick);
  }
  if (dropped) {
    r.rxdDropped += dropped;
    Note(r, "dropped " + std::to_string(dropped) +
                " bytes from the PC: the program's serial line is " +
                std::to_string(kMaxPendingBytes) + " bytes behind");
  }
  FeedLine(r);
  Save(r);
  RunTo(r, r.chip->cycles + ChipRunUsCycle(r, r.originUs + kInputRunAheadUs));
}

void ChipRunService(ChipRun& r, int64_t nowUs) {
  if (!r.running) return;
  WriteOffLag(r, nowUs);
  const uint64_t now = ChipRunUsCycle(r, nowUs);
  if (r.chip->cycles <= now) {
    // Real time has reached the end of the run ahead: on to now (a host too slow for
    // the chip gets there over several services), save, run ahead again.
    const uint64_t most = ChipRunUsCycle(r, r.originUs + kMaxServiceUs);
    RunTo(r, std::min(now, r.chip->cycles + most));
    if (r.chip->cycles >= now) {
      Save(r);
      RunTo(r, now + ChipRunUsCycle(r, r.originUs + kRunAheadUs));
    }
  }
  UpdateSpeed(r, nowUs);
}

int64_t ChipRunDueUs(const ChipRun& r) {
  if (!r.running) return -1;
  int64_t due = ChipRunCycleUs(r, r.chip->cycles);
  if (!r.bytes.empty()) due = std::min(due, r.bytes.front().dueUs);
  if (!r.portChanges.empty()) due = std::min(due, r.portChanges.front().dueUs);
  if (!r.starts.empty()) due = std::min(due, r.starts.front().dueUs);
  return due;
}

std::string ChipRunTakeBytes(ChipRun& r, int64_t nowUs) {
  std::string out;
  while (!r.bytes.empty() && r.bytes.front().dueUs <= nowUs) {
    out.push_back(char(r.bytes.front().byte));
    r.bytes.pop_front();
    ++r.bytesReleased;
  }
  return out;
}

bool ChipRunTakePorts(ChipRun& r, int64_t nowUs, ChipPorts& p) {
  if (r.portChanges.empty() || r.portChanges.front().dueUs > nowUs) return false;
  p = r.portChanges.front();
  r.portChanges.pop_front();
  ++r.portsReleased;
  std::copy(p.ports, p.ports + 4, r.shown);
  return true;
}

std::vector<std::string> ChipRunTakeNotes(ChipRun& r) {
  std::vector<std::string> out;
  out.swap(r.notes);
  return out;
}

}  // namespace tools
