#include <term.h>

#include <string>

#include "platform/terminal/terminalstate.h"

namespace platform {
namespace terminaldetail {
namespace {

// Terminfo strings may hold padding ("$<5>"); tputs turns them into what is really sent.
std::string* g_tputsTarget = nullptr;
int TputsChar(int c) {
  g_tputsTarget->push_back(char(c));
  return c;
}
std::string Expand(const char* cap) {
  std::string out;
  g_tputsTarget = &out;
  tputs(cap, 1, TputsChar);
  g_tputsTarget = nullptr;
  return out;
}

// Plain capabilities are expanded once; parameterised ones (cup, setaf, setab) are kept
// raw, their parameters expanded when sent (CapParam).
std::string Cap(const char* name, bool parameterised = false) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return parameterised ? std::string(s) : Expand(s);
}

// What tputs sends for each padding of the parameterised strings: it does not depend on
// the parameters, so the painter puts it in after tparm without a terminal set up.
void NotePadding(TerminalCaps& c) {
  c.padding.clear();
  for (const std::string* cap : {&c.cupSeq, &c.csrSeq, &c.setafSeq, &c.setabSeq, &c.hpaSeq,
                                 &c.vpaSeq, &c.cufSeq, &c.echSeq}) {
    for (size_t at = cap->find("$<"); at != std::string::npos; at = cap->find("$<", at + 2)) {
      const size_t end = cap->find('>', at);
      if (end == std::string::npos) break;
      std::string delay = cap->substr(at, end + 1 - at);
      bool known = false;
      for (const auto& entry : c.padding) known = known || entry.first == delay;
      if (!known) c.padding.emplace_back(delay, Expand(delay.c_str()));
    }
  }
}

void LoadMotionCaps(TerminalCaps& c) {
  c.crSeq = Cap("cr");
  // A line feed moves down one row and scrolls only at the bottom of the scroll region
  // or of the screen; another down-motion string might behave otherwise.
  std::string down = Cap("cud1");
  c.lineFeedSeq = down == "\n" ? down : "";
  c.leftSeq = Cap("cub1");
  c.upSeq = Cap("cuu1");
  c.rightSeq = Cap("cuf1");
  c.hpaSeq = Cap("hpa", true);
  c.vpaSeq = Cap("vpa", true);
  c.cufSeq = Cap("cuf", true);
  c.echSeq = Cap("ech", true);
  c.elSeq = Cap("el");
  // DECSC/DECRC save and restore the attribute with the cursor; another save string may
  // keep the position alone, which would leave the attribute in effect unknown.
  c.saveSeq = Cap("sc");
  c.restoreSeq = Cap("rc");
  if (c.saveSeq != "\x1b" "7" || c.restoreSeq != "\x1b" "8") c.saveSeq = c.restoreSeq = "";
  c.bce = tigetflag(const_cast<char*>("bce")) > 0;
}

}  // namespace

bool LoadCaps(const char* termName, int outFd, TerminalCaps& c, std::string& error) {
  int err = 0;
  if (setupterm(termName, outFd, &err) != 0) {
    error = std::string("TERM=") + termName + ": unknown terminal type (no terminfo entry)";
    return false;
  }
  c.enterCaSeq = Cap("smcup");
  c.exitCaSeq = Cap("rmcup");
  c.hideSeq = Cap("civis");
  c.normalSeq = Cap("cnorm");
  c.visibleSeq = Cap("cvvis");
  c.clearSeq = Cap("clear");
  c.resetSeq = Cap("sgr0");
  c.boldSeq = Cap("bold");
  c.reverseSeq = Cap("rev");
  c.bellSeq = Cap("bel");
  c.cupSeq = Cap("cup", true);
  c.csrSeq = Cap("csr", true);
  c.scrollUpSeq = Cap("ind");
  c.scrollDownSeq = Cap("ri");
  c.setafSeq = Cap("setaf", true);
  c.setabSeq = Cap("setab", true);
  LoadMotionCaps(c);
  NotePadding(c);
  c.colours = tigetnum(const_cast<char*>("colors"));
  if (c.colours < 0) c.colours = 0;
  std::string tn = termName;
  c.cursorStyle = !Cap("Ss").empty() || tn.rfind("xterm", 0) == 0 || tn.rfind("tmux", 0) == 0;
  if (c.cupSeq.empty()) {
    error = std::string("TERM=") + termName + ": the terminal cannot place the cursor";
    return false;
  }
  return true;
}

}  // namespace terminaldetail
}  // namespace platform
