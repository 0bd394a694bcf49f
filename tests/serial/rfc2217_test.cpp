// The telnet COM-PORT-OPTION engine, fed with byte strings: no socket.
#include <gtest/gtest.h>

#include <string>

#include "platform/serial/rfc2217.h"
#include "tests/serial/hex.h"

using namespace platform;

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// Feeds `bytes` one byte a call (the worst split), collecting everything.
ComOutput FeedSplit(ComProtocol& c, const std::string& bytes) {
  ComOutput out;
  for (char b : bytes) ComReceive(c, &b, 1, out);
  return out;
}

// A client and a server engine wired back to back until neither has more to say.
struct Pair {
  ComProtocol client, server;
  std::string clientData, serverData;
  std::vector<ComEvent> clientEvents, serverEvents;

  Pair() {
    std::string toServer, toClient;
    ComInit(client, ComRole::kClient, toServer);
    ComInit(server, ComRole::kServer, toClient);
    Exchange(toServer, toClient);
  }
  void Exchange(std::string toServer, std::string toClient) {
    for (int round = 0; round < 20 && (!toServer.empty() || !toClient.empty()); ++round) {
      ComOutput s, c;
      ComReceive(server, toServer.data(), toServer.size(), s);
      ComReceive(client, toClient.data(), toClient.size(), c);
      serverData += s.data;
      clientData += c.data;
      serverEvents.insert(serverEvents.end(), s.events.begin(), s.events.end());
      clientEvents.insert(clientEvents.end(), c.events.begin(), c.events.end());
      toServer = c.reply;
      toClient = s.reply;
    }
  }
  std::string Refusals() const {
    std::string out;
    for (const ComEvent& e : clientEvents)
      if (e.kind == ComEvent::kRefused) out += e.text + "\n";
    return out;
  }
};

TEST(ComProtocol, ClientAndServerAgreeOnBinarySgaAndComPortBothWays) {
  Pair p;
  for (uint8_t option : {kTelBinary, kTelSga}) {
    EXPECT_TRUE(p.client.us[option] && p.client.them[option]) << TelnetOptionName(option);
    EXPECT_TRUE(p.server.us[option] && p.server.them[option]) << TelnetOptionName(option);
  }
  EXPECT_TRUE(p.client.us[kTelComPort]);
  EXPECT_TRUE(p.server.them[kTelComPort]);
  EXPECT_TRUE(p.client.comPortAnswered);
  EXPECT_EQ(p.Refusals(), "");
}

TEST(ComProtocol, OpeningBytesAreTheStandardRequests) {
  ComProtocol c;
  std::string out;
  ComInit(c, ComRole::kClient, out);
  EXPECT_EQ(Hex(out), Hex(B({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44})));
}

TEST(ComProtocol, CommandsAreEncodedAsTheProtocolSays) {
  struct Row { uint8_t command; uint32_t value; std::string bytes; };
  const Row rows[] = {
      {kComSetBaud, 9600, B({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240})},
      {kComSetBaud, 115200, B({255, 250, 44, 1, 0, 1, 0xC2, 0x00, 255, 240})},
      {kComSetDataSize, 8, B({255, 250, 44, 2, 8, 255, 240})},
      {kComSetParity, kComParityMark, B({255, 250, 44, 3, 4, 255, 240})},
      {kComSetParity, kComParitySpace, B({255, 250, 44, 3, 5, 255, 240})},
      {kComSetStopSize, 2, B({255, 250, 44, 4, 2, 255, 240})},
      {kComSetControl, kComDtrOn, B({255, 250, 44, 5, 8, 255, 240})},
      {kComSetControl, kComRtsOff, B({255, 250, 44, 5, 12, 255, 240})},
      {kComPurgeData, kComPurgeReceive, B({255, 250, 44, 12, 1, 255, 240})},
      // A value byte 255 is doubled inside the sub-negotiation.
      {kComSetModemStateMask, 255, B({255, 250, 44, 11, 255, 255, 255, 240})},
  };
  for (const Row& r : rows) {
    ComProtocol c;
    std::string ignore, out;
    ComInit(c, ComRole::kClient, ignore);
    ComClientCommand(c, r.command, r.value, out);
    EXPECT_EQ(Hex(out), Hex(r.bytes)) << ComCommandName(r.command) << " " << r.value;
  }
}

