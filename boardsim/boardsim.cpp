#include "boardsim/boardsim.h"

#include <algorithm>
#include <deque>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/cmdoptions.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "platform/serial/listener.h"
#include "platform/serial/pty.h"
#include "boardsim/basicchip.h"
#include "boardsim/boardview.h"
#include "boardsim/chiprun.h"
#include "boardsim/netboard.h"
#include "boardsim/usbline.h"
#include "firmware/firmware.h"

namespace tools {
namespace {

// A pty stream burst kept for its second time on the line: an 8051's 64 KB.
constexpr size_t kMaxBurstBytes = 65536;
// The 00h bytes method 4 sends before its 60h header.
constexpr size_t kZeroLeadBytes = 10;

// A client command or bytes waiting for the board's serial line to carry what came first.
struct NetItem {
  bool isCommand = false;
  platform::ComEvent command;
  std::string bytes;
};

struct Boardsim {
  BoardsimOptions opt;
  BoardState board;
  platform::PtyPair pty;
  std::ofstream log;
  int64_t logBytes = 0;                    // written to the log file since it was opened
  ChipRun run;                             // --run: the image on the 8052 core
  int64_t startUs = 0;
  // --listen: one client at a time over RFC 2217.
  platform::ComListener listener;
  platform::ComServerConn conn;
  bool connected = false;
  int64_t clientHeardUs = 0;               // when the client last sent something
  LineFraming framing;
  // The client's commands act after the bytes it sent before them have crossed the
  // board's serial line, as on a real UART (a closing reset pulse must not cut the
  // download still on the wire): while one waits, it and everything after it queue.
  std::deque<NetItem> netQueue;
  size_t netQueuedBytes = 0;
  LineFormat pcFormat = kBoardLineFormat;  // the format the PC set
  bool formatChecked = true;               // the format note was written for pcFormat
  ViewRun view;                            // --view: the board drawn in the terminal
  bool basicChip = false;                  // basic --rom: the interpreter's image on the core
  std::vector<uint8_t> basicImage;         // its image, run again at each reset
  UsbLine usb;                             // --latency: bytes to the PC held as an adapter does
  // The reference board on a pty, which carries no modem lines: boardsim works them.
  // stream: the receiver waits with DTR on; a pause of --gap ends the burst.
  std::string burst;                       // the bytes since the last pause
  uint64_t burstCut = 0;                   // past 64 KB: counted, not kept
  int64_t burstLastUs = 0, burstLongestGapUs = 0;
  // The closing pulse of a burst waits until the chip's line has carried all of it to
  // the receiver: at 9600 baud the line is slower than the pty, and a chip behind real
  // time is later still.
  bool closing = false;
  // loader, monitor: a 60h hi lo header (after up to ten 00h) while a program runs,
  // or after a pause, stands for the reset. Its bytes are held back until they are
  // known to be one (the next comes within kDownloadByteGapUs) or known not to be
  // (then the program or the firmware gets them).
  std::string header;
  int64_t headerLastUs = 0;
  int64_t pcLastUs = 0;                    // when the PC's last byte came
};

bool Listening(const Boardsim& s) { return !s.opt.listen.empty(); }
bool Reference(const Boardsim& s) { return IsReferenceBoard(s.opt.mode); }
bool PtyStream(const Boardsim& s) { return !Listening(s) && s.opt.mode == BoardMode::kStream; }

// What a receiver in format `to` reads of bytes sent in format `from`.
std::string ReceiveAll(const std::string& bytes, const LineFormat& from, const LineFormat& to) {
  if (from.baud == to.baud && from.dataBits == to.dataBits) return bytes;
  std::string out;
  bool framingError = false;
  for (char c : bytes) out.push_back(char(ReceiveAs(uint8_t(c), from, to, framingError)));
  return out;
}

std::string NoteLine(int64_t sinceStartUs, const std::string& text) {
  char buf[32];
  snprintf(buf, sizeof buf, "%10lld.%03lld ", (long long)(sinceStartUs / 1000),
           (long long)(sinceStartUs % 1000));
  return buf + std::string("note ") + text + "\n";
}

// One line to the log. Past kLogMaxBytes the file is renamed FILE.1 (the one before
// goes) and a new FILE begins, so a board fed without end fills no disk.
void LogWrite(Boardsim& s, const std::string& line) {
  if (!s.log.is_open()) return;
  if (s.logBytes + int64_t(line.size()) > s.opt.logMaxBytes) {
    s.log.close();
    std::string error;
    const std::string old = s.opt.logPath + ".1";
    bool moved = platform::RenameFile(s.opt.logPath, old, error);
    s.log.open(s.opt.logPath, std::ios::trunc);
    s.logBytes = 0;
    if (!s.log) return;
    const std::string head = NoteLine(platform::NowUs() - s.startUs,
                                      moved ? "log continued: the lines before are in " + old
                                            : "log begun again: " + error);
    s.log << head;
    s.logBytes += int64_t(head.size());
  }
  s.log << line << std::flush;
  s.logBytes += int64_t(line.size());
}

void Log(Boardsim& s, const std::string& kind, const std::string& bytes) {
  if (kind == "in") ViewAddBytes(s.view.board.bytesIn, s.view.board.lastIn, bytes);
  if (kind == "out") ViewAddBytes(s.view.board.bytesOut, s.view.board.lastOut, bytes);
  if (!s.log.is_open()) return;
  LogWrite(s, BoardsimLogLine(platform::NowUs() - s.startUs, kind, bytes));
}

void Note(Boardsim& s, const std::string& text) {
  s.view.board.note = text;
  LogWrite(s, NoteLine(platform::NowUs() - s.startUs, text));
}

// P0-P3 go to the log at the moment the chip changed them (the change is released
// when real time gets there), each run starting from the latches' FFh.
void LogPorts(Boardsim& s) {
  ChipPorts p;
  while (ChipRunTakePorts(s.run, platform::NowUs(), p)) {
    if (s.log.is_open())
      LogWrite(s, BoardsimLogLine(p.dueUs - s.startUs, "ports", std::string(p.ports, p.ports + 4)));
  }
}

// Bytes from the board to the PC. The running program's bytes were read off its TXD in
// the PC's own format already (`pcFormat`); the board programs' are 9600 8N1.
void SendNow(Boardsim& s, const std::string& bytes, bool pcFormat) {
  if (bytes.empty()) return;
  if (Listening(s)) {
    if (!s.connected) {
      Note(s, "dropped " + std::to_string(bytes.size()) + " bytes: no client");
      return;
    }
    Log(s, "out", bytes);
    const std::string wire = pcFormat ? bytes : ReceiveAll(bytes, kBoardLineFormat, s.pcFormat);
    if (!platform::ComServerSend(s.conn, wire)) {
      Note(s, "client " + s.conn.peer + " does not read: closed");
      platform::ComServerClose(s.conn);
      s.connected = false;
    }
    return;
  }
  std::string error;
  int64_t n = platform::PtyWriteOrDrop(s.pty.masterFd, bytes, 200000, error);
  if (n < 0) {
    Note(s, "write failed: " + error);
    return;
  }
  Log(s, "out", bytes.substr(0, size_t(n)));
  if (size_t(n) < bytes.size())
    Note(s, "dropped " + std::to_string(bytes.size() - size_t(n)) + " bytes nobody read");
}

// With --latency the bytes wait as in a USB adapter, then go in one piece.
void SendToPc(Boardsim& s, const std::string& bytes, bool pcFormat = false) {
  if (s.usb.latencyUs <= 0) return SendNow(s, bytes, pcFormat);
  UsbLinePut(s.usb, bytes, pcFormat, platform::NowUs());
}

void DeliverHeld(Boardsim& s) {
  for (const UsbPiece& p : UsbLineTake(s.usb, platform::NowUs())) SendNow(s, p.bytes, p.pcFormat);
}

// Works the modem lines of a board on a pty: RTS (reset) and DTR, at `atUs` (now).
void PtyLines(Boardsim& s, bool rts, bool dtr, int64_t atUs = -1) {
  ChipRunLines(s.run, rts, dtr, atUs < 0 ? platform::NowUs() : atUs);
}

// The firmware started a downloaded program: the image it holds goes to the screen,
// the log and --image; without --run the firmware has booted again instead.
void StartTaken(Boardsim& s, const ChipStart& st) {
  const std::string summary = ChipStartSummary(st);
  // --image first: whoever sees the summary finds the file written
  std::string saveError;
  if (!s.opt.imagePath.empty() &&
      !platform::SaveFile(s.opt.imagePath, std::string(st.image.begin(), st.image.end()),
                          saveError)) {
    if (!s.view.on) fprintf(stderr, "boardsim: %s\n", saveError.c_str());
  }
  if (!s.view.on) {  // the view shows it instead
    printf("%s\n", summary.c_str());
    fflush(stdout);
  }
  Note(s, summary);
  Log(s, "image", std::string(st.image.begin(), st.image.end()));
  if (!saveError.empty()) Note(s, saveError);
  char buf[96];
  if (s.opt.run)
    snprintf(buf, sizeof buf, "program started at %04Xh", unsigned(st.startAddress));
  else
    snprintf(buf, sizeof buf, "program at %04Xh not started (no --run): the firmware boots again",
             unsigned(st.startAddress));
  Note(s, buf);
  // On a pty the stream board's receiver waits for the next download.
  if (PtyStream(s) && !ChipRunProgramRuns(s.run)) {
    PtyLines(s, true, true);
    PtyLines(s, false, true);
  }
}

// A pty stream burst ended by a pause. While no program runs the receiver stores it,
// and the closing pulse, once the line has carried the last byte, starts it. A running
// program got the bytes instead: a burst that looks like a download (kMinStreamImage
// bytes or more, none further apart than kDownloadByteGapUs) resets the board into its
// receiver and comes again.
void EndBurst(Boardsim& s) {
  if (s.burstCut)
    Note(s, "download past " + std::to_string(kMaxBurstBytes) + " bytes: " +
                std::to_string(s.burstCut) + " more bytes not kept");
  const bool runs = ChipRunProgramRuns(s.run);
  if (!runs) {
    Note(s, "download ends: " + std::to_string(s.burst.size() + s.burstCut) + " bytes");
    s.closing = true;
  } else if (s.burst.size() >= kMinStreamImage && s.burstLongestGapUs <= kDownloadByteGapUs) {
    Note(s, "program stopped: a new download of " + std::to_string(s.burst.size()) + " bytes");
    PtyLines(s, true, true);
    PtyLines(s, false, true);
    ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(s.burst.data()), s.burst.size(),
                 platform::NowUs());
    s.closing = true;
  } else {
    Note(s, "burst of " + std::to_string(s.burst.size()) + " bytes passed to the running program");
  }
  s.burst.clear();
  s.burstCut = 0;
  s.burstLongestGapUs = 0;
}

// Bytes held back as a possible 60h header that turned out to be none: the running
// program (or the firmware) gets them now (late by kDownloadByteGapUs at most).
void PassHeld(Boardsim& s, int64_t nowUs) {
  if (s.header.empty()) return;
  ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(s.header.data()), s.header.size(), nowUs);
  s.header.clear();
}

