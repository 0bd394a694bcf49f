// A small program that runs the editor on one file in the real terminal, the way the
// shell does: a titled window from column 1, row 4 to column 80, row 24, width 75,
// height 18, status line on. On leaving, the text is written back to the file and the
// number of bytes sent to the terminal and the final position go to the report file.
//
//   edittext_e2e FILE [--no-save] [--report REPORTFILE]
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editortext.h"
#include "editor/editorview.h"
#include "platform/files/files.h"
#include "platform/terminal/terminal.h"
#include "tuikit/keys.h"
#include "tuikit/windows.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--no-save] [--report REPORTFILE]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  bool save = true;
  std::string reportFile;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-save") == 0) save = false;
    if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) reportFile = argv[++i];
  }
  editor::EditorText text = nullptr;
  editor::TextFormat format;
  std::string error;
  if (platform::FileExists(file) && !editor::LoadText(file, text, format, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!platform::StartTerminal(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    editor::DisposeLines(text);
    return 1;
  }
  tuikit::InitWindows();
  tuikit::InitCursor();
  tuikit::InitKeys();
  editor::InitEditor();
  editor::Editor().fileFormat = format;
  tuikit::OpenTitledWindow(1, 4, 80, 24, " " + file + " ");
  uint16_t column = 1, row = 1;
  uint32_t lineNo = 1;
  editor::EditResult result = editor::EditText(text, column, row, lineNo, 75, 18, true);
  tuikit::CloseAllWindows();
  long long bytes = platform::TerminalBytesWritten();
  platform::StopTerminal();
  int status = 0;
  if (!result.error.empty()) std::fprintf(stderr, "%s\n", result.error.c_str());
  if (save && !editor::SaveText(file, text, format, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    status = 1;
  }
  editor::DisposeLines(text);
  char report[160];
  std::snprintf(report, sizeof report, "terminal bytes: %lld\nline %u, column %u, row %u\n", bytes,
                unsigned(lineNo), unsigned(column), unsigned(row));
  if (reportFile.empty()) {
    std::fputs(report, stdout);
  } else if (!platform::SaveFile(reportFile, report, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    status = 1;
  }
  return status;
}
