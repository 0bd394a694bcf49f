#include "platform/serial/rfc2217.h"

namespace platform {
namespace {

bool Supported(uint8_t option) {
  return option == kTelBinary || option == kTelSga || option == kTelComPort;
}

void SendOption(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(char(kTelIac));
  out.push_back(char(verb));
  out.push_back(char(option));
}

void AddEvent(ComOutput& out, ComEvent::Kind kind, uint8_t option, uint8_t command,
              uint32_t value, const std::string& text) {
  ComEvent e;
  e.kind = kind;
  e.option = option;
  e.command = command;
  e.value = value;
  e.text = text;
  e.at = out.data.size();
  out.events.push_back(e);
}

// What losing an option means for the link, for the refusal message.
std::string RefusalText(uint8_t option, bool ours) {
  switch (option) {
    case kTelComPort:
      return "the server does not take COM-PORT-OPTION: baud rate, line format and "
             "DTR/RTS cannot be set from here (the data still passes)";
    case kTelBinary:
      return std::string("the peer refuses 8-bit BINARY mode ") +
             (ours ? "for what we send" : "for what it sends") +
             ": bytes 0x0D and 0xFF may change on the way";
    default:
      return "the peer refuses " + TelnetOptionName(option);
  }
}

// True when a request that would be answered or change the option's state may still
// be: a peer that keeps switching an option (DO, DONT, DO ...) or asks again and again
// for one that was refused is answered kComOptionAnswers times, then ignored.
bool MayAnswer(ComProtocol& c, uint8_t option, ComOutput& out) {
  if (c.answers[option] < kComOptionAnswers) {
    c.answers[option]++;
    return true;
  }
  if (!c.loopTold) {
    c.loopTold = true;
    AddEvent(out, ComEvent::kRefused, option, 0, 0,
             "the far end keeps switching its options (" + TelnetOptionName(option) +
                 " more than " + std::to_string(kComOptionAnswers) +
                 " times): its further requests are ignored");
  }
  return false;
}

// Whether `verb` for `option` would answer or change anything now.
bool WouldAct(const ComProtocol& c, uint8_t verb, uint8_t option) {
  switch (verb) {
    case kTelDo: return c.usAsked[option] || !c.us[option];
    case kTelDont: return c.usAsked[option] || c.us[option];
    case kTelWill: return c.themAsked[option] || !c.them[option];
    case kTelWont: return c.themAsked[option] || c.them[option];
    default: return false;
  }
}

void Negotiate(ComProtocol& c, uint8_t verb, uint8_t option, ComOutput& out) {
  if (WouldAct(c, verb, option) && !MayAnswer(c, option, out)) return;
  switch (verb) {
    case kTelDo:
      if (c.usAsked[option]) {
        c.usAsked[option] = false;
        c.us[option] = true;
        AddEvent(out, ComEvent::kAgreed, option, 0, 0, TelnetOptionName(option));
      } else if (!c.us[option]) {
        if (Supported(option)) {
          c.us[option] = true;
          SendOption(out.reply, kTelWill, option);
        } else {
          SendOption(out.reply, kTelWont, option);
        }
      }
      if (option == kTelComPort) c.comPortAnswered = true;
      break;
    case kTelDont:
      if (c.usAsked[option]) {
        c.usAsked[option] = false;
        if (option == kTelComPort || option == kTelBinary)
          AddEvent(out, ComEvent::kRefused, option, 0, 0, RefusalText(option, true));
      } else if (c.us[option]) {
        c.us[option] = false;
        SendOption(out.reply, kTelWont, option);
        if (option == kTelComPort || option == kTelBinary)
          AddEvent(out, ComEvent::kRefused, option, 0, 0, RefusalText(option, true));
      }
      if (option == kTelComPort) c.comPortAnswered = true;
      break;
    case kTelWill:
      if (c.themAsked[option]) {
        c.themAsked[option] = false;
        c.them[option] = true;
      } else if (!c.them[option]) {
        if (Supported(option)) {
          c.them[option] = true;
          SendOption(out.reply, kTelDo, option);
        } else {
          SendOption(out.reply, kTelDont, option);
        }
      }
      break;
    case kTelWont:
      if (c.themAsked[option]) {
        c.themAsked[option] = false;
        if (option == kTelBinary)
          AddEvent(out, ComEvent::kRefused, option, 0, 0, RefusalText(option, false));
      } else if (c.them[option]) {
        c.them[option] = false;
        SendOption(out.reply, kTelDont, option);
      }
      break;
    default:
      break;
  }
}

void AppendSub(std::string& out, uint8_t command, const std::string& value) {
  out.push_back(char(kTelIac));
  out.push_back(char(kTelSb));
  out.push_back(char(kTelComPort));
  out.push_back(char(command));
  ComEscapeData(value.data(), value.size(), out);
  out.push_back(char(kTelIac));
  out.push_back(char(kTelSe));
}

std::string ValueBytes(uint8_t command, uint32_t value) {
  if (command == kComSetBaud)
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return std::string(1, char(value));
}

// Server: applies a client command to the port state and returns the answer value.
uint32_t ServerApply(ComProtocol& c, uint8_t command, uint32_t v) {
  switch (command) {
    case kComSetBaud:
      if (v) c.baud = v;
      return c.baud;
    case kComSetDataSize:
      if (v >= 5 && v <= 8) c.dataSize = uint8_t(v);
      return c.dataSize;
    case kComSetParity:
      if (v >= kComParityNone && v <= kComParitySpace) c.parity = uint8_t(v);
      return c.parity;
    case kComSetStopSize:
      if (v >= 1 && v <= 3) c.stopSize = uint8_t(v);
      return c.stopSize;
    case kComSetControl:
      switch (v) {
        case kComBreakOn: c.breakOn = true; return v;
        case kComBreakOff: c.breakOn = false; return v;
        case kComBreakRequest: return c.breakOn ? kComBreakOn : kComBreakOff;
        case kComDtrOn: c.dtr = true; return v;
        case kComDtrOff: c.dtr = false; return v;
        case kComDtrRequest: return c.dtr ? kComDtrOn : kComDtrOff;
        case kComRtsOn: c.rts = true; return v;
        case kComRtsOff: c.rts = false; return v;
        case kComRtsRequest: return c.rts ? kComRtsOn : kComRtsOff;
        default: return kComFlowNone;  // no flow control of any kind on this line
      }
    case kComSetLineStateMask:
      c.lineStateMask = uint8_t(v);
      return v;
    case kComSetModemStateMask:
      c.modemStateMask = uint8_t(v);
      return v;
    case kComPurgeData:
      return v;
    default:
      return v;
  }
}

// Client: settles the requests an answer answers. A server may answer an earlier
// request with the state a later one made (ser2net answers with what the device runs
// when it answers), so an answer that matches any open request settles that one and
// every one before it. Otherwise it answers the oldest, and differs from what was asked:
// a refused setting, reported in words.
void ClientCheckAnswer(ComProtocol& c, uint8_t command, uint32_t v, ComOutput& out) {
  int q = ComAskedQueue(command, v);
  std::deque<uint32_t>* pending = q >= 0 ? &c.asked[q] : nullptr;
  if (pending && !pending->empty()) {
    size_t match = 0;
    while (match < pending->size() && (*pending)[match] != v) ++match;
    if (match < pending->size()) {
      pending->erase(pending->begin(), pending->begin() + long(match) + 1);
    } else {
      uint32_t asked = pending->front();
      pending->pop_front();
      if (asked != 0 && !(command == kComSetControl && asked == kComFlowRequest)) {
        static const char* const what[] = {"the baud rate to ", "the data size to ",
                                           "the parity to ", "the stop size to ", "", "", "", ""};
        AddEvent(out, ComEvent::kRefused, kTelComPort, command, v,
                 std::string("the server set ") + what[q] + ComValueText(command, v) +
                     " instead of " + ComValueText(command, asked));
      }
    }
  }
  switch (command) {
    case kComSetBaud: c.baud = v; break;
    case kComSetDataSize: c.dataSize = uint8_t(v); break;
    case kComSetParity: c.parity = uint8_t(v); break;
    case kComSetStopSize: c.stopSize = uint8_t(v); break;
    case kComSetControl:
      if (v == kComDtrOn || v == kComDtrOff) c.dtr = v == kComDtrOn;
      if (v == kComRtsOn || v == kComRtsOff) c.rts = v == kComRtsOn;
      break;
    default:
      break;
  }
}

void Subnegotiation(ComProtocol& c, ComOutput& out) {
  const std::string& s = c.sub;
  if (s.empty()) return;
  uint8_t option = uint8_t(s[0]);
  if (option != kTelComPort) return;  // sub-negotiation of an option we refused
  if (s.size() < 2) {
    AddEvent(out, ComEvent::kMalformed, option, 0, 0, "COM-PORT-OPTION without a command");
    return;
  }
  uint8_t command = uint8_t(s[1]);
  bool answer = command > kComServerOffset;
  uint8_t base = answer ? uint8_t(command - kComServerOffset) : command;
  size_t want = base == kComSetBaud ? 4 : 1;
  bool noValue = base == kComFlowSuspend || base == kComFlowResume;
  if (base < kComSetBaud || base > kComPurgeData ||
      (!noValue && s.size() - 2 != want) || (noValue && s.size() > 3)) {
    AddEvent(out, ComEvent::kMalformed, option, command, 0,
             "malformed COM-PORT-OPTION command " + std::to_string(command) + " with " +
                 std::to_string(s.size() - 2) + " value bytes");
    return;
  }
  uint32_t v = 0;
  for (size_t i = 2; i < s.size(); ++i) v = (v << 8) | uint8_t(s[i]);

  if (c.role == ComRole::kServer) {
    if (answer) return;  // an answer sent to a server: nothing to do
    if (base == kComFlowSuspend || base == kComFlowResume) {
      AddEvent(out, ComEvent::kCommand, option, base, 0, "");
      return;
    }
    if (base == kComNotifyLineState || base == kComNotifyModemState) return;
    uint32_t a = ServerApply(c, base, v);
    AddEvent(out, ComEvent::kCommand, option, base, v, "");
    AppendSub(out.reply, uint8_t(base + kComServerOffset), ValueBytes(base, a));
    return;
  }
  if (!answer) return;  // a client command sent to a client: ignore
  if (base == kComNotifyLineState || base == kComNotifyModemState) {
    if (base == kComNotifyModemState) c.modemState = uint8_t(v);
    AddEvent(out, ComEvent::kNotify, option, base, v, "");
    return;
  }
  c.confirmed = uint16_t(c.confirmed | (1u << base));
  ClientCheckAnswer(c, base, v, out);
  AddEvent(out, ComEvent::kAnswer, option, base, v, "");
}

}  // namespace

uint8_t ComParityValue(char parity) {
  switch (parity) {
    case 'N': return kComParityNone;
    case 'O': return kComParityOdd;
    case 'E': return kComParityEven;
    case 'M': return kComParityMark;
    case 'S': return kComParitySpace;
    default: return 0;
  }
}

char ComParityLetter(uint8_t value) {
  static const char letters[] = "?NOEMS";
  return value <= kComParitySpace ? letters[value] : '?';
}

void ComInit(ComProtocol& c, ComRole role, std::string& out) {
  c = ComProtocol();
  c.role = role;
  for (uint8_t option : {kTelBinary, kTelSga}) {
    SendOption(out, kTelWill, option);
    c.usAsked[option] = true;
    SendOption(out, kTelDo, option);
    c.themAsked[option] = true;
  }
  if (role == ComRole::kClient) {
    SendOption(out, kTelWill, kTelComPort);
    c.usAsked[kTelComPort] = true;
  } else {
    SendOption(out, kTelDo, kTelComPort);
    c.themAsked[kTelComPort] = true;
  }
}

void ComReceive(ComProtocol& c, const char* bytes, size_t n, ComOutput& out) {
  // The byte after an IAC outside a sub-negotiation.
  auto afterIac = [&](uint8_t b) {
    if (b == kTelIac) {
      out.data.push_back(char(b));
      c.state = ComProtocol::kData;
    } else if (b == kTelWill || b == kTelWont || b == kTelDo || b == kTelDont) {
      c.verb = b;
      c.state = ComProtocol::kVerb;
    } else if (b == kTelSb) {
      c.sub.clear();
      c.state = ComProtocol::kSub;
    } else {
      c.state = ComProtocol::kData;  // NOP, GA, AYT ...: nothing to do
    }
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = uint8_t(bytes[i]);
    switch (c.state) {
      case ComProtocol::kData:
        if (b == kTelIac)
          c.state = ComProtocol::kIac;
        else
          out.data.push_back(char(b));
        break;
      case ComProtocol::kIac:
        afterIac(b);
        break;
      case ComProtocol::kVerb:
        Negotiate(c, c.verb, b, out);
        c.state = ComProtocol::kData;
        break;
      case ComProtocol::kSub:
        if (b == kTelIac)
          c.state = ComProtocol::kSubIac;
        else if (c.sub.size() < 64)
          c.sub.push_back(char(b));
        break;
      case ComProtocol::kSubIac:
        if (b == kTelIac) {
          if (c.sub.size() < 64) c.sub.push_back(char(b));
          c.state = ComProtocol::kSub;
        } else if (b == kTelSe) {
          Subnegotiation(c, out);
          c.sub.clear();
          c.state = ComProtocol::kData;
        } else {
          // IAC and a command inside a sub-negotiation: it was cut off. Drop it and
          // take the byte as the command after that IAC.
          AddEvent(out, ComEvent::kMalformed, kTelComPort, 0, 0,
                   "sub-negotiation without its end");
          c.sub.clear();
          afterIac(b);
        }
        break;
    }
  }
}

void ComEscapeData(const char* bytes, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(bytes[i]);
    if (uint8_t(bytes[i]) == kTelIac) out.push_back(bytes[i]);
  }
}

