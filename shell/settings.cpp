/*
 * Turns command-line parameters into settings and maps UART base addresses to COM numbers; it
 * keeps no state of its own, so the caller passes the Settings to change and reads the ports to
 * probe from the result.
 */
#include "shell/settings.h"

namespace shell {

void InitSettings(Settings& s) { s = Settings{}; }

int ComNumberOf(uint16_t base) {
  switch (base) {
    case kCom1: return 1;
    case kCom2: return 2;
    case kCom3: return 3;
    case kCom4: return 4;
    default: return 0;
  }
}

CommandLineResult ParseCommandLine(Settings& s, const std::vector<std::string>& args) {
  static const uint16_t bases[4] = {kCom1, kCom2, kCom3, kCom4};
  CommandLineResult r;
  for (const std::string& p : args) {
    bool setting = false;
    if (p.size() == 1 && p[0] >= '1' && p[0] <= '4') {
      int n = p[0] - '0';
      // With "1 3" the last port wins, so comPort ends as kCom3, while portsSelected keeps 1 and
      // 3.
      s.comPort = bases[n - 1];
      r.portsSelected.push_back(n);
      setting = true;
    }
    if (p == "s" || p == "S") {
      s.softText = false;
      setting = true;
    }
    if (p.size() == 2 && (p[0] == 'P' || p[0] == 'p') && p[1] >= '0' && p[1] <= '7') {
      s.startPage = static_cast<int16_t>(p[1] - '0');
      setting = true;
    }
    // A lone "demo" is stored here; a lone "2" is a setting, and "2 demo" has two parameters, so
    // both leave loneName empty.
    if (args.size() == 1 && !setting) r.loneName = p;
  }
  return r;
}

std::vector<std::string> SplitLoaderParams(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace shell
