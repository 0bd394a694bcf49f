#include "tools/basiclink.h"

#include <charconv>
#include <cmath>

#include "platform/clock.h"

namespace tools {
namespace {

// A board that chatters without ever prompting is given up after this many bytes.
constexpr int kMaxBytesWithoutPrompt = 65536;

// Sends each character and reads its echo, then the carriage return.
void TypeLine(SerialLink& link, const std::string& text) {
  for (char c : text) {
    LinkSend(link, uint8_t(c));
    LinkReceive(link);  // the echo
  }
  LinkSend(link, 13);
}

// Receives until ">" arrives; false when the board went silent or never prompts.
bool AwaitPrompt(SerialLink& link) {
  for (int count = 0; count < kMaxBytesWithoutPrompt;) {
    uint8_t b;
    if (LinkReceiveTimed(link, b)) {
      if (b == '>') return true;
      ++count;
    } else if (LinkSilentTooLong(link)) {
      return false;
    }
  }
  return false;
}

}  // namespace

void FlushLink(SerialLink& link) {
  for (int i = 0; i < 3; ++i) {
    platform::SleepMs(2);
    LinkDiscardWaiting(link);
  }
}

bool BasicCommand(SerialLink& link, const std::string& text) {
  FlushLink(link);
  LinkStartSilence(link);
  TypeLine(link, text);
  return AwaitPrompt(link);
}

bool BasicQuery(SerialLink& link, const std::string& text, double& value) {
  value = 0;
  FlushLink(link);
  LinkStartSilence(link);
  TypeLine(link, text);
  for (int i = 0; i < 4; ++i) LinkReceive(link);
  std::string field;
  for (int count = 0;; ++count) {
    uint8_t b;
    if (LinkReceiveTimed(link, b)) {
      if (b == 13 || b == ' ') break;
      if (b > 32) field.push_back(char(b));
      if (count >= kMaxBytesWithoutPrompt) return false;
    } else if (LinkSilentTooLong(link)) {
      return false;
    }
  }
  if (!AwaitPrompt(link)) return false;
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
