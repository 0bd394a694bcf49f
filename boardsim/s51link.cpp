// Runs s51 as a child process and carries its UART through two named pipes; the
// process, pipe and folder calls are those of platform/process.h.
#include "boardsim/s51link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/serial/pty.h"

namespace tools {
namespace {

constexpr int64_t kStartTimeoutUs = 5'000'000;
constexpr int64_t kStopTimeoutUs = 1'000'000;
constexpr int64_t kWriteTimeoutUs = 5'000'000;

const std::vector<std::string> kFolderFiles = {"image.ihx", "uart.in", "uart.out",
                                               "console.in"};

// Slices after the UART input pipe was last seen holding bytes with the every-cycle
// check still on. Short: the check makes s51 slower than the chip on a loaded host,
// and what s51 still holds in its own buffer afterwards reaches the program one byte
// per console command (two per 5 ms slice) even without it.
constexpr int64_t kCheckOftenSlices = 2;
// Slices sent ahead of the replies (100 ms of chip time, some 20 ms of the host's):
// s51 must never find its console empty while it runs, for it then sleeps 100 ms,
// and the link, a process among others, may answer a reply some milliseconds late.
constexpr size_t kSlicesAhead = 40;
// While s51 runs, its replies are let pile up in the pipe this long before the link
// takes them. s51 writes a reply in many small pieces, and a reader waiting on the pipe
// woke several times per reply (some 700 wake-ups a second, which also made each of
// s51's writes dearer). Taken every 2 ms, several replies come at once; s51 runs at
// most a few slices further past the lead it may have before it is held, and the
// ports still show at the chip's time.
constexpr int64_t kAnswerLookUs = 2000;
// s51 reads its console 99 bytes at a time, one read per command it carries out.
// Every command goes as one line of exactly that size, so each read takes one whole
// command: s51 holds no commands of its own beyond the one it works on, and those
// not yet read can be taken back from the pipe whole (see S51Write).
constexpr size_t kConsoleUnit = 99;
// The expression after each step: P0-P3 in one number, printed as 0x%08x.
constexpr const char* kPortsExpression = "expr /0 (P0<<24)+(P1<<16)+(P2<<8)+P3";

void RemoveTempDir(std::string& dir) {
  platform::RemoveFolder(dir, kFolderFiles);
  dir.clear();
}

// s51 echoes each command as it reads it, and reads its console 99 bytes at a time,
// so the echo of a command read in part can stand before an answer on its line
// ("step 0xffffffff"). An answer therefore counts where it ends its line.
bool PortsAtLineEnd(const std::string& line, unsigned long& value) {
  if (line.size() < 10) return false;
  const char* t = line.c_str() + line.size() - 10;
  if (t[0] != '0' || t[1] != 'x') return false;
  for (int i = 2; i < 10; ++i)
    if (!isxdigit(static_cast<unsigned char>(t[i]))) return false;
  value = std::strtoul(t + 2, nullptr, 16);
  return true;
}

// s51 reads its UART input file in gulps into a buffer of its own and, unless it
// looks at the UART at every cycle (uart0_check_often, which makes the simulation
// about six times as costly), hands the bytes to the program only one per console
// command. So the check is on from the moment bytes are written until the pipe has
// been empty for some slices (s51's buffer is handed on meanwhile), and off otherwise.
std::string UartCheckCommand(S51Link& link) {
  if (!link.checkOften) return std::string();
  if (platform::PipeBytesWaiting(link.inFd) > 0)
    link.slicesSinceFeed = 0;
  else
    ++link.slicesSinceFeed;
  if (link.slicesSinceFeed < kCheckOftenSlices) return std::string();
  link.checkOften = false;
  return "expr uart0_check_often=0\n";
}

// A console command padded with blanks to a line of kConsoleUnit bytes.
std::string ConsoleLine(const std::string& command) {
  std::string line = command;
  if (line.size() < kConsoleUnit - 1) line.append(kConsoleUnit - 1 - line.size(), ' ');
  return line + "\n";
}

bool SendLines(S51Link& link, const std::string& lines) {
  return platform::WriteAllWithin(link.consoleFd, reinterpret_cast<const uint8_t*>(lines.data()),
                                  lines.size(), kWriteTimeoutUs);
}

// A slice: `before` (a UART check command or nothing), the step, the port expression.
void SendSlice(S51Link& link, const std::string& before) {
  int64_t n = PacerSliceInstructions(link.pacer);
  if (n <= 0) return;
  std::string lines = before.empty() ? std::string() : ConsoleLine(before);
  lines += ConsoleLine("step " + std::to_string(n)) + ConsoleLine(kPortsExpression);
  if (!SendLines(link, lines)) return;
  link.queued.push_back(n);
}

void SendSlice(S51Link& link) { SendSlice(link, UartCheckCommand(link)); }

// Takes the commands s51 has not read yet back out of the console pipe (the link holds
// it read-write), so a command can go ahead of them. The slices taken back are the
// newest in `queued`. What s51 has begun goes back in first: the rest of a line it
// has read in part, and the port expression of a step it has.
void TakeBackSlices(S51Link& link) {
  std::string taken;
  uint8_t buf[kConsoleUnit * 16];
  bool ended = false;
  for (;;) {
    size_t n = platform::ReadAvailable(link.consoleFd, buf, sizeof buf, ended);
    taken.append(reinterpret_cast<char*>(buf), n);
    if (n < sizeof buf || ended) break;
  }
  auto startsWith = [&taken](size_t at, const std::string& what) {
    return taken.compare(at, what.size(), what) == 0;
  };
  size_t keep = 0;  // bytes from the front that go back
  if (!taken.empty() && !startsWith(0, "step ") && !startsWith(0, "expr ")) {
    size_t nl = taken.find('\n');
    keep = nl == std::string::npos ? taken.size() : nl + 1;
  }
  if (startsWith(keep, kPortsExpression)) {
    size_t nl = taken.find('\n', keep);
    keep = nl == std::string::npos ? taken.size() : nl + 1;
  }
  if (keep > 0) SendLines(link, taken.substr(0, keep));
  size_t steps = 0;
  for (size_t at = keep; at < taken.size();) {
    if (startsWith(at, "step ")) ++steps;
    size_t nl = taken.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  steps = std::min(steps, link.queued.size());
  link.queued.resize(link.queued.size() - steps);
}

std::string Percent(double speed) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f %%", speed * 100);
  return buf;
}

}  // namespace

void S51Init(S51Link& link) { link = S51Link{}; }

void S51SetProgram(S51Link& link, const std::string& program) { link.program = program; }

void S51SetCrystal(S51Link& link, int64_t xtalHz) {
  link.xtalHz = xtalHz > 0 ? xtalHz : kChipXtalHz;
}

bool S51TakeReply(std::string& answer, S51Reply& reply) {
  static const std::string kSimulated = "Simulated ";
  bool haveTicks = false;
  int64_t ticks = 0;
  size_t at = 0;
  for (;;) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = answer.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    size_t sim = line.find(kSimulated);
    unsigned long v = 0;
    if (sim != std::string::npos) {
      ticks = std::strtoll(line.c_str() + sim + kSimulated.size(), nullptr, 10);
      haveTicks = true;
    } else if (haveTicks && PortsAtLineEnd(line, v)) {
      reply.ticks = ticks;
      for (int i = 0; i < 4; ++i) reply.ports[i] = uint8_t(v >> (24 - 8 * i));
      answer.erase(0, at);
      return true;
    }
  }
}

