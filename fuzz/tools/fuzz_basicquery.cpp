// BasicQuery against a board that echoes the command and then answers with arbitrary
// bytes (first byte: a pause in 10 ms steps before the second half). The query must end
// (the virtual clock bounds its time) and give a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/serial/port.h"
#include "tools/basiclink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::UseVirtualClock(0);
  platform::FakeUart fake;
  platform::FakeUartInit(fake);
  tools::SerialLink link;
  tools::SerialLinkInit(link);
  platform::SerialOpenFake(link.line.port, fake);
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  int64_t pause = int64_t(data[0]) * 10000;
  fake.onPcByte = [&](platform::FakeUart& f, uint8_t b) {
    if (b != 13) {
      platform::FakeBoardSend(f, std::string(1, char(b)), 0);
      return;
    }
    platform::FakeBoardSend(f, answer.substr(0, answer.size() / 2), 0);
    platform::FakeBoardSend(f, answer.substr(answer.size() / 2), pause);
  };
  double v = 0;
  bool ok = tools::BasicQuery(link, "PRINT CBY(1)", v);
  if (!std::isfinite(v)) abort();
  if (!ok && v != 0) abort();
  // Silence limit plus the bytes' own scheduled times bound the wait.
  if (platform::NowUs() > link.silenceLimitUs + pause + 2 * link.silenceLimitUs) abort();
  platform::UseRealClock();
  return 0;
}
