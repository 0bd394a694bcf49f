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
// raw and expanded after tparm.
std::string Cap(const char* name, bool parameterised = false) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return parameterised ? std::string(s) : Expand(s);
}

void LoadMotionCaps(Caps& c) {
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

bool LoadCaps(const char* termName, int outFd, Caps& c, std::string& error) {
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

std::string Param(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  char* s = tparm(const_cast<char*>(cap.c_str()), a, b, 0, 0, 0, 0, 0, 0, 0);
  return s ? Expand(s) : "";
}

}  // namespace terminaldetail
}  // namespace platform
