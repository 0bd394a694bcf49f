#include "tools/basiclink.h"

#include <charconv>
#include <cmath>

#include "platform/clock.h"

namespace tools {
namespace {

// A board that chatters without ever prompting is given up after this many bytes.
constexpr int kMaxBytesWithoutPrompt = 65536;

// The next byte, however late it comes; false when the board stayed silent for
// silenceLimitUs + extraUs or the device failed.
bool NextByte(SerialLink& link, uint8_t& b, int64_t extraUs = 0) {
  for (;;) {
    if (LinkReceiveTimed(link, b)) return true;
    if (LinkFailed(link) || platform::NowUs() - link.lastByteUs >= link.silenceLimitUs + extraUs)
      return false;
  }
}

// Sends each character and waits for its echo, then the carriage return. The echo is
// what paces the line: the interpreter has no flow control.
bool TypeLine(SerialLink& link, const std::string& text) {
  for (char c : text) {
    LinkSend(link, uint8_t(c));
    uint8_t echo;
    if (!NextByte(link, echo)) return false;
  }
  LinkSend(link, 13);
  return true;
}

bool LineEnd(uint8_t b) { return b == 13 || b == 10; }

// The longest error line kept for the message.
constexpr size_t kErrorLineMax = 80;

// Receives the answer after the echoed command, up to ">" at the start of a line.
// `field`, when given, gets the first run of bytes above 32 (the sign place before a
// number is a blank). A line of the answer that begins with "ERROR" goes to
// link.answerError. False when the board went silent or never prompts.
bool AwaitAnswer(SerialLink& link, std::string* field, int64_t extraUs = 0) {
  uint8_t previous = 10;
  std::string line;
  bool fieldEnded = false;
  for (int count = 0; count < kMaxBytesWithoutPrompt; ++count) {
    uint8_t b;
    if (!NextByte(link, b, extraUs)) return false;
    if (b == '>' && LineEnd(previous)) return true;
    previous = b;
    if (field && !fieldEnded) {
      if (b > 32) field->push_back(char(b));
      else if (!field->empty()) fieldEnded = true;
    }
    if (LineEnd(b)) {
      if (line.rfind("ERROR", 0) == 0 && link.answerError.empty()) link.answerError = line;
      line.clear();
    } else if (line.size() < kErrorLineMax) {
      line.push_back(char(b));
    }
  }
  return false;
}

// Receives the rest of the echoed command line, up to its line feed.
bool AwaitEchoEnd(SerialLink& link) {
  for (int count = 0; count < kMaxBytesWithoutPrompt; ++count) {
    uint8_t b;
    if (!NextByte(link, b)) return false;
    if (b == 10) return true;
  }
  return false;
}

// The start of an exchange: the board's leftovers thrown away, the silence counted from
// now, the command noted for the messages.
void BeginExchange(SerialLink& link, const std::string& text) {
  FlushLink(link);
  LinkStartSilence(link);
  link.command = text;
  link.answerError.clear();
}

}  // namespace

void FlushLink(SerialLink& link) {
  for (int i = 0; i < 3; ++i) {
    platform::SleepMs(2);
    LinkDiscardWaiting(link);
  }
}

bool BasicCommand(SerialLink& link, const std::string& text, int64_t workUs) {
  BeginExchange(link, text);
  if (!TypeLine(link, text) || !AwaitEchoEnd(link)) return false;
  return AwaitAnswer(link, nullptr, workUs) && link.answerError.empty();
}

bool BasicQuery(SerialLink& link, const std::string& text, double& value) {
  value = 0;
  BeginExchange(link, text);
  if (!TypeLine(link, text) || !AwaitEchoEnd(link)) return false;
  std::string field;
  if (!AwaitAnswer(link, &field) || !link.answerError.empty()) return false;
  value = AnswerFieldValue(field);
  return true;
}

double AnswerFieldValue(const std::string& field) {
  if (field.empty()) return 0;
  const char* first = field.data();
  const char* last = first + field.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double v = 0;
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace tools
