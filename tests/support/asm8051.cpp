#include "tests/support/asm8051.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace chiptest {

namespace {

bool HaveTools() {
  return std::system("command -v sdas8051 >/dev/null 2>&1 && command -v sdld >/dev/null 2>&1") == 0;
}

int Hex(const std::string& s, size_t at, size_t n) {
  return int(std::stoul(s.substr(at, n), nullptr, 16));
}

}  // namespace

std::vector<uint8_t> Assemble(const std::string& source, std::string& error) {
  if (!HaveTools()) {
    error = "sdas8051 and sdld are missing (Debian package sdcc)";
    return {};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/chipasm-XXXXXX";
  if (!mkdtemp(dir.data())) {
    error = "cannot make a folder for the assembler";
    return {};
  }
  {
    std::ofstream f(dir + "/t.asm");
    f << "\t.area CODE (ABS)\n" << source << "\n";
  }
  std::string cmd = "cd '" + dir + "' && sdas8051 -plosgff t.rel t.asm >out.txt 2>&1 && sdld -i t.ihx t.rel >>out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  std::vector<uint8_t> bytes;
  if (rc != 0) {
    std::ifstream o(dir + "/out.txt");
    std::stringstream ss;
    ss << o.rdbuf();
    error = "assembler: " + ss.str();
  } else {
    std::ifstream h(dir + "/t.ihx");
    std::string line;
    while (std::getline(h, line)) {
      if (line.size() < 11 || line[0] != ':') continue;
      int n = Hex(line, 1, 2), addr = Hex(line, 3, 4), type = Hex(line, 7, 2);
      if (type != 0) continue;
      if (bytes.size() < size_t(addr + n)) bytes.resize(size_t(addr + n), 0);
      for (int i = 0; i < n; ++i) bytes[size_t(addr + i)] = uint8_t(Hex(line, size_t(9 + 2 * i), 2));
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return bytes;
}

void Load(chip::Chip& c, const std::vector<uint8_t>& program) {
  chip::PowerOn(c);
  for (size_t i = 0; i < program.size() && i < sizeof c.code; ++i) c.code[i] = program[i];
}

bool RunTo(chip::Chip& c, uint16_t pc, uint64_t maxCycles) {
  const uint64_t end = c.cycles + maxCycles;
  while (c.cycles < end) {
    if (c.pc == pc && c.vectorTo < 0) return true;
    chip::Step(c);
  }
  return c.pc == pc;
}

}  // namespace chiptest
