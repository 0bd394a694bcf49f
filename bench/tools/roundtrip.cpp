// roundtrip DEVICE COUNT: the time from sending one byte to its echo coming back, as
// the byte terminal sees it, over any port the serial layer opens (a pty path,
// rfc2217://HOST:PORT ...). Prints the median, p99 and max in ms. For bench/tools.sh.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial/port.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: roundtrip DEVICE COUNT\n");
    return 2;
  }
  platform::SerialPort port;
  std::string error;
  if (!platform::SerialOpenPath(port, argv[1], error)) {
    fprintf(stderr, "roundtrip: %s\n", error.c_str());
    return 1;
  }
  platform::SerialFlushInput(port);
  const int count = atoi(argv[2]);
  std::vector<int64_t> us;
  for (int i = 0; i < count; ++i) {
    std::string got;
    int64_t t0 = platform::NowUs();
    platform::UartOut(port, platform::kUartData, uint8_t(i));
    while (got.empty() && platform::SerialWait(port, -1, 1000000) == platform::SerialWake::kData)
      platform::SerialReadAvailable(port, got);
    if (got.empty()) {
      fprintf(stderr, "roundtrip: no echo for byte %d\n", i);
      return 1;
    }
    us.push_back(platform::NowUs() - t0);
    platform::SleepMs(5);
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return double(us[size_t(q * double(us.size() - 1))]) / 1000.0; };
  printf("%d bytes: median %.3f ms, p99 %.3f ms, max %.3f ms\n", count, at(0.5), at(0.99),
         at(1.0));
  platform::SerialClose(port);
  return 0;
}