// Bytes from the PC on the pty: to the board's UART pins (the reference board) or to
// the byte machine.
void FromPc(Boardsim& s, const std::string& data) {
  Log(s, "in", data);
  const int64_t now = platform::NowUs();
  if (s.basicChip) {  // the interpreter on the core reads them at its pins
    if (ChipRunRunning(s.run))
      ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(data.data()), data.size(), now);
    return;
  }
  if (!Reference(s)) {
    std::string out;
    for (char c : data) BoardFeed(s.board, uint8_t(c), now, out);
    SendToPc(s, out);
    return;
  }
  // stream: all of it to the line at once (one rerun of the core for the whole read)
  if (PtyStream(s))
    ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(data.data()), data.size(), now);
  for (char c : data) {
    const uint8_t b = uint8_t(c);
    if (PtyStream(s)) {
      if (!s.burst.empty() || s.burstCut)
        s.burstLongestGapUs = std::max(s.burstLongestGapUs, now - s.burstLastUs);
      if (s.burst.size() < kMaxBurstBytes)
        s.burst.push_back(c);
      else
        ++s.burstCut;
      s.burstLastUs = now;
      continue;
    }
    // loader, monitor: 60h hi lo back to back is a new transfer, which on a real board
    // the reset pulse before it began; so are method 4's ten 00h before its header,
    // which the firmware's command loop then skips. One begins while a program runs,
    // or after a pause (the firmware may be stuck in a transfer cut short).
    const bool paused = now - s.pcLastUs > kDownloadByteGapUs;
    s.pcLastUs = now;
    if (!s.header.empty() && now - s.headerLastUs > kDownloadByteGapUs) PassHeld(s, now);
    const bool runs = ChipRunProgramRuns(s.run);
    // nothing held yet, or only the 00h of method 4's lead
    const bool inLead = s.header.find('\x60') == std::string::npos;
    const bool held = (!s.header.empty() || runs || paused) &&
                      (!inLead || b == 0x60 || (b == 0x00 && s.header.size() < kZeroLeadBytes));
    if (!held) {
      PassHeld(s, now);
      ChipRunInput(s.run, &b, 1, now);
      continue;
    }
    s.header.push_back(c);
    s.headerLastUs = now;
    const size_t header = s.header.find('\x60');
    if (header != std::string::npos && s.header.size() - header == 3) {
      Note(s, runs ? "program stopped: a new transfer begins"
                   : "a new transfer begins: the board is reset first");
      PtyLines(s, true, false, now);
      PtyLines(s, false, false, now);
      ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(s.header.data()), s.header.size(),
                   now);
      s.header.clear();
    }
  }
}

