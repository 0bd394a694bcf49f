// Runs s51 as a child process and carries its UART through two named pipes; the
// process, pipe and folder calls are those of platform/process.h.
#include "tools/boardsim/s51link.h"

#include <algorithm>

#include "platform/process.h"

namespace tools {
namespace {

constexpr int64_t kStartTimeoutUs = 5'000'000;
constexpr int64_t kStopTimeoutUs = 1'000'000;
constexpr int64_t kWriteTimeoutUs = 5'000'000;

const std::vector<std::string> kFolderFiles = {"image.ihx", "s51.cfg", "uart.in", "uart.out"};

void RemoveTempDir(std::string& dir) {
  platform::RemoveFolder(dir, kFolderFiles);
  dir.clear();
}

}  // namespace

void S51Init(S51Link& link) { link = S51Link{}; }

void S51SetProgram(S51Link& link, const std::string& program) { link.program = program; }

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
  std::string cfgPath = link.dir + "/s51.cfg";
  std::string inPath = link.dir + "/uart.in";
  std::string outPath = link.dir + "/uart.out";
  auto fail = [&link]() {
    S51Stop(link);
    return false;
  };

  // The start-up commands make s51 look for UART input at every cycle. Given with -e
  // they would run only once the console gets to them, some 300 ms into the run, and
  // until then each received byte waits that long; a -C file runs before the start.
  if (!platform::WriteNewFile(hexPath, S51IntelHex(image), error) ||
      !platform::WriteNewFile(cfgPath, "expr uart0_check_often=1\n", error) ||
      !platform::MakeNamedPipe(inPath, error) || !platform::MakeNamedPipe(outPath, error))
    return fail();
  // Input side opened read-write: s51's open for reading finds a writer at once, and
  // a write never raises SIGPIPE. Output side opened before s51 so its open for
  // writing does not block.
  link.inFd = platform::OpenNamedPipe(inPath, true, error);
  if (link.inFd < 0) return fail();
  link.outFd = platform::OpenNamedPipe(outPath, false, error);
  if (link.outFd < 0) return fail();

  // s51's console reads this pipe, which stays open and silent while s51 runs, so the
  // console neither sees end of input nor any key of the user.
  int consoleIn = -1;
  if (!platform::MakePipe(consoleIn, link.consoleFd, error)) return fail();
  std::vector<std::string> args = {"-C", cfgPath, "-X", "11.0592M",
                                   "-S", "in=" + inPath + ",out=" + outPath,
                                   "-g", hexPath};
  int pid = platform::StartBackground(exe, args, consoleIn, error);
  platform::CloseDescriptor(consoleIn);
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
  return true;
}

void S51Stop(S51Link& link) {
  platform::CloseDescriptor(link.outFd);
  platform::CloseDescriptor(link.inFd);
  platform::CloseDescriptor(link.consoleFd);
  if (link.pid > 0) {
    platform::StopBackground(link.pid, kStopTimeoutUs);
    link.pid = -1;
  }
  RemoveTempDir(link.dir);
  link.sawEnd = false;
}

bool S51Running(const S51Link& link) { return link.pid > 0 && link.outFd >= 0 && !link.sawEnd; }

int S51Fd(const S51Link& link) { return S51Running(link) ? link.outFd : -1; }

bool S51WaitReadable(const S51Link& link, int timeoutMs) {
  if (!S51Running(link)) return false;
  return platform::WaitFdReadable(link.outFd, timeoutMs);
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
  return platform::WriteAllWithin(link.inFd, data, size, kWriteTimeoutUs);
}

}  // namespace tools
