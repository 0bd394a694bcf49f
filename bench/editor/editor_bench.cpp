// Editor figures on a generated source of 100 000 lines (6.4 MB): reading and writing
// the file, ^Q C to its end, a find whose word stands only in the last line, a
// replace-all (G N) of a word found in every line, typing, ^Y and block moves and copies.
// The editor runs on the virtual screen with scripted keys, so the figures are the
// editor's own work.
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
// at once) and an Esc that comes a (virtual) second later, when the work is done. With
// `typed` the keys come one by one, 10 ms of the virtual clock apart, as a person types:
// a key that waits while ^C draws would be taken as an interruption of the drawing and
// dropped.
void Edit(editor::EditorText& text, const std::string& keys, bool typed = false) {
  tuikit::OpenTitledWindow(1, 4, 80, 24, "BENCH");
  int64_t at = platform::NowUs();
  if (typed) {
    for (unsigned char c : keys) platform::ScriptKey(c, 0, at += 10000);
  } else {
    platform::ScriptText(keys);
  }
  platform::ScriptKey(0x1B, 0, at + 1000000);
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

// Editing on the loaded text: each run starts from a fresh load (not timed), so every
// run changes the same text.
void EditFresh(benchmark::State& state, const std::string& keys, bool typed = false) {
  FreshEditor();
  for (auto _ : state) {
    state.PauseTiming();
    editor::EditorText text = Load();
    state.ResumeTiming();
    Edit(text, keys, typed);
    state.PauseTiming();
    editor::DisposeLines(text);
    state.ResumeTiming();
  }
}

std::string Times(const std::string& keys, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += keys;
  return out;
}

// 20 new lines of 50 characters typed at the top.
void BM_TypeLines(benchmark::State& state) {
  EditFresh(state, Times(Times("x", 50) + "\r", 20));
}
BENCHMARK(BM_TypeLines)->Unit(benchmark::kMillisecond);

// ^Y 1000 times from line 1.
void BM_DeleteLines(benchmark::State& state) { EditFresh(state, Times("\x19", 1000)); }
BENCHMARK(BM_DeleteLines)->Unit(benchmark::kMillisecond);

// ^K V / ^K C: the block from line 1 down 300 pages (line 5 101) moved or copied to the
// end of the text.
std::string BlockKeys(char command) {
  return std::string("\x0b") + command + "\r" + Times("\x03", 300) + "\r" + "\x11" "C" "\r";
}
void BM_MoveBlockToTheEnd(benchmark::State& state) { EditFresh(state, BlockKeys('V'), true); }
BENCHMARK(BM_MoveBlockToTheEnd)->Unit(benchmark::kMillisecond);
void BM_CopyBlockToTheEnd(benchmark::State& state) { EditFresh(state, BlockKeys('C'), true); }
BENCHMARK(BM_CopyBlockToTheEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
