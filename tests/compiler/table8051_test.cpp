// The shipped macro table and example programs, checked against independent 8051
// tools: every instruction entry against the sdas8051 assembler, and the examples
// run from reset on the s51 simulator. Skipped where the tools are not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiledriver.h"
#include "helpers.h"
#include "platform/files/files.h"
#include "platform/process.h"

namespace compiler {
namespace {

const std::string kExamples = std::string(VK_SOURCE_DIR) + "/examples";

bool HaveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadOrFail(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(platform::ReadFileBytes(path, bytes, error)) << error;
  return bytes;
}

// A fresh folder of its own (mkdtemp under TMPDIR), removed with the object: runs of
// the suite that share TMPDIR never meet in it.
struct ScratchDir {
  explicit ScratchDir(const std::string& prefix) {
    std::string error;
    path = platform::MakePrivateFolder("vk-" + prefix + "-", error);
    EXPECT_FALSE(path.empty()) << error;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
};

// Intel HEX text into address -> byte.
std::map<int, int> ParseIntelHex(const std::string& text) {
  std::map<int, int> bytes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 11 || line[0] != ':') continue;
    const int n = std::stoi(line.substr(1, 2), nullptr, 16);
    const int address = std::stoi(line.substr(3, 4), nullptr, 16);
    if (line.substr(7, 2) != "00") continue;
    for (int i = 0; i < n; ++i) bytes[address + i] = std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16);
  }
  return bytes;
}

struct Instruction {
  std::string statement;  // velkoc source line
  std::string asmForm;    // the table's assembler form
  std::string asmLine;    // with the test values, before the rel target is known
  bool hasRel = false;
};

// Builds the statement and the assembler line for one table entry from the assembler
// form in its comment. Values are given in the order the assembler form names them.
Instruction MakeInstruction(const std::string& name, const std::string& asmForm) {
  Instruction ins;
  ins.asmForm = asmForm;
  ins.statement = name;
  const size_t blank = asmForm.find(' ');
  std::string asmLine = asmForm.substr(0, blank);
  if (blank != std::string::npos) {
    std::stringstream ops(asmForm.substr(blank + 1));
    std::string op;
    int directs = 0;
    bool first = true;
    while (std::getline(ops, op, ',')) {
      std::string value = op, given;
      if (op == "#data") {
        value = "#0x5A", given = "5AH";
      } else if (op == "direct") {
        value = directs++ == 0 ? "0x31" : "0x42";
        given = directs == 1 ? "31H" : "42H";
      } else if (op == "bit" || op == "/bit") {
        value = op[0] == '/' ? "/0x9B" : "0x9B", given = "9BH";
      } else if (op == "#data16") {
        value = "#0x1234", given = "12H 34H";
      } else if (op == "addr16") {
        value = "0x2345", given = "23H 45H";
      } else if (op == "addr11") {
        value = "0x" + std::string(1, name.back()) + "67", given = "67H";
      } else if (op == "rel") {
        value = "@REL@", given = "5", ins.hasRel = true;
      }
      if (!given.empty()) ins.statement += " " + given;
      asmLine += (first ? " " : ",") + value;
      first = false;
    }
  }
  ins.asmLine = asmLine;
  return ins;
}