// ---- the board over the network ----------------------------------------------------

void ServeNetwork(Boardsim& s);

// Another client knocks while one is served. The board serves one at a time: one that
// has sent nothing for kIdleHandoverUs gives way to it; otherwise the newcomer is
// turned away at once (its connection closed), so it need not wait for nothing.
void AnotherClient(Boardsim& s) {
  std::string error;
  const int64_t idle = platform::NowUs() - s.clientHeardUs;
  if (idle >= kIdleHandoverUs) {
    Note(s, "client " + s.conn.peer + " silent for " + std::to_string(idle / 1000000) +
                " s: dropped, another client waits");
    platform::ComServerClose(s.conn);
    s.connected = false;
    ServeNetwork(s);
    return;
  }
  platform::ComServerConn other;
  if (!platform::ComAccept(s.listener, other, error)) {
    Note(s, error);
    return;
  }
  Note(s, "client " + other.peer + " turned away: the board is busy with " + s.conn.peer);
  platform::ComServerClose(other);
}

// basic --rom: the interpreter starts from its image, as at power-on or out of reset.
void StartBasic(Boardsim& s, const char* why) {
  std::string error;
  if (ChipRunStart(s.run, s.basicImage, platform::NowUs(), error))
    Note(s, std::string("program started: ") + why);
  else
    Note(s, "cannot run the image: " + error);
}