TEST(ComProtocol, ServerTakesEachSettingAndAnswersWithIt) {
  struct Row { uint8_t command; uint32_t value; uint32_t answer; };
  const Row rows[] = {
      {kComSetBaud, 9600, 9600},          {kComSetBaud, 0, 9600},  // 0 asks for the value
      {kComSetDataSize, 7, 7},            {kComSetDataSize, 9, 8}, // 9 bits: not taken
      {kComSetParity, kComParityMark, kComParityMark},
      {kComSetParity, kComParitySpace, kComParitySpace},
      {kComSetParity, 7, kComParityNone},
      {kComSetStopSize, 2, 2},
      {kComSetControl, kComDtrOn, kComDtrOn},
      {kComSetControl, kComRtsOff, kComRtsOff},
      {kComSetControl, kComDtrRequest, kComDtrOff},
      {kComSetControl, kComFlowHardware, kComFlowNone},  // no flow control here
      {kComPurgeData, kComPurgeBoth, kComPurgeBoth},
  };
  for (const Row& r : rows) {
    Pair p;
    std::string cmd;
    ComClientCommand(p.client, r.command, r.value, cmd);
    p.Exchange(cmd, "");
    ASSERT_FALSE(p.serverEvents.empty());
    const ComEvent& got = p.serverEvents.back();
    EXPECT_EQ(got.kind, ComEvent::kCommand);
    EXPECT_EQ(got.command, r.command);
    EXPECT_EQ(got.value, r.value);
    ASSERT_FALSE(p.clientEvents.empty()) << ComCommandName(r.command);
    const ComEvent& ans = p.clientEvents.back();
    EXPECT_EQ(ans.kind, ComEvent::kAnswer) << ComCommandName(r.command) << " " << r.value;
    EXPECT_EQ(ans.command, r.command);
    EXPECT_EQ(ans.value, r.answer) << ComCommandName(r.command) << " " << r.value;
  }
}

TEST(ComProtocol, ServerKeepsThePortStateTheClientSet) {
  Pair p;
  std::string cmd;
  ComClientCommand(p.client, kComSetBaud, 9600, cmd);
  ComClientCommand(p.client, kComSetDataSize, 8, cmd);
  ComClientCommand(p.client, kComSetParity, kComParityMark, cmd);
  ComClientCommand(p.client, kComSetStopSize, 2, cmd);
  ComClientCommand(p.client, kComSetControl, kComDtrOn, cmd);
  ComClientCommand(p.client, kComSetControl, kComRtsOn, cmd);
  p.Exchange(cmd, "");
  EXPECT_EQ(p.server.baud, 9600u);
  EXPECT_EQ(p.server.parity, kComParityMark);
  EXPECT_EQ(p.server.stopSize, 2);
  EXPECT_TRUE(p.server.dtr && p.server.rts);
  EXPECT_EQ(p.client.parity, kComParityMark);  // confirmed
  EXPECT_TRUE(p.client.dtr && p.client.rts);
  EXPECT_EQ(p.Refusals(), "");
}

TEST(ComProtocol, DataWithIacIsDoubledAndUndoubledInBothDirections) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  all += B({255, 255, 255, 240, 255, 250});
  Pair p;
  std::string up, down;
  ComEscapeData(all.data(), all.size(), up);
  ComEscapeData(all.data(), all.size(), down);
  EXPECT_EQ(up.size(), all.size() + 5);  // five bytes 255
  p.Exchange(up, down);
  EXPECT_EQ(Hex(p.serverData), Hex(all));
  EXPECT_EQ(Hex(p.clientData), Hex(all));
}

