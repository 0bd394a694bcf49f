#include "boardsim/basicboard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace tools {
namespace {

// Recursive-descent reader of the few expressions the simulator knows:
//   expr := term { (+|-) term } ; term := factor { (*|/) factor }
//   factor := number | CBY(expr) | PORT1 | (expr) | - factor
struct Parser {
  const BasicBoard& board;
  const std::string& s;
  size_t i = 0;
  bool ok = true;
  int depth = 0;

  void Blanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  bool Word(const char* w) {
    Blanks();
    size_t n = 0;
    while (w[n]) {
      if (i + n >= s.size() || std::toupper((unsigned char)s[i + n]) != w[n]) return false;
      ++n;
    }
    i += n;
    return true;
  }
  bool Char(char c) {
    Blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  double Factor() {
    if (++depth > 64) {
      ok = false;
      return 0;
    }
    double v = 0;
    Blanks();
    if (Char('-')) {
      v = -Factor();
    } else if (Char('(')) {
      v = Expr();
      if (!Char(')')) ok = false;
    } else if (Word("CBY")) {
      if (!Char('(')) ok = false;
      double a = Expr();
      if (!Char(')')) ok = false;
      long n = (std::isfinite(a) && a >= 0 && a < 65536) ? long(a) : -1;
      if (n < 0) ok = false;
      v = (n >= 0 && size_t(n) < board.rom.size()) ? board.rom[size_t(n)] : 0;
    } else if (Word("PORT1")) {
      v = board.port1;
    } else if (i < s.size() && (std::isdigit((unsigned char)s[i]) || s[i] == '.')) {
      size_t start = i;
      while (i < s.size() && (std::isdigit((unsigned char)s[i]) || s[i] == '.')) ++i;
      std::string num = s.substr(start, i - start);
      char* end = nullptr;
      v = std::strtod(num.c_str(), &end);
      if (end != num.c_str() + num.size()) ok = false;
    } else {
      ok = false;
    }
    --depth;
    return v;
  }
  double Term() {
    double v = Factor();
    for (;;) {
      if (Char('*'))
        v *= Factor();
      else if (Char('/')) {
        double d = Factor();
        if (d == 0) ok = false;
        else v /= d;
      } else
        return v;
    }
  }
  double Expr() {
    double v = Term();
    for (;;) {
      if (Char('+'))
        v += Term();
      else if (Char('-'))
        v -= Term();
      else
        return v;
    }
  }
  bool AtEnd() {
    Blanks();
    return i >= s.size();
  }
};

const char* kBadSyntax = "ERROR: BAD SYNTAX";

int ToByte(double v) {
  if (!std::isfinite(v)) return 0;
  double r = std::fmod(std::trunc(v), 256.0);
  return int(r < 0 ? r + 256 : r);
}

std::string Upper(const std::string& s) {
  std::string u = s;
  bool inString = false;
  for (char& c : u) {
    if (c == '"') inString = !inString;
    if (!inString) c = char(std::toupper((unsigned char)c));
  }
  return u;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// PRINT items: strings in quotes and expressions, separated by , or ;
bool PrintItems(BasicBoard& b, const std::string& args, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && args[i] == ' ') ++i;
    if (i >= args.size()) break;
    if (args[i] == '"') {
      size_t end = args.find('"', i + 1);
      if (end == std::string::npos) return false;
      out += args.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = i;
      int paren = 0;
      while (end < args.size() && !(paren == 0 && (args[end] == ',' || args[end] == ';'))) {
        if (args[end] == '(') ++paren;
        if (args[end] == ')') --paren;
        ++end;
      }
      std::string e = args.substr(i, end - i);
      Parser p{b, e};
      double v = p.Expr();
      if (!p.ok || !p.AtEnd()) return false;
      out += BasicFormatNumber(v);
      i = end;
    }
    while (i < args.size() && args[i] == ' ') ++i;
    if (i < args.size() && (args[i] == ',' || args[i] == ';')) ++i;
  }
  out += "\r\n";
  return true;
}

const char* kErrorAnswer = "\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>";
const char* kPrompt = "\r\n>";

// An answer that comes once the interpreter has worked workUs; until then what the PC
// sends is lost.
void AnswerAfter(BasicBoard& b, int64_t nowUs, int64_t workUs, const std::string& text) {
  if (b.quick) workUs = 0;
  const int64_t due = std::max(nowUs, b.busyUntilUs) + workUs;
  b.busyUntilUs = due;
  b.later.emplace_back(due, text);
}

// How long PWM a,b,c keeps the chip busy: c periods of a + b machine cycles.
int64_t PwmUs(const int v[3]) {
  return int64_t(v[2]) * (int64_t(v[0]) + v[1]) * kBasicCycleNs / 1000;
}

}  // namespace

