/*
 * Shows a compile as it runs: CompileSource hands rows and reports to the sink, whose functions
 * write them to the open window, wait and look for a key. Run mode drops the timed waits and the
 * hex dump, but a key can still pause the listing.
 */
#include "shell/compilewindow.h"

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "shell/shell.h"
#include "tuikit/timing.h"
#include "tuikit/windows.h"

namespace shell {

namespace {

}  // namespace

void PauseOnKey() {
  // The first read takes the key that stops the listing, the second blocks until the key that
  // continues it.
  if (!platform::KeyPressed()) return;
  (void)platform::ReadKey();
  (void)platform::ReadKey();
}

void RunCompileWindow(compiler::CompilerState& c, std::optional<std::string_view> source,
                      const CompileWindowOptions& options) {
  ShowStatusLine("Stop/continue <Space> ");
  tuikit::OpenTitledWindow(1, 4, 80, 24, options.title);
  platform::ClearRegion();

  compiler::CompileSink sink;
  sink.row = [](const compiler::ListingRow& row) {
    platform::WriteText(row.text);
    platform::GotoXY(40, platform::WhereY());
    platform::WriteText("  " + row.address + "   " + row.code);
    platform::ClearToEol();
  };
  sink.afterRow = [&options](const compiler::ListingRow&) {
    if (!options.runMode) tuikit::Delay2Ms(50);
    PauseOnKey();
    platform::WriteLine();
  };
  sink.report = [](const std::string& text) { platform::WriteText(text); };
  sink.afterReport = [&options]() {
    if (!options.runMode) tuikit::Delay2Ms(1000);
    PauseOnKey();
    platform::ClearRegion();
  };
  compiler::CompileSource(c, source, sink);

  if (c.errorCode == 0 && !options.runMode) {
    std::vector<std::string> rows = compiler::FormatHexDump(c);
    for (size_t i = 0; i < rows.size(); ++i) {
      platform::WriteText(rows[i]);
      // The last row gets no line break, which could scroll the window.
      if (i + 1 < rows.size()) platform::WriteLine();
    }
    tuikit::Delay2Ms(2000);
    PauseOnKey();
  }
  tuikit::CloseWindow();
  ShowStatusLine("");
}

}  // namespace shell
