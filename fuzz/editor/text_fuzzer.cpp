// Text-file reading on arbitrary bytes: every line within 255 characters and free of CR
// and ^Z, the memory charges balanced, and writing then reading again gives the same
// lines (a written text is a fixed point).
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
  editor::ParseText(bytes, text);
  const editor::LineNode* prev = nullptr;
  for (const editor::LineNode* n = text; n != nullptr; n = n->next) {
    Check(n->prev == prev);
    std::string_view line = editor::LineText(n);
    Check(line.size() <= 255);
    Check(line.find('\r') == std::string_view::npos);
    Check(line.find('\x1A') == std::string_view::npos);
    prev = n;
  }
  Check((text == nullptr) == (bytes.empty() || bytes[0] == '\x1A'));
  std::string written = editor::FormatText(text);
  editor::EditorText again = nullptr;
  editor::ParseText(written, again);
  Check(editor::TextLines(again) == editor::TextLines(text));
  Check(editor::FormatText(again) == written);
  editor::DisposeLines(again);
  editor::DisposeLines(text);
  Check(platform::Memory().used == 0);
  return 0;
}