void Framing(Boardsim& s, FramingStep step) {
  Note(s, FramingStepName(step));
  if (s.basicChip) {  // RTS is the interpreter board's reset, DTR means nothing to it
    if (BasicChipHeldInReset(step)) {
      if (ChipRunRunning(s.run)) Note(s, "interpreter held in reset");
      ChipRunStop(s.run);
    } else {
      StartBasic(s, "out of reset");
    }
    return;
  }
  if (step == FramingStep::kResetHeld && ChipRunProgramRuns(s.run)) Note(s, "program stopped: reset");
}

void FromPcCommand(Boardsim& s, const platform::ComEvent& e) {
  using namespace platform;
  const uint32_t v = e.value;
  switch (e.command) {
    case kComSetBaud:
      if (!v) return;
      s.pcFormat.baud = int(v);
      Note(s, "baud " + std::to_string(v));
      break;
    case kComSetDataSize:
      if (v < 5 || v > 8) return;
      s.pcFormat.dataBits = int(v);
      Note(s, "data bits " + std::to_string(v));
      break;
    case kComSetParity:
      if (v < kComParityNone || v > kComParitySpace) return;
      s.pcFormat.parity = ComParityLetter(uint8_t(v));
      Note(s, "parity " + ComValueText(kComSetParity, v));
      break;
    case kComSetStopSize:
      if (v < 1 || v > 3) return;
      s.pcFormat.stopBits = v == 1 ? 1 : 2;
      Note(s, "stop bits " + std::string(v == 3 ? "1.5" : std::to_string(v)));
      break;
    case kComSetControl: {
      bool dtr = s.framing.dtr, rts = s.framing.rts;
      if (v == kComDtrOn || v == kComDtrOff) dtr = v == kComDtrOn;
      else if (v == kComRtsOn || v == kComRtsOff) rts = v == kComRtsOn;
      else return;
      if (dtr == s.framing.dtr && rts == s.framing.rts) return;
      Note(s, ComValueText(kComSetControl, v));
      std::vector<FramingStep> steps;
      FramingLines(s.framing, dtr, rts, steps);
      for (FramingStep step : steps) Framing(s, step);
      ChipRunLines(s.run, rts, dtr, platform::NowUs());
      return;
    }
    case kComPurgeData:
      Note(s, "purge " + ComValueText(kComPurgeData, v));
      return;
    default:
      return;
  }
  s.formatChecked = false;
  ChipRunSetFormat(s.run, s.pcFormat);
}

// Bytes from the network client, as the board's UART reads them.
void FromNetPc(Boardsim& s, const std::string& sent) {
  if (sent.empty()) return;
  if (!s.formatChecked) {
    s.formatChecked = true;
    std::string why = FormatMismatchText(s.pcFormat);
    if (!why.empty()) Note(s, why);
  }
  if (!Reference(s) && !s.basicChip) {
    FromPc(s, ReceiveAll(sent, s.pcFormat, kBoardLineFormat));
    return;
  }
  // The chip's UART reads the bytes at its pins, in the PC's format.
  Log(s, "in", ReceiveAll(sent, s.pcFormat, kBoardLineFormat));
  if (s.basicChip && !ChipRunRunning(s.run)) return;  // held in reset
  ChipRunInput(s.run, reinterpret_cast<const uint8_t*>(sent.data()), sent.size(),
               platform::NowUs());
}

// The line has carried what came before: the next command may act.
bool LineIdle(const Boardsim& s) {
  if (!Reference(s) && !s.basicChip) return true;
  const int64_t idle = ChipRunLineIdleUs(s.run);
  return idle >= 0 && platform::NowUs() >= idle;
}

// Works through the queue as far as the line allows.
void ServeNetQueue(Boardsim& s) {
  while (!s.netQueue.empty()) {
    NetItem& item = s.netQueue.front();
    if (item.isCommand) {
      if (!LineIdle(s)) return;
      FromPcCommand(s, item.command);
    } else {
      s.netQueuedBytes -= item.bytes.size();
      FromNetPc(s, item.bytes);
    }
    s.netQueue.pop_front();
  }
}

// Bytes from the client: at once, or behind a command that waits.
void NetBytes(Boardsim& s, const std::string& bytes) {
  if (bytes.empty()) return;
  if (s.netQueue.empty()) {
    FromNetPc(s, bytes);
    return;
  }
  if (s.netQueuedBytes + bytes.size() > kMaxPendingBytes) {
    Note(s, "dropped " + std::to_string(bytes.size()) + " bytes from " + s.conn.peer +
                ": the board's serial line is " + std::to_string(s.netQueuedBytes) +
                " bytes behind");
    return;
  }
  NetItem item;
  item.bytes = bytes;
  s.netQueuedBytes += bytes.size();
  s.netQueue.push_back(std::move(item));
}

void NetCommand(Boardsim& s, const platform::ComEvent& e) {
  if (s.netQueue.empty() && LineIdle(s)) {
    FromPcCommand(s, e);
    return;
  }
  NetItem item;
  item.isCommand = true;
  item.command = e;
  s.netQueue.push_back(std::move(item));
}

