// The s51 console driven through pipes; see s51peer.h for how its answers are framed.
#include "tests/support/s51peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace chiptest {
namespace {

constexpr int64_t kQuietLimitUs = 5'000'000;  // no answer for this long: s51 is stuck

int64_t NowUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

std::string FindS51() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    if (dir.empty()) dir = ".";
    std::string exe = dir + "/s51";
    if (access(exe.c_str(), X_OK) == 0) return exe;
    at = end + 1;
  }
  return std::string();
}

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%0*x", digits, v);
  return buf;
}

// A marker asks for a sum, so that its answer ("0x5A00002A") never stands in the echo
// of the command ("expr /0 42+0x5a000000").
constexpr uint32_t kMarkerBase = 0x5A000000;
std::string MarkerCommand(uint32_t m) { return "expr /0 " + std::to_string(m) + "+0x5a000000\n"; }

// A hex dump of one line.
std::string DumpCommand(const char* mem, uint32_t from, uint32_t to) {
  return std::string("dump /h ") + mem + " " + Hex(from, 2) + " " + Hex(to, 2) + " " +
         std::to_string(to - from + 1) + "\n";
}

// What one job sends and what its answer must look like.
struct Expect {
  std::string marker1, marker2, marker3;   // the marker answers
  std::vector<std::string> dumpHeads;      // each hex dump's line starts "0xADDR "
  std::vector<size_t> dumpBytes;
};

std::string Compose(S51Peer& peer, const S51Job& job, Expect& e) {
  std::string out = job.setup;
  if (!out.empty() && out.back() != '\n') out += '\n';
  auto marker = [&](std::string& answer) {
    uint32_t m = ++peer.marker & 0xFFFFFF;
    out += MarkerCommand(m);
    answer = Hex(m + kMarkerBase, 8) + "\n";
  };
  marker(e.marker1);
  out += "step " + std::to_string(job.steps) + "\n";
  marker(e.marker2);
  auto dump = [&](const char* mem, uint32_t from, uint32_t to, int digits) {
    out += DumpCommand(mem, from, to);
    e.dumpHeads.push_back(Hex(from, digits) + " ");
    e.dumpBytes.push_back(to - from + 1);
  };
  dump("iram", 0, 0xFF, 2);
  dump("sfr", 0x80, 0xFF, 2);
  for (const auto& r : job.xram) dump("xram", r.first, r.second, 4);
  marker(e.marker3);
  return out;
}

bool IsHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

// The `n` bytes of a hex dump line that starts with `head` at or after `from` and
// before `end`: the first place where the head is followed by n pairs of hex digits
// each after a blank (the echo of our commands has "0x" there instead).
bool FindDump(const std::string& s, size_t from, size_t end, const std::string& head, size_t n,
              uint8_t* out, size_t& after) {
  for (size_t at = s.find(head, from); at != std::string::npos && at < end;
       at = s.find(head, at + 1)) {
    size_t p = at + head.size();
    if (p + 3 * n > end) return false;
    bool ok = true;
    for (size_t i = 0; i < n && ok; ++i) {
      const char* b = s.data() + p + 3 * i;
      ok = IsHex(b[0]) && IsHex(b[1]) && (b[2] == ' ' || (i + 1 == n && b[2] == '\n'));
    }
    if (!ok) continue;
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(strtoul(s.substr(p + 3 * i, 2).c_str(), nullptr, 16));
    after = p + 3 * n;
    return true;
  }
  return false;
}

// Takes one job's answer off the front of `answer`; false while it is incomplete. A
// malformed answer sets `error`. The answers of the commands come in order; the echo
// of what s51 read stands between them, anywhere, so only answers of a form the echo
// never has are looked for: the markers' sums, the step's "Stop at", hex dump lines.
bool TakeAnswer(std::string& answer, const Expect& e, S51Result& r, std::string& error) {
  size_t m3 = answer.find(e.marker3);
  if (m3 == std::string::npos) return false;
  size_t m1 = answer.find(e.marker1);
  size_t m2 = answer.find(e.marker2);
  if (m1 == std::string::npos || m2 == std::string::npos || m1 > m2 || m2 > m3) {
    error = "s51 answers out of order";
    return false;
  }
  size_t stop = answer.find("Stop at 0x", m1);
  size_t sim = stop == std::string::npos ? stop : answer.find(") stepped ", stop);
  if (stop == std::string::npos || sim == std::string::npos || sim > m2) {
    error = "s51 step answer not understood: " + answer.substr(m1, std::min<size_t>(400, m2 - m1));
    return false;
  }
  r.pc = uint16_t(strtoul(answer.c_str() + stop + 10, nullptr, 16));
  r.ticks = strtoull(answer.c_str() + sim + 10, nullptr, 10);
  if (answer.compare(sim + 10 + std::to_string(r.ticks).size(), 6, " ticks") != 0) {
    error = "s51 step answer without its ticks";
    return false;
  }
  size_t at = m2 + e.marker2.size();
  r.xram.clear();
  for (size_t d = 0; d < e.dumpHeads.size(); ++d) {
    std::vector<uint8_t> bytes(e.dumpBytes[d]);
    if (!FindDump(answer, at, m3, e.dumpHeads[d], bytes.size(), bytes.data(), at)) {
      error = "s51 dump " + e.dumpHeads[d] + "not understood";
      return false;
    }
    if (d == 0)
      memcpy(r.iram, bytes.data(), 256);
    else if (d == 1)
      memcpy(r.sfr, bytes.data(), 128);
    else
      r.xram.insert(r.xram.end(), bytes.begin(), bytes.end());
  }
  answer.erase(0, m3 + e.marker3.size());
  return true;
}