int ComAskedQueue(uint8_t command, uint32_t value) {
  switch (command) {
    case kComSetBaud: return 0;
    case kComSetDataSize: return 1;
    case kComSetParity: return 2;
    case kComSetStopSize: return 3;
    case kComSetControl:
      if (value >= kComBreakRequest && value <= kComBreakOff) return 5;
      if (value >= kComDtrRequest && value <= kComDtrOff) return 6;
      if (value >= kComRtsRequest && value <= kComRtsOff) return 7;
      return 4;  // flow control
    default: return -1;
  }
}

void ComClientCommand(ComProtocol& c, uint8_t command, uint32_t value, std::string& out) {
  int q = ComAskedQueue(command, value);
  if (q >= 0) {
    // A server that never answers (ser2net gives no answer to DTR/RTS on a device
    // without modem lines) must not make the queue grow without end.
    if (c.asked[q].size() >= 64) c.asked[q].pop_front();
    c.asked[q].push_back(value);
  }
  AppendSub(out, command, ValueBytes(command, value));
}

void ComServerNotify(ComProtocol& c, uint8_t command, uint8_t value, std::string& out) {
  uint8_t mask = command == kComNotifyLineState ? c.lineStateMask : c.modemStateMask;
  AppendSub(out, uint8_t(command + kComServerOffset), std::string(1, char(value & mask)));
}