std::string S51IntelHex(const std::vector<uint8_t>& image) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto put = [&out](uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (size_t at = 0; at < image.size(); at += 16) {
    size_t n = std::min<size_t>(16, image.size() - at);
    uint8_t sum = uint8_t(n + (at >> 8) + at);
    out += ':';
    put(uint8_t(n));
    put(uint8_t(at >> 8));
    put(uint8_t(at));
    put(0);
    for (size_t i = 0; i < n; ++i) {
      put(image[at + i]);
      sum = uint8_t(sum + image[at + i]);
    }
    put(uint8_t(-sum));
    out += "\r\n";
  }
  out += ":00000001FF\r\n";
  return out;
}

bool S51Start(S51Link& link, const std::vector<uint8_t>& image, std::string& error) {
  S51Stop(link);
  std::string program = link.program.empty() ? std::string("s51") : link.program;
  std::string exe = platform::FindProgram(program);
  if (exe.empty()) {
    error = program + ": 8051 simulator not found (install the Debian package sdcc-ucsim)";
    return false;
  }
  if (image.empty() || image.size() > 65536) {
    error = "image of " + std::to_string(image.size()) +
            " bytes: the simulated board takes 1 to 65536 bytes";
    return false;
  }

  link.dir = platform::MakePrivateFolder("vk-s51-", error);
  if (link.dir.empty()) return false;
  std::string hexPath = link.dir + "/image.ihx";
  std::string inPath = link.dir + "/uart.in";
  std::string outPath = link.dir + "/uart.out";
  auto fail = [&link]() {
    S51Stop(link);
    return false;
  };

  if (!platform::WriteNewFile(hexPath, S51IntelHex(image), error) ||
      !platform::MakeNamedPipe(inPath, error) || !platform::MakeNamedPipe(outPath, error))
    return fail();
  // Input side opened read-write: s51's open for reading finds a writer at once, and
  // a write never raises SIGPIPE. Output side opened before s51 so its open for
  // writing does not block.
  link.inFd = platform::OpenNamedPipe(inPath, true, error);
  if (link.inFd < 0) return fail();
  link.outFd = platform::OpenNamedPipe(outPath, false, error);
  if (link.outFd < 0) return fail();

  // s51's console reads the slices from a named pipe and answers on a pipe; it never
  // sees any key of the user. It starts stopped (no -g): the first slice starts it.
  // The link holds the named pipe read-write, like the UART input, so a slice written
  // after s51 ended raises no SIGPIPE.
  std::string consolePath = link.dir + "/console.in";
  if (!platform::MakeNamedPipe(consolePath, error)) return fail();
  link.consoleFd = platform::OpenNamedPipe(consolePath, true, error);
  if (link.consoleFd < 0) return fail();
  int consoleIn = platform::OpenNamedPipe(consolePath, false, error);
  if (consoleIn < 0) return fail();
  platform::SetNonBlocking(consoleIn, false);  // s51 reads its console blocking
  int consoleOut = -1;
  if (!platform::MakePipe(link.answerFd, consoleOut, error)) {
    platform::CloseDescriptor(consoleIn);
    return fail();
  }
  platform::SetNonBlocking(link.answerFd, true);
  std::vector<std::string> args = {"-X", std::to_string(link.xtalHz),
                                   "-S", "in=" + inPath + ",out=" + outPath, hexPath};
  // On a pipe s51's console output is block-buffered and comes only every few
  // replies, which would leave the pacer blind and let s51 run out of queued
  // slices. stdbuf (coreutils) makes it line-buffered; without it pacing is coarser.
  std::string runner = exe;
  std::string stdbuf = platform::FindProgram("stdbuf");
  if (!stdbuf.empty()) {
    args.insert(args.begin(), {"-oL", exe});
    runner = stdbuf;
  }
  int pid = platform::StartBackground(runner, args, consoleIn, consoleOut, error);
  platform::CloseDescriptor(consoleIn);
  platform::CloseDescriptor(consoleOut);
  if (pid < 0) return fail();
  link.pid = pid;

  // Wait until s51 holds both pipes (its UART is up); give up when it ends first.
  int64_t deadline = platform::MonotonicNowUs() + kStartTimeoutUs;
  while (!platform::ProcessHoldsFiles(pid, {inPath, outPath})) {
    std::string how;
    if (platform::BackgroundEnded(pid, how)) {
      link.pid = -1;
      error = exe + ": ended at start " + how + " before serving the serial port";
      return fail();
    }
    if (platform::MonotonicNowUs() > deadline) {
      error = exe + ": did not open its serial port in time";
      return fail();
    }
    platform::MonotonicPauseUs(1000);
  }
  link.sawEnd = false;
  link.imageBytes = image.size();
  PacerInit(link.pacer, link.xtalHz, platform::MonotonicNowUs());
  S51Service(link);
  return true;
}

