// The byte-machine boards (echo, BASIC-52), and boardsim's command line and log.
#include <gtest/gtest.h>

#include "boardsim/boards.h"
#include "boardsim/boardsim.h"

using namespace tools;

namespace {

std::string Feed(BoardState& b, const std::string& bytes, int64_t t = 0) {
  std::string out;
  for (char c : bytes) BoardFeed(b, uint8_t(c), t, out);
  return out;
}


TEST(EchoBoard, SendsBackEveryByte) {
  BoardState b;
  BoardInit(b, BoardMode::kEcho);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  EXPECT_EQ(Feed(b, all), all);
}

// Types each line (up to its CR) to the imitation at 9600 baud, one byte each 1.04 ms,
// then lets it work until it prompts; returns all it sent, with "<N>" where N ms passed
// in silence before the next answer.
std::string Session(BoardState& b, const std::string& typed, int64_t& t) {
  std::string all;
  size_t i = 0;
  while (i < typed.size()) {
    size_t end = typed.find('\r', i);
    end = end == std::string::npos ? typed.size() : end + 1;
    for (; i < end; ++i) {
      BoardFeed(b, uint8_t(typed[i]), t, all);
      t += 1042;
    }
    for (int guard = 0; guard < 1000; ++guard) {
      const int64_t next = BoardNextTickUs(b, t);
      if (next < 0 || BasicRunning(b.basic)) break;
      std::string out;
      BoardTick(b, std::max(next, t), out);
      if (next > t && !out.empty()) all += "<" + std::to_string((next - t) / 1000) + ">";
      t = std::max(next, t);
      all += out;
    }
  }
  return all;
}

std::string Session(BoardState& b, const std::string& typed) {
  int64_t t = 0;
  return Session(b, typed, t);
}

TEST(BasicBoard, AnswersWithTheChipsTextsAfterItsWorkingTimes) {
  using namespace std::string_literals;
  struct Row { std::string typed, answer; };
  const Row rows[] = {
      {"PRINT 65\r", "PRINT 65\r\n<38> 65 \r\n\r\n>"},
      {"print cby(1)\r", "print cby(1)\r\n<38> 255 \r\n\r\n>"},
      {"PORT1 = 15\rPRINT PORT1\r", "PORT1 = 15\r\n<33>\r\n>PRINT PORT1\r\n<38> 15 \r\n\r\n>"},
      {"PORT1= 300\rPRINT PORT1\r", "PORT1= 300\r\n<33>\r\n>PRINT PORT1\r\n<38> 44 \r\n\r\n>"},
      {"PRINT \"HI\",2\r", "PRINT \"HI\",2\r\n<38>HI 2 \r\n\r\n>"},
      // c periods of a + b machine cycles: 100 * 40000 * 1.085 us
      {"PWM 20000,20000,100\r", "PWM 20000,20000,100\r\n<4338>\r\n>"},
      {"PWM 1,2\r", "PWM 1,2\r\n<33>\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>"},
      {"FOO\r", "FOO\r\n<33>\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>"},
      {"\r", "\r\n>"},
      {"AB\x7f" "C\r", "AB\b \bC\r\n<33>\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>"},
      // Esc and an extended key's 0 from a terminal are echoed, not part of the line.
      {"\x1b" "PRI\0NT 5\r"s, "\x1b" "PRI\0NT 5\r\n<38> 5 \r\n\r\n>"s},
      // The first line after reset waits while memory is cleared, later ones less.
      {"10 PRINT 1\r20 PRINT 2\rLIST\r",
       "10 PRINT 1<448>\r\n>20 PRINT 2<58>\r\n>LIST\r\n10     PRINT 1\r\n20     PRINT 2\r\n"
       "\r\nREADY\r\n>"},
      {"10 PRINT 1\r10\rLIST\r", "10 PRINT 1<448>\r\n>10<58>\r\n>LIST\r\n\r\nREADY\r\n>"},
      {"10 PRINT 1\rNEW\r20 PRINT 2\r",
       "10 PRINT 1<448>\r\n>NEW\r\n\r\n>20 PRINT 2<448>\r\n>"},
      {"PRINT CBY(99999)\r", "PRINT CBY(99999)\r\n<33>\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>"},
  };
  for (const Row& r : rows) {
    BoardState b;
    BoardInit(b, BoardMode::kBasic);
    EXPECT_EQ(Session(b, r.typed), r.answer) << r.typed;
  }
}

TEST(BasicBoard, ListReSpacesTheStatements) {
  struct Row { int number; const char* stored, *listed; };
  const Row rows[] = {
      {10, "PRINT \"HI\"", "10     PRINT \"HI\""},
      {20, "FOR I=1 TO 3:PRINT I:NEXT I", "20     FOR I=1 TO 3 :  PRINT I :  NEXT I"},
      {30, "PRINT \"A:B\" : END", "30     PRINT \"A:B\" :  END"},
      {12345, "END", "12345  END"},
  };
  for (const Row& r : rows) EXPECT_EQ(BasicListLine(r.number, r.stored), r.listed);
}

TEST(BasicBoard, BytesSentWhileItWorksAreLost) {
  BoardState b;
  BoardInit(b, BoardMode::kBasic);
  int64_t t = 0;
  Session(b, "10 REM\r", t);
  // The next line typed straight after the CR of a program line, as F3 did behind a
  // slow line: it reaches an interpreter still storing the last one.
  std::string out = Feed(b, "20 REM\r", t);
  out += Feed(b, "30 REM\r", t + 1000);
  EXPECT_EQ(out, "20 REM");
  BoardTick(b, t + kBasicLineUs, out);
  EXPECT_EQ(out, "20 REM\r\n>");
  t += kBasicLineUs;
  EXPECT_EQ(Session(b, "LIST\r", t), "LIST\r\n10     REM\r\n20     REM\r\n\r\nREADY\r\n>");
}

TEST(BasicBoard, TheFirstBlankIsTakenForTheBaudRate) {
  BoardState b;
  BoardInit(b, BoardMode::kBasic);
  std::string signOn = Feed(b, " ");
  EXPECT_EQ(signOn, "\r\n*BASIC-52 IMITATION*\r\nREADY\r\n>");
  EXPECT_EQ(Feed(b, " "), " ");  // later blanks are typed characters
}

TEST(BasicBoard, RunPrintsUntilCtrlCStopsTheProgram) {
  BoardState b;
  BoardInit(b, BoardMode::kBasic);
  int64_t t = 0;
  Session(b, "10 PRINT 7\r100 GOTO 10\rRUN\r", t);
  EXPECT_TRUE(BasicRunning(b.basic));
  std::string out;
  t += kBasicClearUs;  // RUN clears the variables first
  for (int i = 0; i < 5; ++i) BoardTick(b, t += 1000, out);
  EXPECT_EQ(out, " 7 \r\n 7 \r\n");
  EXPECT_EQ(Feed(b, "X", t), "");  // a running program takes no typing
  EXPECT_EQ(Feed(b, "\x03", t), "\r\nSTOP - IN LINE  100\r\nREADY\r\n>");
  EXPECT_FALSE(BasicRunning(b.basic));
  Session(b, "NEW\r10 PRINT 1\rRUN\r", t);
  out.clear();
  t += kBasicClearUs;
  for (int i = 0; i < 4; ++i) BoardTick(b, t += 1000, out);
  EXPECT_EQ(out, " 1 \r\n\r\nREADY\r\n>");
}

TEST(BasicBoard, GeneratedRomHoldsTheEdgeValues) {
  std::vector<uint8_t> rom = GeneratedRom();
  ASSERT_EQ(rom.size(), 8192u);
  EXPECT_EQ(rom[0], 0);
  EXPECT_EQ(rom[1], 255);
  EXPECT_EQ(GeneratedRom(), rom);  // the same on every run
  std::vector<bool> seen(256);
  for (uint8_t v : rom) seen[v] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

TEST(BoardsimCommandLine, ReadsModesAndOptions) {
  BoardsimOptions o;
  std::string error;
  ASSERT_TRUE(ParseBoardsimArgs({"loader", "--run", "--log", "l.txt", "--link", "/tmp/x",
                                 "--image", "i.bin", "--gap", "250"},
                                o, error))
      << error;
  EXPECT_EQ(o.mode, BoardMode::kLoader);
  EXPECT_TRUE(o.run);
  EXPECT_EQ(o.logPath, "l.txt");
  EXPECT_EQ(o.linkPath, "/tmp/x");
  EXPECT_EQ(o.imagePath, "i.bin");
  EXPECT_EQ(o.gapUs, 250000);

  struct Row { std::vector<std::string> args; const char* error; };
  const std::vector<Row> bad = {
      {{}, "no mode"},
      {{"toaster"}, "unknown argument: toaster"},
      {{"basic", "--rom"}, "--rom needs a value"},
      {{"echo", "--run"}, "--run works with the modes stream and loader"},
      {{"stream", "--gap", "0"}, "--gap"},
      {{"stream", "--gap", "5x"}, "--gap"},
      {{"echo", "monitor"}, "unknown argument: monitor"},
      {{"stream", "--rom", "b.bin"}, "--rom, --cby and --quick work with the mode basic"},
      {{"basic", "--rom", "b.bin", "--quick"}, "--cby and --quick are for the imitation"},
      {{"basic", "--latency", "-1"}, "--latency: a number of milliseconds from 0 to 1000"},
      {{"basic", "--latency", "16ms"}, "--latency"},
  };
  for (const Row& r : bad) {
    EXPECT_FALSE(ParseBoardsimArgs(r.args, o, error));
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
}

// The options follow the GNU conventions: anywhere around the mode, the value attached
// or as the next word (even one that starts with "-"), "--" ending the options.
TEST(BoardsimCommandLine, OptionSpellings) {
  struct Row {
    std::vector<std::string> args;
    std::string logPath;
    int64_t gapUs;
    BoardMode mode;
  };
  const std::vector<Row> good = {
      {{"stream", "--log", "a.txt", "--gap", "20"}, "a.txt", 20000, BoardMode::kStream},
      {{"--log=a.txt", "--gap=20", "stream"}, "a.txt", 20000, BoardMode::kStream},
      {{"--gap", "20", "basic", "--log", "-x"}, "-x", 20000, BoardMode::kBasic},
      {{"--log", "a.txt", "--", "echo"}, "a.txt", 500000, BoardMode::kEcho},
  };
  for (const Row& r : good) {
    BoardsimOptions o;
    std::string error;
    ASSERT_TRUE(ParseBoardsimArgs(r.args, o, error)) << r.args[0] << ": " << error;
    EXPECT_EQ(o.logPath, r.logPath);
    EXPECT_EQ(o.gapUs, r.gapUs);
    EXPECT_EQ(o.mode, r.mode);
  }

  // The whole message: a missing value keeps boardsim's wording, an unknown option
  // reads as in every other program of the kit.
  struct Bad { std::vector<std::string> args; const char* error; };
  const std::vector<Bad> bad = {
      {{"basic", "--log"}, "--log needs a value"},
      {{"--xtal"}, "--xtal needs a value"},
      {{"basic", "--bogus"}, "unknown option --bogus"},
      {{"basic", "-r"}, "unknown option -r"},
      {{"--", "--run", "loader"}, "unknown argument: --run"},
      {{"stream", "--xtal", "0.5"}, "--xtal: the crystal in MHz, from 1 to 100 (e.g. 11.0592)"},
  };
  for (const Bad& r : bad) {
    BoardsimOptions o;
    std::string error;
    EXPECT_FALSE(ParseBoardsimArgs(r.args, o, error));
    EXPECT_EQ(error, r.error);
  }
}

// --help names every mode and every option the command line takes, and says
// something of each: a new option or mode left out of the text fails here.
TEST(BoardsimCommandLine, HelpExplainsEveryModeAndOption) {
  const std::string help = BoardsimHelp();
  EXPECT_EQ(help.rfind(BoardsimUsage(), 0), 0u) << "the usage comes first";
  for (const char* mode : {"echo", "monitor", "basic", "loader", "stream"}) {
    BoardMode m;
    ASSERT_TRUE(ParseBoardMode(mode, m));
    EXPECT_NE(help.find(std::string("\n  ") + mode + " "), std::string::npos) << mode;
  }
  const char* options[] = {"--run", "--xtal", "--view", "--log", "--log-max", "--image",
                           "--gap", "--link", "--listen", "--rom", "--cby", "--quick",
                           "--latency"};
  for (const char* opt : options) {
    SCOPED_TRACE(opt);
    EXPECT_NE(help.find(std::string("\n  ") + opt + " "), std::string::npos);
    EXPECT_NE(BoardsimUsage().find(std::string("[") + opt), std::string::npos);
  }
  // and each of those is an option the command line takes (none invented)
  for (const char* opt : options) {
    BoardsimOptions o;
    std::string error;
    ParseBoardsimArgs({"basic", opt}, o, error);
    EXPECT_EQ(error.find("unknown option"), std::string::npos) << opt << ": " << error;
  }
}

TEST(BoardsimCommandLine, LogMaxTakesMegabytes) {
  BoardsimOptions o;
  std::string error;
  ASSERT_TRUE(ParseBoardsimArgs({"echo", "--log-max", "3"}, o, error)) << error;
  EXPECT_EQ(o.logMaxBytes, 3 << 20);
  for (const char* bad : {"0", "x", "65537", ""}) {
    EXPECT_FALSE(ParseBoardsimArgs({"echo", "--log-max", bad}, o, error)) << bad;
    EXPECT_EQ(error, "--log-max: the log's size in MB, from 1 to 65536");
  }
}

TEST(BoardsimLog, LinesCarryMillisecondsAndReadBack) {
  EXPECT_EQ(BoardsimLogLine(12345678, "in", std::string("PR\0", 3)), "     12345.678 in 50 52 00\n");
  std::string log = BoardsimLogLine(0, "in", "ab") + BoardsimLogLine(1500, "out", "x") +
                    "      1.600 note image 2 bytes\n" + BoardsimLogLine(2000, "in", "c");
  EXPECT_EQ(BoardsimLogBytes(log, "in"), "abc");
  EXPECT_EQ(BoardsimLogBytes(log, "out"), "x");
}

}  // namespace
