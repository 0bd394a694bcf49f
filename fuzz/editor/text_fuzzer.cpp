// Text-file reading on arbitrary bytes: every line within 255 characters, the memory
// charges balanced, the bytes written back unchanged unless a long line was cut, and
// writing then reading again gives the same lines (a written text is a fixed point).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/editortext.h"
#include "platform/memory.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::InitMemory();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  editor::EditorText text = nullptr;
  editor::TextFormat format;
  editor::ParseText(bytes, text, format);
  const editor::LineNode* prev = nullptr;
  bool cut = false;  // a line of 255 characters may be a piece of a longer one
  for (const editor::LineNode* n = text; n != nullptr; n = n->next) {
    Check(n->prev == prev);
    std::string_view line = editor::LineText(n);
    Check(line.size() <= 255);
    if (line.size() == 255) cut = true;
    // Code page 437 bytes keep no line end or ^Z in a line; UTF-8 text may hold the
    // glyphs of those codes.
    if (!format.utf8) {
      Check(line.find('\r') == std::string_view::npos);
      Check(line.find('\n') == std::string_view::npos);
    }
    Check(line.find('\x1A') == std::string_view::npos || format.utf8);
    prev = n;
  }
  Check(format.tail.empty() || format.tail[0] == '\x1A');
  Check((text == nullptr) == (bytes.empty() || bytes[0] == '\x1A'));
  std::string written = editor::FormatText(text, format);
  // Without a cut line every byte comes back as it was read.
  if (!cut) Check(written == bytes);
  editor::EditorText again = nullptr;
  editor::TextFormat againFormat;
  editor::ParseText(written, again, againFormat);
  Check(editor::TextLines(again) == editor::TextLines(text));
  Check(editor::FormatText(again, againFormat) == written);
  editor::DisposeLines(again);
  editor::DisposeLines(text);
  Check(platform::Memory().used == 0);
  return 0;
}