// The listening socket or the client is readable: take the client or what it sent.
void ServeNetwork(Boardsim& s) {
  std::string error;
  if (!s.connected) {
    if (!platform::ComAccept(s.listener, s.conn, error)) {
      Note(s, error);
      return;
    }
    s.connected = true;
    s.clientHeardUs = platform::NowUs();
    s.netQueue.clear();
    s.netQueuedBytes = 0;
    s.framing = LineFraming();
    s.pcFormat = kBoardLineFormat;
    ChipRunSetFormat(s.run, s.pcFormat);
    s.formatChecked = true;
    Note(s, "client " + s.conn.peer);
    // The board's side of the cable: CTS, DSR and carrier on.
    platform::ComServerNotifyModem(s.conn, 0x10 | 0x20 | 0x80);
    return;
  }
  std::string data;
  std::vector<platform::ComEvent> events;
  bool alive = platform::ComServerRead(s.conn, data, events, error);
  if (!data.empty() || !events.empty()) s.clientHeardUs = platform::NowUs();
  size_t done = 0;
  for (const platform::ComEvent& e : events) {
    if (e.at > done) {
      NetBytes(s, data.substr(done, e.at - done));
      done = e.at;
    }
    if (e.kind == platform::ComEvent::kCommand) NetCommand(s, e);
    if (e.kind == platform::ComEvent::kMalformed) Note(s, e.text);
  }
  if (done < data.size()) NetBytes(s, data.substr(done));
  if (!alive) {
    Note(s, "client " + s.conn.peer + " left" + (error.empty() ? "" : ": " + error));
    platform::ComServerClose(s.conn);
    s.connected = false;
  }
}

}  // namespace

std::string BoardsimUsage() {
  return "usage: boardsim echo|monitor|basic|loader|stream [--rom FILE] [--log FILE]\n"
         "                [--link PATH] [--image FILE] [--gap MS] [--run] [--log-max MB]\n"
         "                [--listen [ADDRESS:]PORT] [--xtal MHZ] [--view] [--latency MS]\n"
         "                [--cby FILE] [--quick]\n";
}

std::string BoardsimHelp() {
  return BoardsimUsage() +
         "\n"
         "A simulated 8051 board on a pseudo-terminal (its path is the first line printed)\n"
         "or, with --listen, on the network (rfc2217://ADDRESS:PORT). Ends on Ctrl-C.\n"
         "\n"
         "Modes: the program the board plays\n"
         "  echo     a loop-back plug: every byte comes back\n"
         "  basic    a BASIC-52 board: with --rom the interpreter's own image on the 8052;\n"
         "           without it an imitation of the interpreter, enough for quorbel, romdump\n"
         "           and portdemo (the chip's texts and roughly its working times)\n"
         "  monitor  the reference board (docs/board.md), the kit's firmware on its 8052:\n"
         "           sfrdemo's register monitor (1 writes a register, 2 reads one)\n"
         "  loader   the same board: the loader of velko's download methods 2 to 4\n"
         "  stream   the same board: the receiver of velko's method 1 and of sendfile\n"
         "           Over --listen RTS is its reset and DTR its download pin; a pty has\n"
         "           neither: a stream download ends after --gap of silence, and a 60h\n"
         "           header while a program runs or after a pause stands for the reset\n"
         "\n"
         "Options:\n"
         "  --run              run each program the firmware starts on the same 8052 (without\n"
         "                     it the image is taken and the firmware boots again)\n"
         "  --xtal MHZ         the crystal of that 8052 (1 to 100, default 11.0592)\n"
         "  --view             draw the ports, the serial bytes and the speed here (q ends)\n"
         "  --log FILE         every byte in and out, the ports and events, time-stamped\n"
         "  --log-max MB       the log's size before it is begun again, the old part kept\n"
         "                     as FILE.1 (default 64)\n"
         "  --image FILE       write each image received there\n"
         "  --gap MS           the pause that ends a stream transfer (default 500)\n"
         "  --link PATH        a symbolic link to the device while the board runs\n"
         "  --listen [ADDRESS:]PORT\n"
         "                     serve the board over RFC 2217 (127.0.0.1 unless ADDRESS;\n"
         "                     port 0 picks one): the board sees the PC's line format and\n"
         "                     its DTR and RTS (RTS is the reset); one client at a time\n"
         "  --rom FILE         basic: the interpreter's 8 KB image (raw, as romdump writes\n"
         "                     BASIC52.BIN, or Intel HEX) run unchanged on the 8052 at\n"
         "                     11.0592 MHz with 32 KB of RAM; it takes the baud rate from\n"
         "                     the first blank, RTS resets it (--listen)\n"
         "  --cby FILE         basic, the imitation: the code memory it answers CBY() from\n"
         "  --quick            basic, the imitation: answer at once, not at the chip's pace\n"
         "  --latency MS       hold the bytes to the PC up to MS ms and hand them over in\n"
         "                     chunks, as a USB adapter does (16 is an adapter's default)\n"
         "  --help, --version  this text, the version\n";
}