std::string ComCommandName(uint8_t command) {
  static const char* const names[] = {
      "?",           "SET-BAUDRATE",        "SET-DATASIZE",       "SET-PARITY",
      "SET-STOPSIZE", "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
      "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK",
      "SET-MODEMSTATE-MASK", "PURGE-DATA"};
  if (command > kComServerOffset) command = uint8_t(command - kComServerOffset);
  return command <= kComPurgeData ? names[command] : "command " + std::to_string(command);
}

std::string ComValueText(uint8_t command, uint32_t value) {
  switch (command) {
    case kComSetBaud:
      return value ? std::to_string(value) : "(asked)";
    case kComSetDataSize:
      return value ? std::to_string(value) + " data bits" : "(asked)";
    case kComSetParity: {
      static const char* const names[] = {"(asked)", "none", "odd", "even", "mark", "space"};
      return value <= kComParitySpace ? names[value] : "parity " + std::to_string(value);
    }
    case kComSetStopSize: {
      static const char* const names[] = {"(asked)", "1 stop bit", "2 stop bits",
                                          "1.5 stop bits"};
      return value <= 3 ? names[value] : "stop size " + std::to_string(value);
    }
    case kComSetControl: {
      static const char* const names[] = {
          "flow control (asked)", "no flow control", "XON/XOFF flow control",
          "hardware flow control", "break (asked)", "break on", "break off",
          "DTR (asked)", "DTR on", "DTR off", "RTS (asked)", "RTS on", "RTS off"};
      return value <= kComRtsOff ? names[value] : "control " + std::to_string(value);
    }
    case kComPurgeData:
      return value == kComPurgeReceive    ? "received data"
             : value == kComPurgeTransmit ? "data to send"
             : value == kComPurgeBoth     ? "both directions"
                                          : "purge " + std::to_string(value);
    default: {
      char buf[8];
      static const char hex[] = "0123456789ABCDEF";
      buf[0] = hex[(value >> 4) & 15];
      buf[1] = hex[value & 15];
      buf[2] = 'h';
      buf[3] = 0;
      return buf;
    }
  }
}

std::string TelnetOptionName(uint8_t option) {
  switch (option) {
    case kTelBinary: return "BINARY";
    case kTelSga: return "SUPPRESS-GO-AHEAD";
    case kTelComPort: return "COM-PORT-OPTION";
    default: return "option " + std::to_string(option);
  }
}

}  // namespace platform
