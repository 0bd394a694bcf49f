// Runs programs side by side and reports medians: the same rounds for each, the order of
// the programs turned round in every other round, so a change in the load of a shared
// machine falls on all of them alike.
//
//   race proc ROUNDS ::: CMD ARGS... ::: CMD ARGS... [::: ...]
//     each command as a whole process, output to /dev/null: wall time from the start to
//     its end as its parent sees it, and its peak resident memory (wait4).
//
//   race screen ROUNDS ::: STAGES CMD ARGS... ::: STAGES CMD ARGS... [::: ...]
//     each command on a fresh 80x25 pseudo-terminal (TERM from the environment).
//     STAGES is a list "TEXT[@KEYS]|TEXT[@KEYS]|...": a stage is reached when its TEXT
//     has been written (after the stage before it) and the program then stays silent
//     for VK_RACE_QUIET_MS (default 200 ms); its time is that of the last byte written
//     before the silence, so it covers the whole screen, not only the text, counted
//     from the start, or from the keys of the stage before when there were any. At each
//     stage the resident memory now (VmRSS) and the peak so far (VmHWM) are read; then
//     KEYS (C escapes: \r \e \xNN) are typed. After the last stage the program gets
//     SIGTERM, and its peak resident memory comes from wait4.
//
// VK_RACE_RATIOS="4/1 5/2" also prints the median (first stage) of command 4 over that
// of command 1, and of 5 over 2 (commands counted from 1 in the order given).
//
// Exit status 1 when a command failed to start, ended with an error (proc) or did not
// reach a stage within VK_RACE_LIMIT_MS (default 20000 ms).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Stage {
  std::string text;
  std::string keys;
};

struct Command {
  std::vector<Stage> stages;  // screen mode only
  std::vector<std::string> argv;
  // One row per round and stage: time (ms), VmRSS and VmHWM (kB); the peak from wait4.
  std::vector<std::vector<double>> times, rss, hwm;
  std::vector<double> peak;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 'e') out.push_back('\x1b');
    else if (c == 'x' && i + 2 < s.size() + 1) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<Stage> ParseStages(const std::string& list) {
  std::vector<Stage> stages;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, '|')) {
    Stage st;
    const size_t at = part.find('@');
    st.text = part.substr(0, at);
    if (at != std::string::npos) st.keys = Unescape(part.substr(at + 1));
    stages.push_back(st);
  }
  return stages;
}

std::vector<char*> Argv(Command& c) {
  std::vector<char*> v;
  for (std::string& a : c.argv) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

long StatusField(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

bool RunProc(Command& c) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = Argv(c);
  pid_t pid = -1;
  const double start = NowMs();
  const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) {
    std::fprintf(stderr, "race: cannot start %s: %s\n", argv[0], std::strerror(e));
    return false;
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double end = NowMs();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "race: %s ended with status %d\n", argv[0], status);
    return false;
  }
  c.times.push_back({end - start});
  c.peak.push_back(double(ru.ru_maxrss));
  return true;
}

bool RunScreen(Command& c) {
  const int quietMs = EnvInt("VK_RACE_QUIET_MS", 200);
  const int limitMs = EnvInt("VK_RACE_LIMIT_MS", 20000);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const std::string slaveName = ptsname(master);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  std::vector<char*> argv = Argv(c);
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::string seen;
  size_t searchFrom = 0;
  double last = start;
  double from = start;  // the start, or when keys were typed last
  bool ok = true;
  std::vector<double> times, rss, hwm;
  for (const Stage& st : c.stages) {
    bool found = false;
    for (;;) {
      const double now = NowMs();
      if (now - start > limitMs) {
        std::fprintf(stderr, "race: %s: no \"%s\" within %d ms\n", argv[0], st.text.c_str(),
                     limitMs);
        ok = false;
        break;
      }
      if (!found) {
        const size_t at = seen.find(st.text, searchFrom);
        if (at != std::string::npos) {
          found = true;
          searchFrom = at + st.text.size();
        }
      }
      if (found && now - last >= quietMs) break;
      pollfd p{master, POLLIN, 0};
      const int wait = found ? std::max(1, int(quietMs - (now - last))) : 50;
      if (poll(&p, 1, wait) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) {
        std::fprintf(stderr, "race: %s ended before \"%s\"\n", argv[0], st.text.c_str());
        ok = false;
        break;
      }
      last = NowMs();
      seen.append(buf, size_t(n));
    }
    if (!ok) break;
    times.push_back(last - from);
    rss.push_back(double(StatusField(pid, "VmRSS:")));
    hwm.push_back(double(StatusField(pid, "VmHWM:")));
    if (!st.keys.empty()) {
      from = NowMs();
      if (write(master, st.keys.data(), st.keys.size()) < 0) ok = false;
    }
  }
  kill(pid, SIGTERM);
  // Whatever the program writes while it ends is read away, so it never blocks on a full pty.
  int status = 0;
  rusage ru{};
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, &ru);
    if (r == pid) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[65536];
      if (read(master, buf, sizeof buf) <= 0) {
        wait4(pid, &status, 0, &ru);
        break;
      }
    }
  }
  close(master);
  if (!ok) return false;
  c.times.push_back(times);
  c.rss.push_back(rss);
  c.hwm.push_back(hwm);
  c.peak.push_back(double(ru.ru_maxrss));
  return true;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const double pos = q * double(v.size() - 1);
  const size_t lo = size_t(pos);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