std::vector<uint8_t> GeneratedRom() {
  std::vector<uint8_t> rom(8192);
  uint32_t x = 0x2F8u * 2654435761u;
  for (size_t n = 0; n < rom.size(); ++n) {
    x = x * 1664525u + 1013904223u;
    rom[n] = uint8_t(x >> 24);
  }
  rom[0] = 0x00;     // make sure the edge values are there at known places
  rom[1] = 0xFF;
  rom[8191] = 0x41;
  return rom;
}

std::string BasicFormatNumber(double v) {
  char buf[64];
  double a = std::fabs(v);
  if (a == std::floor(a) && a < 1e15)
    snprintf(buf, sizeof buf, "%.0f", a);
  else
    snprintf(buf, sizeof buf, "%.9g", a);
  return std::string(v < 0 ? "-" : " ") + buf + " ";
}

void BasicInit(BasicBoard& b, const std::vector<uint8_t>& rom) {
  b = BasicBoard();
  b.rom = rom;
}

std::string BasicExecute(BasicBoard& b, const std::string& statement) {
  std::string st = Trim(Upper(statement));
  if (st.empty() || st.rfind("REM", 0) == 0) return "";
  if (st.rfind("PRINT", 0) == 0) {
    std::string out;
    if (!PrintItems(b, st.substr(5), out)) return std::string(kBadSyntax) + "\r\n";
    return out;
  }
  if (st.rfind("PORT1", 0) == 0) {
    Parser p{b, st};
    p.i = 5;
    if (!p.Char('=')) return std::string(kBadSyntax) + "\r\n";
    double v = p.Expr();
    if (!p.ok || !p.AtEnd()) return std::string(kBadSyntax) + "\r\n";
    b.port1 = ToByte(v);
    return "";
  }
  if (st.rfind("PWM", 0) == 0) {
    std::string args = st.substr(3);
    int vals[3];
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
      size_t end = args.find(',', pos);
      if ((k < 2) != (end != std::string::npos)) return std::string(kBadSyntax) + "\r\n";
      std::string e = args.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      Parser p{b, e};
      double v = p.Expr();
      if (!p.ok || !p.AtEnd() || v < 0 || v > 65535) return std::string(kBadSyntax) + "\r\n";
      vals[k] = int(v);
      pos = end + 1;
    }
    for (int k = 0; k < 3; ++k) b.pwm[k] = vals[k];
    return "";
  }
  if (st == "END" || st == "STOP") {
    b.running = false;
    return "";
  }
  if (st.rfind("GOTO", 0) == 0 && b.running) {
    Parser p{b, st};
    p.i = 4;
    double v = p.Expr();
    if (!p.ok || !p.AtEnd() || !b.program.count(int(v))) return std::string(kBadSyntax) + "\r\n";
    b.runLine = int(v);
    return "";
  }
  return std::string(kBadSyntax) + "\r\n";
}

bool BasicRunning(const BasicBoard& b) { return b.running || b.startRun; }

