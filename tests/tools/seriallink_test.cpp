// The tools' serial link and the BASIC-52 steps on the fake UART.
#include "tools/basiclink.h"

#include "fixture.h"

using namespace platform;
using namespace tools;
using tooltest::ToolFixture;

namespace {

using LinkTest = ToolFixture;

TEST_F(LinkTest, InitSetsNineSixHundredEightNTwoWithBothLinesOffAndDropsStaleBytes) {
  FakeBoardSend(fake, "abcde", 0);  // waiting before the program starts
  UartOut(link.line.port, kUartModemControl, 3);
  LinkInit(link);
  EXPECT_EQ(link.line.port.divisor, 12);
  EXPECT_EQ(UartIn(link.line.port, kUartLineControl), 0x07);
  EXPECT_EQ(UartIn(link.line.port, kUartModemControl), 0);
  EXPECT_FALSE(fake.dtr);
  EXPECT_FALSE(fake.rts);
  EXPECT_EQ(SettingsText(fake.settings), "9600 8N2");
  uint8_t b;
  EXPECT_FALSE(LinkReceiveTimed(link, b));
}

TEST_F(LinkTest, ReceiveGivesTheByteWhenItComesAndZeroAfterTheTimeout) {
  FakeBoardSend(fake, std::string("\x00", 1), 10000);
  uint8_t b = 99;
  EXPECT_TRUE(LinkReceiveTimed(link, b));
  EXPECT_EQ(b, 0);
  EXPECT_EQ(NowUs(), 10000);
  EXPECT_FALSE(LinkReceiveTimed(link, b));
  EXPECT_EQ(b, 0);
  EXPECT_EQ(NowUs(), 10000 + kLinkReceiveTimeoutUs);
  // The plain receive cannot tell the two apart.
  FakeBoardSend(fake, std::string("\x00", 1), 0);
  EXPECT_EQ(LinkReceive(link), 0);
  EXPECT_EQ(LinkReceive(link), 0);
}

TEST_F(LinkTest, TheByteWaitIsSetInMillisecondsWithinItsRange) {
  struct Case {
    const char* text;
    int64_t us;  // -1: refused
  } cases[] = {{"1", 1000},   {"40", 40000}, {"2000", 2000000}, {"60000", 60000000},
               {"0", -1},     {"60001", -1}, {"", -1},          {"-5", -1},
               {"20ms", -1},  {" 20", -1},   {"1e3", -1},       {"99999999999999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t us = 7;
    std::string error;
    EXPECT_EQ(ParseLinkWait(c.text, us, error), c.us >= 0);
    if (c.us >= 0) {
      EXPECT_EQ(us, c.us);
    } else {
      EXPECT_EQ(us, 7);
      EXPECT_EQ(error, std::string("VELKO_LINK_WAIT=") + c.text +
                           ": not a number of milliseconds from 1 to 60000");
    }
  }
  // The wait set is the one a receive keeps to.
  std::string error;
  ASSERT_TRUE(ParseLinkWait("250", link.receiveTimeoutUs, error));
  const int64_t t0 = NowUs();
  uint8_t b;
  EXPECT_FALSE(LinkReceiveTimed(link, b));
  EXPECT_EQ(NowUs() - t0, 250000);
}

TEST_F(LinkTest, DtrAndRtsSwitchSeparately) {
  LinkInit(link);
  LinkSetDtr(link, true);
  LinkSetRts(link, true);
  LinkSetRts(link, false);
  EXPECT_TRUE(fake.dtr);
  EXPECT_FALSE(fake.rts);
  EXPECT_EQ(UartIn(link.line.port, kUartModemControl), kMcrDtr);
  LinkSetRts(link, true);
  LinkSetDtr(link, false);
  EXPECT_EQ(UartIn(link.line.port, kUartModemControl), kMcrRts);
}

// A board that echoes every character and answers the carriage return with `answer`,
// `later` after a pause of pauseUs.
struct AnsweringBoard {
  std::string answer, later;
  int64_t pauseUs = 0;
  void Attach(FakeUart& f) {
    f.onPcByte = [this](FakeUart& fu, uint8_t b) {
      if (b != 13) {
        FakeBoardSend(fu, std::string(1, char(b)), 0);
        return;
      }
      FakeBoardSend(fu, answer, 0);
      if (!later.empty()) FakeBoardSend(fu, later, pauseUs);
    };
  }
};

TEST_F(LinkTest, QueryReadsTheAnswerAfterTheEchoedLineEnd) {
  struct Row { const char* answer; double value; };
  const Row rows[] = {
      {"\r\n 97 \r\n\r\n>", 97},        // what the interpreter sends
      {"\r\n  65 \r\n>", 65},
      {"\r\n\r\n65\r\n>", 65},
      // Four skipped bytes made this 0, and " 15" into 5: the field is found by what
      // comes, wherever it starts.
      {"\r\n\r\n 65\r\n>", 65},
      {"\r\n 15 \r\n\r\n>", 15},
      {"\r\n\r\n6X5\r\n>", 0},          // malformed
      {"\r\n\r\n\x01" "12\r\n>", 12},   // control bytes are not part of the field
      {"\r\n-3.5 \r\n>", -3.5},
      {"\r\n\r\n\r\n>", 0},             // empty
      {"\r\n>", 0},                     // only the prompt
      {"\r\n\r\n1E3\r\n>", 1000},
      {"\r\n\r\n7\r\nREADY\r\n>", 7},
  };
  for (const Row& r : rows) {
    FakeUartInit(fake);
    SerialOpenFake(link.line.port, fake);
    AnsweringBoard board{r.answer, "", 0};
    board.Attach(fake);
    double v = -1;
    EXPECT_TRUE(BasicQuery(link, "PRINT CBY(8191)", v)) << r.answer;
    EXPECT_EQ(v, r.value) << r.answer;
    EXPECT_EQ(FakePcBytes(fake), "PRINT CBY(8191)\r");
  }
}

// The interpreter works 20-65 ms on a query, and an adapter's latency delays every
// byte: the value must not depend on either (the fixed 40 ms wait and four skipped
// bytes lost first digits or gave 0).
TEST_F(LinkTest, QueryValuesHoldAtAnyAnswerTimeAndLatency) {
  for (int64_t latencyMs : {0, 1, 16, 50}) {
    for (int64_t workMs : {0, 20, 37, 41, 65, 500}) {
      FakeUartInit(fake);
      SerialOpenFake(link.line.port, fake);
      AnsweringBoard board{"\r\n", " 192 \r\n\r\n>", workMs * 1000};
      fake.onPcByte = [&](FakeUart& fu, uint8_t b) {
        if (b != 13) {
          FakeBoardSend(fu, std::string(1, char(b)), latencyMs * 1000);
          return;
        }
        FakeBoardSend(fu, board.answer, latencyMs * 1000);
        FakeBoardSend(fu, board.later, (latencyMs + workMs) * 1000);
      };
      double v = 0;
      EXPECT_TRUE(BasicQuery(link, "PRINT CBY(7)", v));
      EXPECT_EQ(v, 192) << latencyMs << " ms latency, " << workMs << " ms work";
    }
  }
}

// The interpreter's error answers: no value, the error line kept for the message, and
// the whole answer read up to its prompt.
TEST_F(LinkTest, AnErrorAnswerIsNoValueAndIsKept) {
  struct Row { const char* answer; const char* error; double value; };
  const Row rows[] = {
      {"\r\n\r\n\r\nERROR: BAD SYNTAX\r\nREADY\r\n>", "ERROR: BAD SYNTAX", 0},
      {"\r\n\r\nERROR: BAD ARGUMENT - IN LINE 10\r\n\r\n10  X\r\nREADY\r\n>",
       "ERROR: BAD ARGUMENT - IN LINE 10", 0},
      {"\r\n 97 \r\n\r\n>", "", 97},
      {"\r\n\r\nREADY\r\n>", "", 0},
  };
  for (const Row& r : rows) {
    for (bool query : {true, false}) {
      SCOPED_TRACE(std::string(r.answer) + (query ? " (query)" : " (command)"));
      FakeUartInit(fake);
      SerialOpenFake(link.line.port, fake);
      AnsweringBoard board{"", r.answer, 35000};
      board.Attach(fake);
      double v = -1;
      const bool ok = query ? BasicQuery(link, "PRINT CBY(1)", v) : BasicCommand(link, "FOO");
      EXPECT_EQ(ok, std::string(r.error).empty());
      EXPECT_EQ(link.answerError, r.error);
      EXPECT_EQ(link.command, query ? "PRINT CBY(1)" : "FOO");
      if (query) {
        EXPECT_EQ(v, r.value);
      }
      // Everything up to the prompt was read: nothing of it is left on the line.
      uint8_t b;
      EXPECT_FALSE(LinkReceiveTimed(link, b)) << "left: " << char(b);
    }
  }
}

TEST_F(LinkTest, TimeOutsNeitherEndTheFieldNorCountAsThePrompt) {
  AnsweringBoard board{"\r\n\r\n4", "2\r\n>", 3 * kLinkReceiveTimeoutUs};
  board.Attach(fake);
  double v = 0;
  EXPECT_TRUE(BasicQuery(link, "PRINT PORT1", v));
  EXPECT_EQ(v, 42);
}

TEST_F(LinkTest, CommandSendsEachCharacterAfterTheEchoOfThePreviousOne) {
  replyDelayUs = 1000;
  UseBoard(BoardMode::kBasic);
  EXPECT_TRUE(BasicCommand(link, "PWM 1,2,3"));
  std::vector<int64_t> sent;
  for (const FakeEvent& e : fake.timeline)
    if (e.kind == FakeEvent::kPcByte) sent.push_back(e.timeUs);
  ASSERT_EQ(sent.size(), 10u);
  // FlushLink's three 2 ms waits first, then one echo time between characters.
  EXPECT_EQ(sent[0], 6000);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i] - sent[i - 1], 1000) << i;
  EXPECT_EQ((std::vector<int64_t>(VirtualSleeps().begin(), VirtualSleeps().end())),
            (std::vector<int64_t>{2000, 2000, 2000}));
}

