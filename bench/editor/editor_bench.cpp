// Editor figures on a generated source of 100 000 lines (about 6 MB): reading and writing
// the file, ^Q C to its end, a find whose word stands only in the last line, and a
// replace-all (G N) of a word found in every line. The editor runs on the virtual screen
// with scripted keys, so the figures are the editor's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "editor/editortext.h"
#include "editor/editorview.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/memory.h"
#include "platform/terminal/screen.h"
#include "tuikit/helpviewer.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

namespace {

constexpr int kLines = 100000;

std::string GeneratedSource() {
  std::string out;
  out.reserve(6500000);
  char line[128];
  for (int i = 1; i <= kLines; ++i) {
    std::snprintf(line, sizeof line,
                  "        MOV  A,#%02X      ; Zeile %06d: Wert laden und pruefen%s\r\n", i % 256, i,
                  i == kLines ? " ENDMARKE" : "");
    out += line;
  }
  return out;
}

const std::string& SourcePath() {
  static std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "vk-bench-editor.vlk").string();
    std::string error;
    platform::SaveFile(p, GeneratedSource(), error);
    return p;
  }();
  return path;
}

void FreshEditor() {
  platform::UseVirtualClock(0);
  platform::InitScreen();
  platform::InitConsole();
  platform::InitKeyboard();
  platform::InitMemory();
  tuikit::InitWindows();
  tuikit::InitKeys();
  tuikit::InitHelp();
  editor::InitEditor();
}

editor::EditorText Load() {
  editor::EditorText text = nullptr;
  editor::TextFormat format;
  std::string error;
  if (!editor::LoadText(SourcePath(), text, format, error)) std::fprintf(stderr, "%s\n", error.c_str());
  return text;
}

// Runs the editor on the text from line 1 with the keys (each byte one key, all waiting
// at once) and an Esc that comes a (virtual) second later, when the work is done.
void Edit(editor::EditorText& text, const std::string& keys) {
  tuikit::OpenTitledWindow(1, 4, 80, 24, "BENCH");
  platform::ScriptText(keys);
  platform::ScriptKey(0x1B, 0, platform::NowUs() + 1000000);
  uint16_t column = 1, row = 1;
  uint32_t lineNo = 1;
  editor::EditText(text, column, row, lineNo);
  tuikit::CloseWindow();
}

void BM_LoadText(benchmark::State& state) {
  FreshEditor();
  for (auto _ : state) {
    editor::EditorText text = Load();
    benchmark::DoNotOptimize(text);
    state.PauseTiming();
    editor::DisposeLines(text);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GeneratedSource().size()));
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

void BM_SaveText(benchmark::State& state) {
  FreshEditor();
  editor::EditorText text = Load();
  std::string out = (std::filesystem::temp_directory_path() / "vk-bench-editor-out.vlk").string();
  for (auto _ : state) {
    std::string error;
    if (!editor::SaveText(out, text, editor::TextFormat{}, error)) state.SkipWithError(error.c_str());
  }
  editor::DisposeLines(text);
  std::filesystem::remove(out);
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);

void BM_GoToTextEnd(benchmark::State& state) {
  FreshEditor();
  editor::EditorText text = Load();
  for (auto _ : state) Edit(text, "\x11" "C");
  editor::DisposeLines(text);
}
BENCHMARK(BM_GoToTextEnd)->Unit(benchmark::kMillisecond);

void BM_FindInLastLine(benchmark::State& state) {
  FreshEditor();
  editor::EditorText text = Load();
  for (auto _ : state) Edit(text, "\x11" "FENDMARKE\r\r");
  editor::DisposeLines(text);
}
BENCHMARK(BM_FindInLastLine)->Unit(benchmark::kMillisecond);

// state.range(0) = 1: a key is pressed as the replace starts, which stops the drawing
// after every occurrence; 0: nobody touches the keyboard, every occurrence is shown.
void BM_ReplaceAllUnattended(benchmark::State& state) {
  FreshEditor();
  const std::string keys = std::string("\x11" "AMOV\rLDA\rGN\r") + (state.range(0) ? " " : "");
  for (auto _ : state) {
    state.PauseTiming();
    editor::EditorText text = Load();
    state.ResumeTiming();
    Edit(text, keys);
    state.PauseTiming();
    if (editor::TextLines(text)[kLines - 1].find("LDA") == std::string::npos) {
      state.SkipWithError("replace did not reach the last line");
    }
    editor::DisposeLines(text);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceAllUnattended)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
