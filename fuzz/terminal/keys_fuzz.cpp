// Terminal key decoder: any bytes decode without fault, and how the bytes are split into
// reads never changes the keys (literal marks included) and mouse reports that come out.
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/keydecoder.h"

namespace {

bool Same(const platform::DecodedInput& a, const platform::DecodedInput& b) {
  if (a.keys.size() != b.keys.size() || a.mouse.size() != b.mouse.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i)
    if (a.keys[i].ch != b.keys[i].ch || a.keys[i].scan != b.keys[i].scan ||
        a.keys[i].literal != b.keys[i].literal)
      return false;
  for (size_t i = 0; i < a.mouse.size(); ++i) {
    const auto &m = a.mouse[i], &n = b.mouse[i];
    if (m.x != n.x || m.y != n.y || m.button != n.button || m.pressed != n.pressed ||
        m.motion != n.motion)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  platform::KeyDecoderState whole, split;
  platform::InitKeyDecoder(whole);
  platform::InitKeyDecoder(split);
  platform::DecodedInput a, b;
  platform::DecodeBytes(whole, bytes, size, a);
  for (size_t i = 0; i < size; ++i) platform::DecodeBytes(split, bytes + i, 1, b);
  if (!Same(a, b)) std::abort();
  platform::DecodeTimeout(whole, a);
  platform::DecodeTimeout(split, b);
  if (!Same(a, b)) std::abort();
  if (platform::DecoderPending(whole)) std::abort();  // a pause resolves everything
  for (const auto& k : a.keys) {
    if (k.ch == 0 && k.scan == 0) std::abort();  // no key reads as 0, 0
    if (k.literal && (k.ch == 0 || k.scan != 0)) std::abort();  // text is a character
  }
  return 0;
}
