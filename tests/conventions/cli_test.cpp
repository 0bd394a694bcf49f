// Each program answers --help and --version before it touches a port or a file, and
// refuses an unknown option with its usage. The COM ports all name a pseudo-terminal
// this test holds locked: a program that opened one would fail with "busy", and
// anything sent to the board would arrive on the master side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "platform/serial/port.h"
#include "platform/serial/pty.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own (mkdtemp): two runs of the suite may share TMPDIR.
    std::string error;
    dir = platform::MakePrivateFolder("vk-conv-", error);
    ASSERT_FALSE(dir.empty()) << error;
    fs::create_directories(dir / "work");
    ASSERT_TRUE(platform::PtyCreate(board, error)) << error;
    ASSERT_TRUE(platform::SerialOpenPath(holder, board.slavePath, error)) << error;
  }
  void TearDown() override {
    platform::SerialClose(holder);
    platform::PtyClose(board);
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Runs the program in the empty folder work/, standard input from /dev/null.
  ProgramRun Program(const std::string& program, const std::string& args,
                     const std::string& extraEnv = "") {
    std::string env = extraEnv + " ";
    for (int n = 1; n <= 4; ++n) env += "COM" + std::to_string(n) + "='" + board.slavePath + "' ";
    const std::string cmd = "cd '" + (dir / "work").string() + "' && " + env + "'" +
                            std::string(VK_BIN_DIR) + "/" + program + "' " + args + " < /dev/null > '" +
                            (dir / "out").string() + "' 2> '" + (dir / "err").string() +
                            "'; echo $? > '" + (dir / "status").string() + "'";
    ProgramRun r;
    if (std::system(cmd.c_str()) != 0) return r;
    r.status = std::atoi(ReadAll(dir / "status").c_str());
    r.out = ReadAll(dir / "out");
    r.err = ReadAll(dir / "err");
    return r;
  }
  // What reached the board's side of the pseudo-terminal.
  std::string BoardGot() {
    std::string got, error;
    platform::PtyRead(board.masterFd, got, error);
    return got;
  }
  bool WorkIsEmpty() { return fs::is_empty(dir / "work"); }

  fs::path dir;
  platform::PtyPair board;
  platform::SerialPort holder;
};

const char* const kPrograms[] = {"velko",   "velkoc",  "quorbel",  "romdump", "portdemo",
                                 "sendfile", "sfrdemo", "echotest", "boardsim"};

TEST_F(Conventions, HelpAndVersionAnswerWithoutTouchingPortOrFiles) {
  for (const char* p : kPrograms) {
    SCOPED_TRACE(p);
    ProgramRun help = Program(p, "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("sage: " + std::string(p)), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    ProgramRun version = Program(p, "--version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(p) + " (velko kit) " VK_VERSION "\n");
    EXPECT_EQ(BoardGot(), "") << "the board's line was touched";
    EXPECT_TRUE(WorkIsEmpty()) << "a file was written";
  }
}

TEST_F(Conventions, AnUnknownOptionGivesTheUsageOnStandardErrorAndStatusTwo) {
  for (const char* p : kPrograms) {
    SCOPED_TRACE(p);
    ProgramRun r = Program(p, "--bogus");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--bogus"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sage: " + std::string(p)), std::string::npos) << r.err;
    EXPECT_EQ(BoardGot(), "");
    EXPECT_TRUE(WorkIsEmpty());
  }
}

TEST_F(Conventions, ABadByteWaitOfTheBoardToolsIsRefusedBeforeThePortIsOpened) {
  for (const char* p : {"romdump", "portdemo", "sendfile", "sfrdemo", "echotest"}) {
    SCOPED_TRACE(p);
    ProgramRun r = Program(p, "", "VELKO_LINK_WAIT=fast");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(p) +
                         ": VELKO_LINK_WAIT=fast: not a number of milliseconds from 1 to 60000\n");
    EXPECT_EQ(BoardGot(), "");
    EXPECT_TRUE(WorkIsEmpty());
  }
}

TEST_F(Conventions, AMissingOrWrongParameterOfAToolGivesItsUsageBeforeAnyPortIsOpened) {
  struct Case {
    const char* program;
    const char* args;
    const char* problem;
  };
  // --port names a device that does not exist: a tool that opened it first would say
  // "no such device" instead of its usage.
  const Case cases[] = {
      {"sendfile", "", "FILE missing"},
      {"sendfile", "--port /nonexistent/ttyQ9", "FILE missing"},
      {"sendfile", "f.bin 5 7", "unexpected parameter 7"},
      {"sendfile", "f.bin fast", "PAUSE_MS fast: not a whole number"},
      {"sendfile", "f.bin 600001", "PAUSE_MS 600001"},
      {"romdump", "BASIC.BIN", "unexpected parameter BASIC.BIN"},
      {"portdemo", "15", "unexpected parameter 15"},
      {"sfrdemo", "--port /nonexistent/ttyQ9 x", "unexpected parameter x"},
      {"echotest", "1", "unexpected parameter 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    ProgramRun r = Program(c.program, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(c.program) + ": " + c.problem, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: " + std::string(c.program) + " [OPTION]..."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(BoardGot(), "");
    EXPECT_TRUE(WorkIsEmpty());
  }
}

TEST_F(Conventions, PortNamesTheDeviceAndListPortsShowsTheComPorts) {
  // --port overrides COM2's variable: /nonexistent stands in the environment.
  ProgramRun r = Program("echotest", "--port /nonexistent/ttyQ9");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("COM2 (/nonexistent/ttyQ9): no such device"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--list-ports"), std::string::npos) << r.err;
  for (const char* p : {"velko", "quorbel", "romdump", "sendfile"}) {
    SCOPED_TRACE(p);
    r = Program(p, "--port /dev/ttyUSB7 --list-ports");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("COM1 = " + board.slavePath + " (environment COM1)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(WorkIsEmpty());
  }
}

}  // namespace