std::vector<double> Column(const std::vector<std::vector<double>>& rows, size_t k) {
  std::vector<double> col;
  for (const auto& r : rows) col.push_back(r[k]);
  return col;
}

std::string Name(const Command& c) {
  std::string s;
  for (const std::string& a : c.argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[1], "proc") != 0 && std::strcmp(argv[1], "screen") != 0) ||
      std::strcmp(argv[3], ":::") != 0) {
    std::fprintf(stderr,
                 "usage: race proc ROUNDS ::: CMD ARGS... [::: CMD ARGS...]\n"
                 "       race screen ROUNDS ::: STAGES CMD ARGS... [::: STAGES CMD ARGS...]\n");
    return 2;
  }
  const bool screen = std::strcmp(argv[1], "screen") == 0;
  const int rounds = std::atoi(argv[2]);
  std::vector<Command> cmds;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], ":::") == 0) {
      cmds.emplace_back();
      if (screen && i + 1 < argc) cmds.back().stages = ParseStages(argv[++i]);
      continue;
    }
    cmds.back().argv.push_back(argv[i]);
  }
  for (const Command& c : cmds)
    if (c.argv.empty()) {
      std::fprintf(stderr, "race: an empty command\n");
      return 2;
    }
  signal(SIGPIPE, SIG_IGN);
  double loadBefore[3] = {};
  getloadavg(loadBefore, 3);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < cmds.size(); ++k) {
      Command& c = cmds[r % 2 == 0 ? k : cmds.size() - 1 - k];
      if (!(screen ? RunScreen(c) : RunProc(c))) return 1;
    }
  }
  double loadAfter[3] = {};
  getloadavg(loadAfter, 3);
  std::printf("%d rounds, load average %.2f before, %.2f after (1 min)\n", rounds, loadBefore[0],
              loadAfter[0]);
  for (const Command& c : cmds) {
    std::printf("%s\n", Name(c).c_str());
    const size_t stages = screen ? c.stages.size() : 1;
    for (size_t k = 0; k < stages; ++k) {
      const std::vector<double> t = Column(c.times, k);
      std::printf("  %-24s median %8.3f ms  (p10 %.3f, p90 %.3f)",
                  screen ? ("\"" + c.stages[k].text + "\"").c_str() : "whole process",
                  Quantile(t, 0.5), Quantile(t, 0.1), Quantile(t, 0.9));
      if (screen)
        std::printf("  rss %.1f MB, hwm %.1f MB", Quantile(Column(c.rss, k), 0.5) / 1024,
                    Quantile(Column(c.hwm, k), 0.5) / 1024);
      std::printf("\n");
    }
    std::printf("  %-24s median %8.1f MB (p10 %.1f, p90 %.1f)\n", "peak resident",
                Quantile(c.peak, 0.5) / 1024, Quantile(c.peak, 0.1) / 1024,
                Quantile(c.peak, 0.9) / 1024);
  }
  if (const char* ratios = std::getenv("VK_RACE_RATIOS")) {
    std::stringstream in(ratios);
    std::string pair;
    while (in >> pair) {
      const size_t slash = pair.find('/');
      const size_t a = size_t(std::atoi(pair.c_str())), b = size_t(std::atoi(pair.c_str() + slash + 1));
      if (slash == std::string::npos || a < 1 || b < 1 || a > cmds.size() || b > cmds.size()) continue;
      const double ta = Quantile(Column(cmds[a - 1].times, 0), 0.5);
      const double tb = Quantile(Column(cmds[b - 1].times, 0), 0.5);
      std::printf("%s / %s: %.2f\n", Name(cmds[a - 1]).c_str(), Name(cmds[b - 1]).c_str(), ta / tb);
    }
  }
  return 0;
}