void S51Stop(S51Link& link) {
  platform::CloseDescriptor(link.outFd);
  platform::CloseDescriptor(link.inFd);
  platform::CloseDescriptor(link.consoleFd);
  platform::CloseDescriptor(link.answerFd);
  if (link.pid > 0) {
    platform::StopBackground(link.pid, kStopTimeoutUs);
    link.pid = -1;
  }
  RemoveTempDir(link.dir);
  link.sawEnd = false;
  link.answer.clear();
  link.queued.clear();
  link.held = false;
  link.notedStop = false;
  link.checkOften = false;
  link.slicesSinceFeed = kCheckOftenSlices;
  link.slices = 0;
  link.lookAtUs = -1;
  for (uint8_t& p : link.ports) p = 0xFF;
  PortsInit(link.portsLine);
}

int S51AnswerFd(const S51Link& link) {
  return S51Running(link) && link.lookAtUs < 0 ? link.answerFd : -1;
}

int64_t S51DueUs(const S51Link& link) {
  if (!S51Running(link)) return -1;
  int64_t due = link.held ? link.pacer.pauseUntilUs : -1;
  int64_t ports = PortsNextDueUs(link.portsLine);
  if (ports >= 0 && (due < 0 || ports < due)) due = ports;
  if (link.lookAtUs >= 0 && (due < 0 || link.lookAtUs < due)) due = link.lookAtUs;
  return due;
}