TEST(ComProtocol, CommandsSplitAtAnyByteAreStillUnderstood) {
  ComProtocol server;
  std::string ignore;
  ComInit(server, ComRole::kServer, ignore);
  std::string in = "ab" + B({255, 255}) + "c";
  ComProtocol client;
  ComInit(client, ComRole::kClient, ignore);
  ComClientCommand(client, kComSetBaud, 0x00FF25FF, in);  // value bytes need doubling
  in += "d";
  ComOutput out = FeedSplit(server, in);
  EXPECT_EQ(Hex(out.data), Hex("ab" + B({255}) + "cd"));
  EXPECT_EQ(server.baud, 0x00FF25FFu);
}

TEST(ComProtocol, RefusalsAreReportedInWords) {
  // What a server without COM-PORT-OPTION and 8-bit mode answers to our requests.
  ComProtocol c;
  std::string ignore;
  ComInit(c, ComRole::kClient, ignore);
  ComOutput out = FeedSplit(c, B({255, 254, 44, 255, 252, 0, 255, 253, 0}));
  std::string words;
  for (const ComEvent& e : out.events)
    if (e.kind == ComEvent::kRefused) words += e.text + "\n";
  EXPECT_NE(words.find("does not take COM-PORT-OPTION"), std::string::npos) << words;
  EXPECT_NE(words.find("BINARY"), std::string::npos) << words;
  EXPECT_FALSE(c.us[kTelComPort]);
  EXPECT_TRUE(c.comPortAnswered);

  // A setting answered with another value.
  std::string cmd;
  ComClientCommand(c, kComSetParity, kComParityMark, cmd);
  out = FeedSplit(c, B({255, 250, 44, 103, 1, 255, 240}));
  ASSERT_FALSE(out.events.empty());
  EXPECT_EQ(out.events[0].kind, ComEvent::kRefused);
  EXPECT_EQ(out.events[0].text, "the server set the parity to none instead of mark");

  // Answers are matched with the request they answer: a late answer to an earlier
  // request is no refusal of a later one; a server silent on DTR does not shift RTS.
  ComProtocol d;
  ComInit(d, ComRole::kClient, ignore);
  cmd.clear();
  ComClientCommand(d, kComSetParity, kComParityNone, cmd);
  ComClientCommand(d, kComSetControl, kComDtrOn, cmd);
  ComClientCommand(d, kComSetParity, kComParityMark, cmd);
  ComClientCommand(d, kComSetControl, kComRtsOn, cmd);
  out = FeedSplit(d, B({255, 250, 44, 103, 1, 255, 240, 255, 250, 44, 103, 4, 255, 240,
                        255, 250, 44, 105, 11, 255, 240}));
  for (const ComEvent& e : out.events) EXPECT_NE(e.kind, ComEvent::kRefused) << e.text;
  EXPECT_EQ(d.parity, kComParityMark);
  EXPECT_TRUE(d.rts);

  // A server that answers both of two quick requests with the state the second made
  // (ser2net does) refused nothing; one answering both with the first state refused
  // the second.
  struct Row { uint8_t first, second; const char* refusal; };
  const Row rows[] = {{2, 2, ""}, {1, 1, "the server set the stop size to 1 stop bit instead of 2 stop bits"}};
  for (const Row& r : rows) {
    ComProtocol e;
    ComInit(e, ComRole::kClient, ignore);
    cmd.clear();
    ComClientCommand(e, kComSetStopSize, 1, cmd);
    ComClientCommand(e, kComSetStopSize, 2, cmd);
    out = FeedSplit(e, B({255, 250, 44, 104, r.first, 255, 240, 255, 250, 44, 104, r.second,
                          255, 240}));
    std::string refusals;
    for (const ComEvent& ev : out.events)
      if (ev.kind == ComEvent::kRefused) refusals += ev.text;
    EXPECT_EQ(refusals, r.refusal);
  }
}

