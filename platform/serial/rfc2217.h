// The telnet COM-PORT-OPTION protocol (RFC 2217) of network serial ports, as a pure
// function of bytes: no socket, no clock. The client side is the serial back end of
// platform/serial/network.cpp; the server side is boardsim's network board.
//
// What is done: the options BINARY (both ways), SUPPRESS-GO-AHEAD (both ways) and
// COM-PORT-OPTION are asked for and granted, every other option is refused; IAC
// bytes in the data are doubled on the way out and undoubled on the way in; the
// COM-PORT-OPTION commands (baud rate, data size, parity with mark and space, stop
// size, DTR/RTS/break/flow control, line and modem state, masks, purge) are encoded,
// decoded, answered (server) and checked against what was asked (client).
//
// A side feeds every received byte to ComReceive and sends what it puts in `reply`;
// data for the program comes out in `data`, everything else as events.
//
// A peer cannot make a side talk without end: each option is answered, and changes its
// state, at most kComOptionAnswers times in a connection (a normal opening needs two);
// after that the peer's requests for it are ignored, and the first such request is told
// once as a refusal ("the far end keeps switching its options").
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform {

// Telnet bytes and the options used here.
constexpr uint8_t kTelIac = 255, kTelDont = 254, kTelDo = 253, kTelWont = 252,
                  kTelWill = 251, kTelSb = 250, kTelSe = 240;
constexpr uint8_t kTelBinary = 0, kTelSga = 3, kTelComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the
// same command plus kComServerOffset.
enum ComCommand : uint8_t {
  kComSetBaud = 1,
  kComSetDataSize = 2,
  kComSetParity = 3,
  kComSetStopSize = 4,
  kComSetControl = 5,
  kComNotifyLineState = 6,
  kComNotifyModemState = 7,
  kComFlowSuspend = 8,
  kComFlowResume = 9,
  kComSetLineStateMask = 10,
  kComSetModemStateMask = 11,
  kComPurgeData = 12,
};
constexpr uint8_t kComServerOffset = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
enum ComParity : uint8_t { kComParityNone = 1, kComParityOdd, kComParityEven,
                           kComParityMark, kComParitySpace };
enum ComControl : uint8_t {
  kComFlowRequest = 0, kComFlowNone = 1, kComFlowXonXoff = 2, kComFlowHardware = 3,
  kComBreakRequest = 4, kComBreakOn = 5, kComBreakOff = 6,
  kComDtrRequest = 7, kComDtrOn = 8, kComDtrOff = 9,
  kComRtsRequest = 10, kComRtsOn = 11, kComRtsOff = 12,
};
constexpr uint8_t kComPurgeReceive = 1;   // bytes from the device not yet sent on
constexpr uint8_t kComPurgeTransmit = 2;  // bytes for the device not yet sent out
constexpr uint8_t kComPurgeBoth = 3;

// 'N' 'O' 'E' 'M' 'S' <-> SET-PARITY values (0 for anything else).
uint8_t ComParityValue(char parity);
char ComParityLetter(uint8_t value);

enum class ComRole { kClient, kServer };

// How often one option is answered or changes its state in one connection.
constexpr uint8_t kComOptionAnswers = 8;

// The settings whose answers are checked: baud, data size, parity, stop size, and of
// SET-CONTROL the flow control, break, DTR and RTS groups.
constexpr int kComAskedQueues = 8;
// The queue of a command and value (-1: not checked).
int ComAskedQueue(uint8_t command, uint32_t value);

struct ComEvent {
  enum Kind {
    kAgreed,    // the peer agreed to an option (option)
    kRefused,   // the peer refused an option or a setting: `text` says what it means
    kCommand,   // a client command reached the server (command, value) - already answered
    kAnswer,    // the server answered a command (command without the offset, value)
    kNotify,    // the server sent a line state or modem state (command 6 or 7, value)
    kMalformed, // a sub-negotiation that is not one (text), ignored
  };
  Kind kind = kCommand;
  uint8_t option = 0;
  uint8_t command = 0;
  uint32_t value = 0;
  std::string text;
  size_t at = 0;  // where in ComOutput::data it happened: the data before it came first
};

struct ComOutput {
  std::string data;              // data bytes for the program, IAC undoubled
  std::string reply;             // bytes to send back to the peer at once
  std::vector<ComEvent> events;
};

struct ComProtocol {
  ComRole role = ComRole::kClient;
  // Option state: us = we do it (we said WILL and got DO), them = the peer does it.
  bool us[256] = {};
  bool them[256] = {};
  bool usAsked[256] = {};    // we sent WILL and wait for the answer
  bool themAsked[256] = {};  // we sent DO and wait for the answer
  bool comPortAnswered = false;  // the server said DO or DONT to COM-PORT-OPTION
  uint8_t answers[256] = {};     // how often each option was answered or changed
  bool loopTold = false;         // the peer was told to keep switching its options

  // Parser.
  enum State { kData, kIac, kVerb, kSub, kSubIac } state = kData;
  uint8_t verb = 0;
  std::string sub;

  // Port state. Server: the settings in force (answers carry them). Client: what was
  // asked (asked*) and what the server confirmed (the plain fields).
  uint32_t baud = 9600;
  uint8_t dataSize = 8;
  uint8_t parity = kComParityNone;
  uint8_t stopSize = 1;
  bool dtr = false, rts = false, breakOn = false;
  uint8_t lineStateMask = 0;
  uint8_t modemStateMask = 0xFF;
  uint8_t modemState = 0;  // client: the last modem state notified

  uint16_t confirmed = 0;  // client: bit 1 << command for every command answered
  // Client: values asked and not yet answered, oldest first, one queue per setting
  // (ComAskedQueue): an answer is checked against the request it answers.
  std::deque<uint32_t> asked[kComAskedQueues];
};

// Starts a side: its opening option requests (WILL/DO BINARY and SGA; the client
// WILL COM-PORT-OPTION, the server DO COM-PORT-OPTION).
void ComInit(ComProtocol& c, ComRole role, std::string& out);
// Feeds bytes from the peer (any split: a command may end in a later call).
void ComReceive(ComProtocol& c, const char* bytes, size_t n, ComOutput& out);
// Appends data for the peer with every IAC doubled.
void ComEscapeData(const char* bytes, size_t n, std::string& out);

// Client: appends a command. SET-BAUDRATE carries 4 bytes, the others 1. The asked
// value is remembered so that a different answer is reported.
void ComClientCommand(ComProtocol& c, uint8_t command, uint32_t value, std::string& out);
// Server: appends a line state or modem state notification, masked as the client
// asked with SET-LINESTATE-MASK / SET-MODEMSTATE-MASK.
void ComServerNotify(ComProtocol& c, uint8_t command, uint8_t value, std::string& out);

// "SET-BAUDRATE", "SET-CONTROL" ... for messages and logs.
std::string ComCommandName(uint8_t command);
// "9600", "mark", "DTR on" ... the value of a command in words.
std::string ComValueText(uint8_t command, uint32_t value);
// "BINARY", "SUPPRESS-GO-AHEAD", "COM-PORT-OPTION" or "option 24".
std::string TelnetOptionName(uint8_t option);

}  // namespace platform