bool Exchange(S51Peer& peer, const std::string& send, std::vector<Expect>& expects,
              std::vector<S51Result>& results, std::string& error) {
  size_t sent = 0;
  size_t done = 0;
  int64_t lastAnswer = NowUs();
  while (done < expects.size()) {
    pollfd fds[2] = {{peer.fromS51, POLLIN, 0}, {peer.toS51, POLLOUT, 0}};
    const bool more = sent < send.size();
    int n = poll(fds, more ? 2 : 1, 200);
    if (n < 0 && errno != EINTR) {
      error = std::string("poll: ") + strerror(errno);
      return false;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      ssize_t got = read(peer.fromS51, buf, sizeof buf);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        error = "s51 ended";
        return false;
      }
      if (got > 0) {
        peer.answer.append(buf, size_t(got));
        lastAnswer = NowUs();
        while (done < expects.size()) {
          if (!TakeAnswer(peer.answer, expects[done], results[done], error)) {
            if (!error.empty()) return false;
            break;
          }
          ++done;
        }
      }
    }
    if (more && (fds[1].revents & POLLOUT)) {
      size_t len = std::min<size_t>(send.size() - sent, 4096);
      ssize_t w = write(peer.toS51, send.data() + sent, len);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        error = std::string("writing to s51: ") + strerror(errno);
        return false;
      }
      if (w > 0) {
        sent += size_t(w);
      }
    }
    if (NowUs() - lastAnswer > kQuietLimitUs) {
      error = "s51 gave no answer for 20 s; its last words: " +
              peer.answer.substr(peer.answer.size() > 300 ? peer.answer.size() - 300 : 0);
      return false;
    }
  }
  return true;
}

}  // namespace

bool S51Available() { return !FindS51().empty(); }

std::string S51SetMemory(const char* mem, uint32_t address, const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t at = 0; at < n; at += 32) {
    out += std::string("set memory ") + mem + " " + Hex(uint32_t(address + at), 2);
    for (size_t i = at; i < n && i < at + 32; ++i) out += " " + Hex(bytes[i], 2);
    out += '\n';
  }
  return out;
}

bool S51PeerStart(S51Peer& peer, std::string& error) {
  S51PeerStop(peer);
  std::string exe = FindS51();
  if (exe.empty()) {
    error = "s51 not found (Debian package sdcc-ucsim)";
    return false;
  }
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The child: s51 with the pipes as its console; it dies with the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execl(exe.c_str(), exe.c_str(), "-t", "52", "-b", "-X", "12M", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    error = std::string("fork: ") + strerror(errno);
    close(in[1]);
    close(out[0]);
    return false;
  }
  peer.pid = pid;
  peer.toS51 = in[1];
  peer.fromS51 = out[0];
  fcntl(peer.toS51, F_SETFL, fcntl(peer.toS51, F_GETFL) | O_NONBLOCK);
  fcntl(peer.fromS51, F_SETFL, fcntl(peer.fromS51, F_GETFL) | O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  // Code memory and external RAM start cleared (s51 fills them with noise). s51 stops
  // a run at a push past FFh ("stack overflow"); the chip just goes on at 00h.
  S51Job clear;
  clear.setup = "set error stack off\nset error non-classified off\nfill rom 0 0xffff 0\n"
                "fill xram 0 0xffff 0\n";
  clear.steps = 1;  // (a NOP; every run starts with a reset)
  std::vector<S51Result> results;
  if (!S51PeerRun(peer, {clear}, results, error)) {
    S51PeerStop(peer);
    return false;
  }
  return true;
}

void S51PeerStop(S51Peer& peer) {
  if (peer.toS51 >= 0) close(peer.toS51);
  if (peer.fromS51 >= 0) close(peer.fromS51);
  peer.toS51 = peer.fromS51 = -1;
  if (peer.pid > 0) {
    kill(peer.pid, SIGKILL);
    waitpid(peer.pid, nullptr, 0);
  }
  peer.pid = -1;
  peer.answer.clear();
}

bool S51PeerRun(S51Peer& peer, const std::vector<S51Job>& jobs, std::vector<S51Result>& results,
                std::string& error) {
  results.assign(jobs.size(), S51Result{});
  if (peer.pid <= 0) {
    error = "s51 not started";
    return false;
  }
  std::string send;
  std::vector<Expect> expects(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) send += Compose(peer, jobs[i], expects[i]);
  return Exchange(peer, send, expects, results, error);
}

}  // namespace chiptest