namespace {

enum BoardsimOption { kRom, kLog, kLink, kImage, kRun, kView, kListen, kXtal, kGap, kLogMax,
                      kCby, kQuick, kLatency };

const std::vector<platform::OptionDef> kBoardsimOptions = {
    {'\0', "rom", true},   {'\0', "log", true},   {'\0', "link", true},
    {'\0', "image", true}, {'\0', "run", false},
    {'\0', "view", false}, {'\0', "listen", true}, {'\0', "xtal", true},
    {'\0', "gap", true},   {'\0', "log-max", true},
    {'\0', "cby", true},   {'\0', "quick", false}, {'\0', "latency", true},
};

// The option's value into `o`; false with a message when the value is out of range.
bool TakeOption(const platform::OptionFound& f, BoardsimOptions& o, std::string& error) {
  switch (BoardsimOption(f.index)) {
    case kRom: o.romPath = f.value; break;
    case kLog: o.logPath = f.value; break;
    case kLink: o.linkPath = f.value; break;
    case kImage: o.imagePath = f.value; break;
    case kRun: o.run = true; break;
    case kView: o.view = true; break;
    case kListen: o.listen = f.value; break;
    case kXtal: {
      char* end = nullptr;
      double mhz = strtod(f.value.c_str(), &end);
      if (f.value.empty() || *end || !(mhz >= 1 && mhz <= 100)) {
        error = "--xtal: the crystal in MHz, from 1 to 100 (e.g. 11.0592)";
        return false;
      }
      o.xtalHz = int64_t(std::llround(mhz * 1e6));
      break;
    }
    case kGap: {
      char* end = nullptr;
      long ms = strtol(f.value.c_str(), &end, 10);
      if (f.value.empty() || *end || ms < 1 || ms > 60000) {
        error = "--gap: a number of milliseconds from 1 to 60000";
        return false;
      }
      o.gapUs = int64_t(ms) * 1000;
      break;
    }
    case kCby: o.cbyPath = f.value; break;
    case kQuick: o.quick = true; break;
    case kLatency: {
      char* end = nullptr;
      long ms = strtol(f.value.c_str(), &end, 10);
      if (f.value.empty() || *end || ms < 0 || ms > 1000) {
        error = "--latency: a number of milliseconds from 0 to 1000";
        return false;
      }
      o.latencyUs = int64_t(ms) * 1000;
      break;
    }
    case kLogMax: {
      char* end = nullptr;
      long mb = strtol(f.value.c_str(), &end, 10);
      if (f.value.empty() || *end || mb < 1 || mb > 65536) {
        error = "--log-max: the log's size in MB, from 1 to 65536";
        return false;
      }
      o.logMaxBytes = int64_t(mb) << 20;
      break;
    }
  }
  return true;
}

// boardsim words a missing value as "--rom needs a value" (the README and its tests
// show it so), not as the option reader's "option --rom needs a value".
std::string OptionErrorText(const std::string& error) {
  const std::string prefix = "option ";
  if (error.rfind(prefix, 0) == 0) return error.substr(prefix.size());
  return error;
}

}  // namespace

bool ParseBoardsimArgs(const std::vector<std::string>& args, BoardsimOptions& o,
                       std::string& error) {
  o = BoardsimOptions();
  std::vector<platform::OptionFound> found;
  std::vector<std::string> operands;
  if (!platform::ParseOptions(args, kBoardsimOptions, found, operands, error)) {
    error = OptionErrorText(error);
    return false;
  }
  for (const platform::OptionFound& f : found)
    if (!TakeOption(f, o, error)) return false;
  if (operands.empty()) {
    error = "no mode given";
    return false;
  }
  // The one operand is the mode: the first word that is not is refused.
  const size_t wrong = ParseBoardMode(operands[0], o.mode) ? 1 : 0;
  if (wrong < operands.size()) {
    error = "unknown argument: " + operands[wrong];
    return false;
  }
  if (!o.listen.empty() && !o.linkPath.empty()) {
    error = "--link names a device and --listen a network port: give one of them";
    return false;
  }
  if (o.mode != BoardMode::kBasic && (!o.romPath.empty() || !o.cbyPath.empty() || o.quick)) {
    error = "--rom, --cby and --quick work with the mode basic";
    return false;
  }
  if (!o.romPath.empty() && (!o.cbyPath.empty() || o.quick)) {
    error = "--cby and --quick are for the imitation; --rom runs the interpreter itself";
    return false;
  }
  if (o.run && o.mode != BoardMode::kStream && o.mode != BoardMode::kLoader) {
    error = "--run works with the modes stream and loader";
    return false;
  }
  return true;
}

std::string BoardsimLogLine(int64_t sinceStartUs, const std::string& kind,
                            const std::string& bytes) {
  char buf[32];
  snprintf(buf, sizeof buf, "%10lld.%03lld ", (long long)(sinceStartUs / 1000),
           (long long)(sinceStartUs % 1000));
  std::string line = buf + kind;
  for (char c : bytes) {
    snprintf(buf, sizeof buf, " %02X", unsigned(uint8_t(c)));
    line += buf;
  }
  return line + "\n";
}

std::string BoardsimLogBytes(const std::string& logText, const std::string& kind) {
  std::istringstream in(logText);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string time, k, hex;
    if (!(ls >> time >> k) || k != kind) continue;
    while (ls >> hex) out.push_back(char(std::stoi(hex, nullptr, 16)));
  }
  return out;
}