void S51Service(S51Link& link) {
  if (!S51Running(link) || link.answerFd < 0) return;
  uint8_t buf[8192];
  bool ended = false;
  for (;;) {
    size_t n = platform::ReadAvailable(link.answerFd, buf, sizeof buf, ended);
    link.answer.append(reinterpret_cast<char*>(buf), n);
    if (n < sizeof buf || ended) break;
  }
  if (ended) {
    // s51 closed its console, so it is ending; its UART output tells the end once the
    // program's last bytes are read (S51Read).
    platform::CloseDescriptor(link.answerFd);
    link.queued.clear();
    return;
  }
  int64_t now = platform::MonotonicNowUs();
  if (link.lookAtUs >= 0 && now >= link.lookAtUs) link.lookAtUs = -1;
  S51Reply reply;
  int64_t taken = 0;
  while (!link.queued.empty() && S51TakeReply(link.answer, reply)) {
    ++taken;
    int64_t instructions = link.queued.front();
    link.queued.erase(link.queued.begin());
    ++link.slices;
    if (PacerSliceDone(link.pacer, instructions, reply.ticks, now)) {
      link.notes.push_back(link.pacer.tooSlow
                               ? "host too slow: the simulation runs at " +
                                     Percent(link.pacer.speed) + " of the chip's speed"
                               : "back to the chip's speed (" + Percent(link.pacer.speed) + ")");
    }
    PortsAdd(link.portsLine, PacerDueUs(link.pacer), reply.ports, now);
  }
  PortsAdvance(link.portsLine, now);
  std::copy(link.portsLine.shown, link.portsLine.shown + 4, link.ports);
  if (link.pacer.clockStopped && !link.notedStop) {
    link.notedStop = true;
    link.notes.push_back("the program stopped the chip's clock (power-down)");
  }
  bool hold = PacerPaused(link.pacer, now);
  if (hold != link.held) {
    if (hold)
      platform::PauseBackground(link.pid);
    else
      platform::ResumeBackground(link.pid);
    link.held = hold;
  }
  while (!link.pacer.clockStopped && link.queued.size() < kSlicesAhead) {
    size_t before = link.queued.size();
    SendSlice(link);
    if (link.queued.size() == before) break;
  }
  // Let the next replies pile up, if any are to come: once the clock stopped and the
  // last reply is in, there is nothing to look for but s51's end, which the pipe tells
  // (a look set for replies that came sooner than it is dropped).
  if (link.queued.empty())
    link.lookAtUs = -1;
  else if (taken > 0 && !hold)
    link.lookAtUs = now + kAnswerLookUs;
}

std::vector<std::string> S51TakeNotes(S51Link& link) {
  std::vector<std::string> out;
  out.swap(link.notes);
  return out;
}

bool S51Running(const S51Link& link) { return link.pid > 0 && link.outFd >= 0 && !link.sawEnd; }

int S51Fd(const S51Link& link) { return S51Running(link) ? link.outFd : -1; }

bool S51WaitReadable(S51Link& link, int timeoutMs) {
  int64_t deadline = platform::MonotonicNowUs() + int64_t(timeoutMs) * 1000;
  for (;;) {
    if (!S51Running(link)) return false;
    S51Service(link);
    if (platform::WaitFdReadable(link.outFd, 0)) return true;
    int64_t now = platform::MonotonicNowUs();
    if (now >= deadline) return false;
    int64_t until = deadline;
    int64_t due = S51DueUs(link);
    if (due >= 0 && due < until) until = due;
    // A hold that ran out since S51Service is due now: a negative wait would be no
    // limit at all, and s51, stopped for the hold, would never be let go on.
    platform::WaitReadable({link.outFd, link.answerFd}, std::max<int64_t>(0, until - now));
  }
}

size_t S51Read(S51Link& link, uint8_t* out, size_t max) {
  if (!S51Running(link) || max == 0) return 0;
  bool ended = false;
  size_t n = platform::ReadAvailable(link.outFd, out, max, ended);
  if (ended) link.sawEnd = true;  // s51 closed its end: the simulation is over
  return n;
}

bool S51Write(S51Link& link, const uint8_t* data, size_t size) {
  if (!S51Running(link)) return false;
  if (!platform::WriteAllWithin(link.inFd, data, size, kWriteTimeoutUs)) return false;
  link.slicesSinceFeed = 0;
  if (!link.checkOften && link.answerFd >= 0) {
    // The check goes ahead of the slices queued, so the bytes wait only for the one or
    // two slices s51 has already read.
    // s51 is held meanwhile: finding its console empty between the two, it would sleep
    // 100 ms before it looked again.
    if (!link.held) platform::PauseBackground(link.pid);
    TakeBackSlices(link);
    // s51 takes the bytes in once it has run the slices it still holds.
    int64_t inHand = 0;
    for (int64_t n : link.queued) inHand += n;
    PacerInputAt(link.pacer, PacerChipUs(link.pacer) + PacerInHandUs(link.pacer, inHand),
                 platform::MonotonicNowUs());
    link.checkOften = true;
    SendSlice(link, "expr uart0_check_often=1\n");
    if (!link.held) platform::ResumeBackground(link.pid);
    S51Service(link);
  }
  return true;
}

}  // namespace tools
