// The COM-PORT-OPTION engine in both roles against arbitrary bytes from the peer, split
// at a point the first byte chooses. Checks: data never holds more bytes than came in,
// a plain data stream (no IAC) passes unchanged, and escaping what came out and feeding
// it to a fresh engine of the other role gives the same data back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/serial/rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  size_t cut = n ? data[0] % (n + 1) : 0;
  for (platform::ComRole role : {platform::ComRole::kClient, platform::ComRole::kServer}) {
    platform::ComProtocol c;
    std::string opening;
    platform::ComInit(c, role, opening);
    platform::ComOutput out;
    platform::ComReceive(c, bytes, cut, out);
    platform::ComReceive(c, bytes + cut, n - cut, out);
    if (out.data.size() > n) abort();
    if (std::string(bytes, n).find('\xFF') == std::string::npos && out.data != std::string(bytes, n))
      abort();
    // The data round trip through escaping.
    std::string escaped;
    platform::ComEscapeData(out.data.data(), out.data.size(), escaped);
    platform::ComProtocol other;
    platform::ComInit(other,
                      role == platform::ComRole::kClient ? platform::ComRole::kServer
                                                         : platform::ComRole::kClient,
                      opening);
    platform::ComOutput back;
    platform::ComReceive(other, escaped.data(), escaped.size(), back);
    if (back.data != out.data) abort();
  }
  return 0;
}