namespace {

// ---- the run: set-up, the loop, each kind of event, shutdown ------------------------
// The set-up steps return an exit status: 0 to go on, 2 for a file or the terminal, 3
// for the device or the network port.

// The board program with its code memory, the simulator link and the log.
int SetUpBoard(Boardsim& s) {
  std::vector<uint8_t> rom;
  ChipRunInit(s.run, s.opt.xtalHz);
  UsbLineInit(s.usb, s.opt.latencyUs);
  if (!s.opt.romPath.empty()) {  // basic: the interpreter itself, started with the board
    std::string error;
    if (!LoadBasicImage(s.opt.romPath, s.basicImage, error)) {
      fprintf(stderr, "boardsim: %s\n", error.c_str());
      return 2;
    }
    s.basicChip = true;
    s.opt.run = true;
    BasicChipWire(s.run);
  } else if (!s.opt.cbyPath.empty()) {
    std::string bytes, error;
    if (!platform::ReadFileBytes(s.opt.cbyPath, bytes, error, 65536)) {  // the 8051 code space
      fprintf(stderr, "boardsim: %s\n", error.c_str());
      return 2;
    }
    rom.assign(bytes.begin(), bytes.end());
  }
  BoardInit(s.board, s.opt.mode, rom);
  s.board.basic.quick = s.opt.quick;
  if (!s.opt.logPath.empty()) {
    s.log.open(s.opt.logPath, std::ios::trunc);
    if (!s.log) {
      fprintf(stderr, "boardsim: %s: cannot write the log\n", s.opt.logPath.c_str());
      return 2;
    }
  }
  return 0;
}

// The PC's end of the link: the pseudo-terminal (and --link's symbolic link to it) or
// the listening socket. Its name, printed as the first line, goes to `device`.
int OpenLink(Boardsim& s, std::string& device) {
  std::string error;
  if (Listening(s)) {
    if (!platform::ComListen(s.listener, s.opt.listen, error)) {
      fprintf(stderr, "boardsim: --listen %s\n", error.c_str());
      return 3;
    }
    device = "rfc2217://" + s.listener.address + ":" + std::to_string(s.listener.port);
  } else {
    if (!platform::PtyCreate(s.pty, error)) {
      fprintf(stderr, "boardsim: %s\n", error.c_str());
      return 3;
    }
    device = s.pty.slavePath;
  }
  printf("%s\n", device.c_str());
  fflush(stdout);
  if (!s.opt.linkPath.empty() && !platform::PtyMakeLink(s.pty.slavePath, s.opt.linkPath, error)) {
    fprintf(stderr, "boardsim: %s\n", error.c_str());
    platform::PtyClose(s.pty);
    return 2;
  }
  return 0;
}

// --view: the board drawn in the terminal, titled with its mode and device.
int StartView(Boardsim& s, const std::string& device) {
  if (!s.opt.view) return 0;
  std::string error;
  if (!ViewStart(s.view, error)) {
    fprintf(stderr, "boardsim: --view: %s\n", error.c_str());
    if (!s.opt.linkPath.empty()) platform::PtyRemoveLink(s.pty.slavePath, s.opt.linkPath);
    platform::PtyClose(s.pty);
    return 2;
  }
  s.view.board.title = BoardModeName(s.opt.mode) + std::string(s.opt.run ? " --run" : "") +
                       " on " + device;
  return 0;
}

// The longest wait before something is due: the board's next tick, the simulator's
// next slice, the view's next frame (drawn now when one is due) or its keys (at
// `keysDue`, -1: none). -1: until an event.
int64_t WaitTimeoutUs(Boardsim& s, int64_t now, int64_t& keysDue) {
  int64_t next = BoardNextTickUs(s.board, now);
  if (PtyStream(s) && !s.burst.empty()) next = s.burstLastUs + s.opt.gapUs;
  if (s.closing || !s.netQueue.empty()) next = now + 2000;
  if (!s.header.empty()) {
    const int64_t held = s.headerLastUs + kDownloadByteGapUs + 1;
    if (next < 0 || held < next) next = held;
  }
  int64_t timeout = next < 0 ? -1 : (next > now ? next - now : 0);
  int64_t due = ChipRunDueUs(s.run);
  if (due >= 0) {
    int64_t left = std::max<int64_t>(0, due - now);
    if (timeout < 0 || left < timeout) timeout = left;
  }
  const int64_t held = UsbLineDueUs(s.usb);
  if (held >= 0) {
    int64_t left = std::max<int64_t>(0, held - now);
    if (timeout < 0 || left < timeout) timeout = left;
  }
  int64_t frame = ViewFrame(s.view, now);
  if (frame >= 0 && (timeout < 0 || frame < timeout)) timeout = frame;
  keysDue = ViewKeysDueUs(s.view);
  if (keysDue >= 0) {
    int64_t left = std::max<int64_t>(0, keysDue - now);
    if (timeout < 0 || left < timeout) timeout = left;
  }
  return timeout;
}

// The descriptor the PC's bytes arrive on: the pty, the client or, without one, the
// listening socket.
int PcFd(const Boardsim& s) {
  return !Listening(s) ? s.pty.masterFd : s.connected ? s.conn.fd : s.listener.fd;
}

// The chip's share of every wake-up: it runs on, and what is due goes out: bytes to
// the PC, port changes to the log, notes.
void ServeChip(Boardsim& s) {
  const int64_t now = platform::NowUs();
  ChipRunService(s.run, now);
  for (const std::string& note : ChipRunTakeNotes(s.run)) Note(s, note);
  LogPorts(s);
  // a start first, so that the log tells it before the new program's first bytes
  ChipStart st;
  while (ChipRunTakeStart(s.run, now, st)) StartTaken(s, st);
  SendToPc(s, ChipRunTakeBytes(s.run, now), true);
}

// The PC's side turned readable: a client or its bytes over the network, bytes on the
// pty. False when the pty failed (the terminal given back, the failure told).
bool TakeFromPc(Boardsim& s) {
  if (Listening(s)) {
    ServeNetwork(s);
    return true;
  }
  std::string data, error;
  if (!platform::PtyRead(s.pty.masterFd, data, error)) {
    ViewStop(s.view);
    fprintf(stderr, "boardsim: %s: %s\n", s.pty.slavePath.c_str(), error.c_str());
    return false;
  }
  FromPc(s, data);
  return true;
}

// After every wake-up: the board's timers run (replies due, transfers ended by
// silence) and the view follows the chip.
void KeepBoardGoing(Boardsim& s) {
  std::string out;
  const int64_t now = platform::NowUs();
  BoardTick(s.board, now, out);
  SendToPc(s, out);
  DeliverHeld(s);
  if (PtyStream(s) && (!s.burst.empty() || s.burstCut) && now - s.burstLastUs >= s.opt.gapUs)
    EndBurst(s);
  if (!s.header.empty() && now - s.headerLastUs > kDownloadByteGapUs) PassHeld(s, now);
  if (Listening(s)) ServeNetQueue(s);
  if (s.closing) {
    const int64_t idle = ChipRunLineIdleUs(s.run);
    if (idle >= 0 && now >= idle + 5000) {  // the receiver has stored the last byte
      s.closing = false;
      PtyLines(s, true, false);
      PtyLines(s, false, false);
    }
  }
  if (s.view.on) ViewFollow(s.view, s.run);
}

// Serves the board until a stop signal, the view's quit key or a failed pty (status 3).
int RunBoard(Boardsim& s, int stopFd) {
  while (!platform::StopSignalled()) {
    int64_t keysDue = -1;
    int64_t timeout = WaitTimeoutUs(s, platform::NowUs(), keysDue);
    const int knock = Listening(s) && s.connected ? s.listener.fd : -1;
    int which = platform::WaitReadable(
        {PcFd(s), stopFd, ViewKeysFd(s.view), ViewWakeFd(s.view), knock}, timeout);
    ServeChip(s);
    if (which == 2 || which == 3 || (keysDue >= 0 && platform::NowUs() >= keysDue)) {
      ViewKeys(s.view);
      if (s.view.quit) break;
    }
    if (which == 0) {
      if (!TakeFromPc(s)) return 3;
      ServeChip(s);
    } else if (which == 4) {
      AnotherClient(s);
    }
    KeepBoardGoing(s);
  }
  return 0;
}

// Gives the terminal back, ends the program and closes the link.
void ShutDown(Boardsim& s) {
  ViewStop(s.view);
  ChipRunStop(s.run);
  if (!s.opt.linkPath.empty()) platform::PtyRemoveLink(s.pty.slavePath, s.opt.linkPath);
  if (Listening(s)) {
    platform::ComServerClose(s.conn);
    platform::ComListenerClose(s.listener);
  } else {
    platform::PtyClose(s.pty);
  }
  Note(s, "end");
}

}  // namespace