TEST_F(LinkTest, FlushThrowsAwayWhatTheBoardSentBefore) {
  UseBoard(BoardMode::kBasic);
  FakeBoardSend(fake, "\r\n*SIGN-ON*\r\nREADY\r\n>", 0);
  double v = 0;
  EXPECT_TRUE(BasicQuery(link, "PRINT 5", v));
  EXPECT_EQ(v, 5);
}

TEST_F(LinkTest, ASilentBoardEndsTheWaitsAfterTheSilenceLimit) {
  // No board script: nothing ever comes back.
  double v = 1;
  EXPECT_FALSE(BasicQuery(link, "PRINT CBY(0)", v));
  EXPECT_EQ(v, 0);
  EXPECT_GE(NowUs(), link.silenceLimitUs);
  EXPECT_LT(NowUs(), link.silenceLimitUs + 200000);
  int64_t t0 = NowUs();
  EXPECT_FALSE(BasicCommand(link, "PORT1 = 15"));
  EXPECT_LT(NowUs() - t0, link.silenceLimitUs + 200000);
}

TEST_F(LinkTest, ABoardThatChattersWithoutPromptIsGivenUp) {
  fake.onPcByte = [](FakeUart& f, uint8_t b) {
    if (b == 13) FakeBoardSend(f, std::string(70000, 'x'), 0);
  };
  EXPECT_FALSE(BasicCommand(link, "RUN"));
}

TEST(AnswerField, ConvertsDecimalNumbersAndGivesZeroOtherwise) {
  struct Row { const char* field; double value; };
  const Row rows[] = {{"65", 65},   {"0", 0},     {"255", 255}, {"+7", 7},  {"-2", -2},
                      {"1.5", 1.5}, {"", 0},      {"A", 0},     {"1-", 0},  {"INF", 0},
                      {"nan", 0},   {".", 0},     {"1e400", 0}, {"0x10", 0}};
  for (const Row& r : rows) EXPECT_EQ(AnswerFieldValue(r.field), r.value) << r.field;
}

TEST(WholePart, TakesTheLowEightBitsOfTheWholeNumber) {
  struct Row { double v; int b; };
  const Row rows[] = {{0, 0}, {65, 65}, {255.9, 255}, {256, 0}, {257, 1}, {-1, 255},
                      {1e300, 0}, {-0.5, 0}};
  for (const Row& r : rows) EXPECT_EQ(WholePartLowByte(r.v), r.b) << r.v;
}

}  // namespace