std::string BasicListLine(int number, const std::string& text) {
  std::string out = std::to_string(number);
  do out.push_back(' '); while (out.size() < 7);
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (c == ':' && !inString) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " :  ";
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

// One statement of the running program.
void RunStatement(BasicBoard& b, std::string& out) {
  auto it = b.program.lower_bound(b.runLine);
  if (it == b.program.end()) {
    b.running = false;
    out += "\r\nREADY\r\n>";
    return;
  }
  b.currentLine = it->first;
  auto next = std::next(it);
  b.runLine = next == b.program.end() ? it->first + 1 : next->first;
  std::string text = BasicExecute(b, it->second);
  if (text.rfind(kBadSyntax, 0) == 0) {
    std::string number = BasicFormatNumber(it->first);
    number.pop_back();
    out += "\r\n\r\n" + std::string(kBadSyntax) + " - IN LINE " + number + "\r\nREADY\r\n>";
    b.running = false;
    return;
  }
  out += text;
  if (!b.running) out += "\r\nREADY\r\n>";
}

// A whole line typed (CR received) at nowUs.
void LineEntered(BasicBoard& b, int64_t nowUs, std::string& out) {
  std::string line = Trim(b.line);
  b.line.clear();
  std::string upper = Upper(line);
  if (!line.empty() && std::isdigit((unsigned char)line[0])) {
    size_t i = 0;
    long num = 0;
    while (i < line.size() && std::isdigit((unsigned char)line[i]) && num < 100000)
      num = num * 10 + (line[i++] - '0');
    std::string rest = Trim(line.substr(i));
    if (num < 1 || num > 65535) {
      out += "\r\n";
      AnswerAfter(b, nowUs, kBasicStatementUs, kErrorAnswer);
      return;
    }
    if (rest.empty())
      b.program.erase(int(num));
    else
      b.program[int(num)] = rest;
    AnswerAfter(b, nowUs, b.cleared ? kBasicClearUs : kBasicLineUs, kPrompt);
    b.cleared = false;
    return;
  }
  out += "\r\n";
  if (line.empty()) {
    out += ">";
  } else if (upper == "LIST") {
    for (const auto& [num, text] : b.program) out += BasicListLine(num, text) + "\r\n";
    out += "\r\nREADY\r\n>";
  } else if (upper == "NEW") {
    b.program.clear();
    b.cleared = true;
    out += kPrompt;
  } else if (upper == "RUN") {
    // It clears the variables first, then runs.
    b.cleared = true;
    b.busyUntilUs = std::max(nowUs, b.busyUntilUs) + (b.quick ? 0 : kBasicClearUs);
    b.startRun = true;
  } else if (upper.rfind("PWM", 0) == 0) {
    std::string text = BasicExecute(b, line);
    if (text.empty()) AnswerAfter(b, nowUs, PwmUs(b.pwm), kPrompt);
    else AnswerAfter(b, nowUs, kBasicStatementUs, kErrorAnswer);
  } else {
    std::string text = BasicExecute(b, line);
    if (text.rfind(kBadSyntax, 0) == 0)
      AnswerAfter(b, nowUs, kBasicStatementUs, kErrorAnswer);
    else
      AnswerAfter(b, nowUs, upper.rfind("PRINT", 0) == 0 ? kBasicQueryUs : kBasicStatementUs,
                  text + kPrompt);
  }
}

}  // namespace

void BasicTick(BasicBoard& b, int64_t nowUs, std::string& out) {
  while (!b.later.empty() && b.later.front().first <= nowUs) {
    out += b.later.front().second;
    b.later.pop_front();
  }
  if (b.startRun && nowUs >= b.busyUntilUs) {
    b.startRun = false;
    if (b.program.empty()) {
      out += "\r\nREADY\r\n>";
    } else {
      b.running = true;
      b.runLine = b.program.begin()->first;
    }
    return;
  }
  if (b.running) RunStatement(b, out);
}

int64_t BasicNextUs(const BasicBoard& b, int64_t nowUs) {
  int64_t next = -1;
  if (!b.later.empty()) next = b.later.front().first;
  if (b.startRun && (next < 0 || b.busyUntilUs < next)) next = b.busyUntilUs;
  if (b.running && (next < 0 || nowUs + 1000 < next)) next = nowUs + 1000;
  return next;
}

void BasicFeed(BasicBoard& b, uint8_t byte, int64_t nowUs, std::string& out) {
  if (nowUs < b.busyUntilUs || b.startRun) return;  // working: no flow control, it is lost
  if (b.awaitingBaud) {
    b.awaitingBaud = false;
    if (byte == ' ') {
      out += "\r\n*BASIC-52 IMITATION*\r\nREADY\r\n>";
      return;
    }
  }
  if (b.running) {
    if (byte == 3) {
      b.running = false;
      std::string number = BasicFormatNumber(b.currentLine);
      number.pop_back();  // "STOP - IN LINE  100": the sign place, no blank after
      out += "\r\nSTOP - IN LINE " + number + "\r\nREADY\r\n>";
    }
    return;  // a running program takes no typing
  }
  if (byte == 3 || byte == 10) return;
  if (byte == 8 || byte == 127) {
    if (!b.line.empty()) {
      b.line.pop_back();
      out += "\b \b";
    }
    return;
  }
  if (byte != 13) {
    out.push_back(char(byte));
    // Other control bytes (Esc, the 0 of a PC's extended key, which a terminal passes
    // on) are echoed but are no part of the line.
    if (byte >= 32 && b.line.size() < 255) b.line.push_back(char(byte));
    return;
  }
  LineEntered(b, nowUs, out);
}

}  // namespace tools