int BoardsimMain(const BoardsimOptions& opt) {
  Boardsim s;
  s.opt = opt;
  s.startUs = platform::NowUs();
  std::string device;
  int rc = SetUpBoard(s);
  if (rc == 0) rc = OpenLink(s, device);
  // The view takes the terminal before the stop signals are set up, so that SIGINT,
  // SIGTERM and SIGHUP end the loop (which restores the terminal) rather than the
  // terminal layer's own restore-and-die.
  if (rc == 0) rc = StartView(s, device);
  if (rc != 0) return rc;
  int stopFd = platform::StopSignalsInstall();
  Note(s, "device " + device);
  if (s.basicChip) StartBasic(s, "power on");
  if (Reference(s)) {
    // The reference board's firmware powers up; on a pty the stream board holds DTR on.
    std::string error;
    const std::vector<uint8_t> rom(firmware::kImage, firmware::kImage + firmware::kImageSize);
    if (!ChipRunBoot(s.run, rom, PtyStream(s), s.opt.run, platform::NowUs(), error)) {
      fprintf(stderr, "boardsim: %s\n", error.c_str());
      ShutDown(s);
      return 2;
    }
    Note(s, PtyStream(s) ? "firmware up, its receiver waits (DTR held on: a pty has no modem lines)"
                         : "firmware up");
  }
  rc = RunBoard(s, stopFd);
  ShutDown(s);
  return rc;
}

}  // namespace tools