TEST(ShippedTable, EveryInstructionEntryMatchesTheAssembler) {
  if (!HaveTool("sdas8051") || !HaveTool("sdld")) GTEST_SKIP() << "sdas8051/sdld not installed";
  const std::string table = ReadOrFail(kExamples + "/VELKO.TAB");
  CompilerState s;
  InitCompilerState(s);
  ASSERT_EQ(LoadMacroTableBytes(s.table, table), TableLoad::Loaded);

  // Entry n is line n: every CR ends an entry.
  std::vector<std::string> lines;
  std::stringstream in(table);
  std::string line;
  while (std::getline(in, line, '\r')) lines.push_back(line[0] == '\n' ? line.substr(1) : line);
  ASSERT_EQ(static_cast<int>(lines.size()), s.table.count);

  std::vector<Instruction> instructions;
  std::set<int> opcodes;
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t semi = lines[n].find(';');
    const size_t dash = lines[n].find(" -- ");
    if (semi == std::string::npos || dash == std::string::npos || semi == 0) continue;
    std::string form = lines[n].substr(semi + 1, dash - semi - 1);
    form = form.substr(form.find_first_not_of(' '));
    instructions.push_back(MakeInstruction(s.table.entries[n + 1].name, form));
    opcodes.insert(std::stoi(s.table.entries[n + 1].pattern.substr(0, 2), nullptr, 16));
  }
  // All 255 opcodes (A5h is no instruction) are reachable.
  EXPECT_EQ(opcodes.size(), 255u);
  EXPECT_EQ(opcodes.count(0xA5), 0u);

  // Compile every statement in a row from 0100h; the listing gives each one's place.
  std::string source;
  for (const auto& ins : instructions) source += ins.statement + "\r\n";
  s.startAddress = 0x100;
  auto rec = testing::Compile(s, source);
  ASSERT_EQ(s.errorCode, 0) << s.errorText;
  ASSERT_GE(rec.rows.size(), instructions.size());

  // Each line gets its own .org. The 11-bit jumps and calls go into files of their own:
  // the linker of this tool set fails on several of them in one area.
  std::vector<std::string> files(1);
  for (size_t i = 0; i < instructions.size(); ++i) {
    const int address = std::stoi(rec.rows[i].address, nullptr, 16);
    std::string asmLine = instructions[i].asmLine;
    if (instructions[i].hasRel) {
      const int next = address + static_cast<int>(rec.rows[i].code.size() / 2);
      asmLine.replace(asmLine.find("@REL@"), 5, std::to_string(next + 5));
    }
    instructions[i].asmLine = asmLine;
    const std::string text = "\t.org " + std::to_string(address) + "\n\t" + asmLine + "\n";
    if (instructions[i].asmForm.find("addr11") != std::string::npos) {
      files.push_back(text);
    } else {
      files[0] += text;
    }
  }
  const ScratchDir scratch("table8051");
  const std::filesystem::path& dir = scratch.path;
  std::map<int, int> assembled;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string base = std::string("part") + std::to_string(f);
    std::string error;
    ASSERT_TRUE(platform::SaveFile((dir / (base + ".asm")).string(),
                                          "\t.area CODE (ABS)\n" + files[f], error))
        << error;
    const std::string cmd = "cd '" + dir.string() + "' && sdas8051 -o " + base + ".asm >as.log 2>&1" +
                            " && sdld -i " + base + ".ihx " + base + ".rel </dev/null >ld.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0)
        << files[f].substr(0, 200) << ReadOrFail((dir / "as.log").string())
        << ReadOrFail((dir / "ld.log").string());
    for (auto [address, byte] : ParseIntelHex(ReadOrFail((dir / (base + ".ihx")).string())))
      assembled[address] = byte;
  }

  for (size_t i = 0; i < instructions.size(); ++i) {
    const int address = std::stoi(rec.rows[i].address, nullptr, 16);
    std::string want;
    for (size_t k = 0; k < rec.rows[i].code.size() / 2; ++k) {
      auto it = assembled.find(address + static_cast<int>(k));
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", it == assembled.end() ? 0 : it->second & 0xFF);
      want += it == assembled.end() ? "??" : buf;
    }
    EXPECT_EQ(rec.rows[i].code, want)
        << instructions[i].statement << "  vs  " << instructions[i].asmLine;
  }
  // Nothing more was assembled than velkoc placed.
  EXPECT_EQ(assembled.size(), static_cast<size_t>(s.image.length - 0x100));
}

class ExampleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("s51")) GTEST_SKIP() << "s51 not installed";
    dir_ = scratch_.path;
    // The examples look for VELKO.TAB in the current folder.
    std::filesystem::copy_file(kExamples + "/VELKO.TAB", dir_ / "VELKO.TAB");
  }
  // Compiles an example to Intel HEX; returns the listing.
  std::string Compile(const std::string& name) {
    std::filesystem::copy_file(kExamples + "/" + name + ".VLK", dir_ / (name + ".VLK"));
    const std::string cmd = "cd '" + dir_.string() + "' && '" + VK_BIN_DIR + "/velkoc' -o " +
                            name + ".ihx " + name + ".VLK >listing.txt 2>errors.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadOrFail((dir_ / "errors.txt").string());
    return ReadOrFail((dir_ / "listing.txt").string());
  }
  // The board address listed for the first line that starts with `text`.
  static std::string AddressOf(const std::string& listing, const std::string& text) {
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(text, 0) == 0) return line.substr(41, 4);
    ADD_FAILURE() << "no line " << text;
    return "0000";
  }
  // Runs the simulator until the breakpoint has been hit `hits` times; returns its log.
  std::string Simulate(const std::string& image, const std::string& breakAt, int hits,
                       const std::string& serialArgs, const std::string& afterStop) {
    const std::string cmd = "cd '" + dir_.string() + "' && (echo 'break 0x" + breakAt + " " +
                            std::to_string(hits) + "'; echo go; echo '" + afterStop +
                            "'; echo quit) | timeout 120 s51 -t 8051 -X 11.0592M " + serialArgs +
                            " " + image + " >sim.log 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadOrFail((dir_ / "sim.log").string());
  }
  static double SimulatedSeconds(const std::string& log) {
    const size_t at = log.find(" sec)");
    if (at == std::string::npos) return -1;
    const size_t open = log.rfind('(', at);
    return std::stod(log.substr(open + 1, at - open - 1));
  }
  ScratchDir scratch_{"example"};
  std::filesystem::path dir_;
};

TEST_F(ExampleRun, EchoAnswersEachByteWithThatBytePlusOne) {
  const std::string listing = Compile("ECHO");
  std::string error;
  ASSERT_TRUE(platform::SaveFile((dir_ / "in.bin").string(), std::string("A\xFF" "0", 3), error));
  const std::string log = Simulate("ECHO.ihx", AddressOf(listing, "  CLR TI"), 3,
                                   "-S in=in.bin,out=out.bin", "");
  EXPECT_EQ(ReadOrFail((dir_ / "out.bin").string()), std::string("B\x00" "1", 3)) << log;
}

TEST_F(ExampleRun, BlinkSwitchesTheLampAfterItsDelay) {
  const std::string listing = Compile("BLINK");
  const std::string log =
      Simulate("BLINK.ihx", AddressOf(listing, "  CPL P1.0"), 2, "", "dump sfr 0x90 0x90");
  EXPECT_NE(log.find("0x90 P1:                  0b11111110"), std::string::npos) << log;
  const double seconds = SimulatedSeconds(log);
  EXPECT_GT(seconds, 0.20) << log;  // 200 x 250 x 4 cycles of 1.085 us
  EXPECT_LT(seconds, 0.24) << log;
}

TEST_F(ExampleRun, TimerInterruptSwitchesThePinEverySeventhOverflow) {
  const std::string listing = Compile("TIMER");
  const std::string log =
      Simulate("TIMER.ihx", AddressOf(listing, "  CPL P1.1"), 2, "", "dump sfr 0x90 0x90");
  EXPECT_NE(log.find("0x90 P1:                  0b11111101"), std::string::npos) << log;
  const double seconds = SimulatedSeconds(log);  // 2 x 7 x 65536 cycles
  EXPECT_GT(seconds, 0.98) << log;
  EXPECT_LT(seconds, 1.01) << log;
}

}  // namespace
}  // namespace compiler