TEST(ComProtocol, UnknownOptionsAreRefusedAndKnownOnesNotAnsweredTwice) {
  struct Row { std::string in; std::string reply; };
  const Row rows[] = {
      {B({255, 251, 1}), B({255, 254, 1})},    // WILL ECHO -> DONT ECHO
      {B({255, 253, 1}), B({255, 252, 1})},    // DO ECHO -> WONT ECHO
      {B({255, 253, 34}), B({255, 252, 34})},  // DO LINEMODE -> WONT
      {B({255, 252, 1}), ""},                  // WONT of an option that is off: silence
      {B({255, 253, 0, 255, 253, 0}), ""},     // the answer to our WILL BINARY, twice
      {B({255, 241, 255, 249}), ""},           // NOP, GA
  };
  for (const Row& r : rows) {
    ComProtocol c;
    std::string ignore;
    ComInit(c, ComRole::kClient, ignore);
    EXPECT_EQ(Hex(FeedSplit(c, r.in).reply), Hex(r.reply)) << Hex(r.in);
  }
}

// A peer that switches options on and off, or asks again and again for one that was
// refused, is answered a bounded number of times; the switching is told once, as a
// refusal, and the link's data passes as before.
TEST(ComProtocol, APeerThatKeepsSwitchingOptionsIsAnsweredBoundedlyAndToldOnce) {
  struct Row { const char* what; std::string round; };
  const Row rows[] = {
      {"BINARY both ways", B({255, 254, 0, 255, 253, 0, 255, 252, 0, 255, 251, 0})},
      {"COM-PORT-OPTION", B({255, 254, 44, 255, 253, 44})},
      {"an unknown option", B({255, 253, 99, 255, 251, 99})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Pair p;
    ComOutput out;
    for (int i = 0; i < 10000; ++i) ComReceive(p.client, r.round.data(), r.round.size(), out);
    ComReceive(p.client, "AB", 2, out);
    // Two options at most, each answered kComOptionAnswers times, three bytes each.
    EXPECT_LE(out.reply.size(), 2u * kComOptionAnswers * 3) << Hex(out.reply.substr(0, 60));
    int told = 0, refusals = 0;
    for (const ComEvent& e : out.events) {
      if (e.kind != ComEvent::kRefused) continue;
      ++refusals;
      if (e.text.find("the far end keeps switching its options") != std::string::npos) ++told;
    }
    EXPECT_EQ(told, 1);
    EXPECT_LE(refusals, 2 * kComOptionAnswers + 1);
    EXPECT_EQ(out.data, "AB");
  }
}

TEST(ComProtocol, NotificationsReachTheClientMaskedAsAsked) {
  Pair p;
  std::string cmd, note;
  ComClientCommand(p.client, kComSetModemStateMask, 0xF0, cmd);
  p.Exchange(cmd, "");
  ComServerNotify(p.server, kComNotifyModemState, 0xB3, note);
  p.Exchange("", note);
  EXPECT_EQ(p.client.modemState, 0xB0);
  EXPECT_EQ(p.clientEvents.back().kind, ComEvent::kNotify);
}

TEST(ComProtocol, MalformedSubnegotiationsAreIgnoredAndDataGoesOn) {
  struct Row { std::string in; };
  const Row rows[] = {
      {B({255, 250, 44, 1, 0, 37, 255, 240})},   // baud with 3 bytes
      {B({255, 250, 44, 2, 255, 240})},          // data size without a value
      {B({255, 250, 44, 99, 1, 255, 240})},      // no such command
      {B({255, 250, 44, 255, 240})},             // no command
      {B({255, 250, 44, 2, 7, 255, 251, 1})},    // cut off: IAC WILL inside
  };
  for (const Row& r : rows) {
    ComProtocol s;
    std::string ignore;
    ComInit(s, ComRole::kServer, ignore);
    ComOutput out = FeedSplit(s, r.in + "x");
    EXPECT_EQ(s.dataSize, 8) << Hex(r.in);
    EXPECT_EQ(out.reply.find(char(102)), std::string::npos) << "answered: " << Hex(r.in);
    bool malformed = false;
    for (const ComEvent& e : out.events) malformed |= e.kind == ComEvent::kMalformed;
    EXPECT_TRUE(malformed) << Hex(r.in);
  }
  // After a cut-off sub-negotiation the stream is in sync again.
  ComProtocol s;
  std::string ignore;
  ComInit(s, ComRole::kServer, ignore);
  ComOutput out = FeedSplit(s, B({255, 250, 44, 2, 255, 241}) + "ok");
  EXPECT_EQ(out.data, "ok");
}

}  // namespace
