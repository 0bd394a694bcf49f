/*
 * Moves source text and code images between disk, the editor and the compiler, with the dialogs
 * that ask for names. The load dialogs and the editor leave their result in ShellState, and two
 * flags there, useNamedSource and workCopyFailed, tell CompileInput where the current source is:
 * in the named file, in memory or in the work copy. Code images have two measures: compiled output
 * is saved by image.length, while loading and saving through the BIN dialogs goes by imageEnd, the
 * index of the last byte. Names are kept in the platform's form and converted to CP437 only for
 * display and editing.
 */
#include "shell/files.h"

#include "editor/editorview.h"
#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/files/textformat.h"
#include "shell/mouse.h"
#include "tuikit/filepicker.h"
#include "tuikit/inputfield.h"
#include "tuikit/keys.h"
#include "tuikit/timing.h"

namespace shell {

namespace {

// The literal is split after \x9A because a hex escape takes in every hex digit that follows, and
// the "b" of the next word is one.
constexpr const char* kOverwriteQuestion = "Datei existiert. \x9A" "berschreiben j/n ? ";

void SetEditorPositionHome(ShellState& s) {
  s.cursorColumn = 1;
  s.cursorRow = 1;
  s.cursorLineNo = 1;
}

// The old text goes before the name is checked, so a missing file does not leave the former source
// in the editor. The error text is dropped; callers see only false.
bool LoadSourceFile(ShellState& s, const std::string& name) {
  ClearSource(s);
  std::string error;
  if (!FileExists(name)) return false;
  return editor::LoadText(name, s.text, s.textFormat, error);
}

// The picker gives the full name; a file below the current directory is named relative
// to it, so that its name fits the name fields and the window titles.
std::string PickedName(const std::string& picked) {
  std::string dir = platform::GetCurrentDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The added slash makes the match end at a directory border: with /work as current directory,
  // /work/src/A.TXT becomes src/A.TXT, while /work2/A.TXT stays whole.
  if (!dir.empty() && picked.size() > dir.size() && picked.compare(0, dir.size(), dir) == 0)
    return picked.substr(dir.size());
  return picked;
}

bool AnsweredJa() {
  const uint8_t key = platform::ReadKey().ch;  // an extended key (0) answers no
  return key == 'J' || key == 'j';
}

}  // namespace

// An empty name counts as missing without asking the platform.
bool FileExists(const std::string& name) { return !name.empty() && platform::FileExists(name); }

std::string ShownName(const std::string& name) { return platform::NameToCp437(name); }

uint8_t EditFileName(std::string& name, int maxLength) {
  const std::string whole = ShownName(name);
  std::string edited = whole;
  const uint8_t endKey = tuikit::EditField(edited, maxLength);
  // A name longer than the field comes back cut even when the user changed nothing. With maxLength
  // 20 and a name of 30 characters, getting back exactly its first 20 is taken as unchanged and
  // restores all 30.
  if (whole.size() > static_cast<size_t>(maxLength) &&
      edited == whole.substr(0, static_cast<size_t>(maxLength)))
    edited = whole;
  name = platform::NameFromCp437(edited, name);
  return endKey;
}

std::string AddExtension(const std::string& name, const std::string& ext) {
  // Only the file name counts, not its directory: "./prog" and "../src/prog" are
  // names without an extension.
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // Any dot in the file name counts as an extension, so "prog" with "BIN" gives "prog.BIN" but
  // "prog.v2" stays. An empty name would become the bare extension, which is why the load and new
  // dialogs fill in a default name first.
  if (name.find('.', start) != std::string::npos) return name;
  return name + "." + ext;
}

std::string NewSourceName(const Settings& settings) { return "NEW." + settings.sourceExt; }
std::string WorkCopyName(const Settings& settings) { return "WORK." + settings.sourceExt; }

std::string CompiledBinName(const std::string& sourceName) {
  // The base name ends at the first "." of the file name after its first character; a
  // directory part is kept as it is. A name without such a dot is taken whole.
  size_t slash = sourceName.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The search starts one past the first character, so a leading dot belongs to the base name:
  // "src/.prog.v2.txt" is cut at the dot before "v2" and gives "src/.prog.BIN".
  size_t dot = sourceName.size() > start + 1 ? sourceName.find('.', start + 1) : std::string::npos;
  std::string base = dot == std::string::npos ? sourceName : sourceName.substr(0, dot);
  // Without a file name there is no base to use: "src/" becomes "src/WORK.BIN".
  if (base.empty() || base.back() == '/') base += "WORK";
  return base + ".BIN";
}

void ClearSource(ShellState& s) {
  editor::DisposeLines(s.text);
  // The format is reset with the text, so a new source does not take over the format of the file
  // before it.
  s.textFormat = editor::TextFormat{};
}

void ShowFileError(const std::string& error) {
  tuikit::OpenPlainWindow(6, 15, 75, 20);
  platform::WriteText("* Datei-Schreibfehler!");
  platform::WriteChar(7);
  platform::WriteLine();
  // Converting comes before cutting, so 66 counts characters on the screen and not UTF-8 bytes,
  // and the message keeps to one row of the window.
  platform::WriteLine(platform::Utf8ToCp437(error).substr(0, 66));
  platform::WriteText("Text und Code bleiben im Speicher.  <Taste>");
  (void)platform::ReadKey();
  tuikit::CloseWindow();
}

void LoadStartFile(ShellState& s) {
  s.sourceName = NewSourceName(s.settings);
  // With fewer than two entries in args the default name stays; otherwise the last entry names the
  // source.
  if (s.args.size() >= 2) s.sourceName = s.args.back().substr(0, 255);
  s.sourceName = AddExtension(s.sourceName, s.settings.sourceExt);
  ClearSource(s);
  // The flag is set only after a successful load, because it makes CompileInput read the file
  // under this name instead of the work copy.
  if (FileExists(s.sourceName) && LoadSourceFile(s, s.sourceName)) s.useNamedSource = true;
  SetEditorPositionHome(s);
}

void LoadSourceDialog(ShellState& s) {
  s.sourceName = PickedName(tuikit::PickFile("*." + s.settings.sourceExt));
  // An empty result from the picker leads to typing a name. The end key of the field is not looked
  // at here, so Esc does not abandon the dialog.
  if (s.sourceName.empty()) {
    tuikit::OpenPlainWindow(13, 15, 55, 18);
    platform::WriteText("New filename : ");
    s.sourceName = NewSourceName(s.settings);
    EditFileName(s.sourceName, 20);
    tuikit::CloseWindow();
  }
  if (s.sourceName.empty()) s.sourceName = NewSourceName(s.settings);
  s.sourceName = AddExtension(s.sourceName, s.settings.sourceExt);
  if (LoadSourceFile(s, s.sourceName))
    s.useNamedSource = true;
  else
    ClearSource(s);
  SetEditorPositionHome(s);
}

void NewSourceDialog(ShellState& s) {
  tuikit::OpenPlainWindow(13, 15, 55, 18);
  platform::WriteText("Neuer Dateiname : ");
  s.sourceName = NewSourceName(s.settings);
  EditFileName(s.sourceName, 20);
  tuikit::CloseWindow();
  if (s.sourceName.empty()) s.sourceName = NewSourceName(s.settings);
  s.sourceName = AddExtension(s.sourceName, s.settings.sourceExt);
  // A typed name that exists is opened with its contents; one that cannot be loaded starts as an
  // empty text.
  if (!LoadSourceFile(s, s.sourceName)) ClearSource(s);
  // The default name starts empty even when a file of that name exists and was just loaded.
  if (s.sourceName == NewSourceName(s.settings)) ClearSource(s);
  SetEditorPositionHome(s);
}

void SaveSourceDialog(ShellState& s) {
  tuikit::OpenPlainWindow(13, 15, 55, 18);
  std::string remembered = s.sourceName;
  platform::WriteText("Dateiname: ");
  // Key 27 is Esc: the former name is put back and nothing is written.
  if (EditFileName(s.sourceName, 29) == 27) {
    s.sourceName = remembered;
    tuikit::CloseWindow();
    return;
  }
  if (s.sourceName.empty()) s.sourceName = remembered;
  s.sourceName = AddExtension(s.sourceName, s.settings.sourceExt);
  // The prompt is 11 characters long, so column 12 is where the name begins. It is written again
  // to show the extension that was added.
  platform::GotoXY(12, 1);
  platform::WriteText(ShownName(s.sourceName));
  platform::ClearToEol();
  bool write = true;
  // Only a changed name that already exists brings up the question; saving under the remembered
  // name overwrites without asking.
  if (s.sourceName != remembered && FileExists(s.sourceName)) {
    platform::GotoXY(1, 2);
    platform::WriteText(kOverwriteQuestion);
    write = AnsweredJa();
  }
  tuikit::CloseWindow();
  if (!write) return;
  std::string error;
  if (!editor::SaveText(s.sourceName, s.text, s.textFormat, error)) ShowFileError(error);
}

namespace {

// The start line comes in by reference so that EditSource and EditAtError can each use their own:
// the cursor's line or the line of the compile error. Column and row are shared by both.
void RunEditor(ShellState& s, const std::string& title, uint32_t& lineNo) {
  SetMouseSteps(Mouse(), 2, 5);
  ShowStatusLine("Ende <Esc>,   Help <F1>,  ");
  tuikit::OpenTitledWindow(1, 4, 80, 24, title);
  // The editor gets the format of the loaded text before it starts; the work copy below is written
  // with the same format.
  editor::Editor().fileFormat = s.textFormat;
  editor::EditResult r =
      editor::EditText(s.text, s.cursorColumn, s.cursorRow, lineNo, 75, 18, true);
  tuikit::CloseWindow();
  ShowStatusLine("");
  SetMouseSteps(Mouse(), 20, 20);
  std::string error;
  // Every editor session ends by writing the work copy, and from then on CompileInput no longer
  // reads the named file. If the write fails, workCopyFailed makes it compile the text in memory,
  // so an older work copy is not compiled by mistake.
  s.workCopyFailed = !editor::SaveText(WorkCopyName(s.settings), s.text, s.textFormat, error);
  s.useNamedSource = false;
  if (s.workCopyFailed) ShowFileError(error);
  if (!r.error.empty()) ShowFileError(r.error);
}

}  // namespace

void EditSource(ShellState& s) { RunEditor(s, ShownName(s.sourceName), s.cursorLineNo); }

void EditAtError(ShellState& s) {
  uint32_t line = s.compiler.errorLine > 0 ? static_cast<uint32_t>(s.compiler.errorLine) : 1;
  RunEditor(s, s.compiler.errorText, line);
  s.compiler.errorLine = static_cast<int>(line);
}

// Returns -1 when the file cannot be read, 0 when it fits, and otherwise the size of the file that
// was cut.
int64_t LoadBin(ShellState& s, const std::string& name) {
  std::string bytes, error;
  // One byte more than the image holds tells a file that does not fit.
  if (!platform::ReadFileStart(name, compiler::kMaxCodeLength + 1, bytes, error)) {
    platform::WriteText("* Datei-Lesefehler!");
    platform::WriteChar(7);
    platform::WriteLine();
    tuikit::Delay2Ms(1000);
    return -1;
  }
  // The image holds 2048 bytes; what a longer file holds beyond them is not read.
  size_t n = bytes.size() < static_cast<size_t>(compiler::kMaxCodeLength)
                 ? bytes.size()
                 : static_cast<size_t>(compiler::kMaxCodeLength);
  for (size_t i = 0; i < n; ++i) s.compiler.image.bytes[i] = static_cast<uint8_t>(bytes[i]);
  // This is the index of the last byte: 2048 bytes give 2047, an empty file gives -1. Image bytes
  // beyond it keep their old contents, and image.length is not changed.
  s.compiler.imageEnd = static_cast<int>(n) - 1;
  if (bytes.size() <= n) return 0;
  int64_t size = 0;
  std::string sizeError;
  // The result must exceed n to tell the caller that bytes were left out. If the size cannot be
  // had, or is no longer larger, n + 1 stands in, which is 2049 for a full image.
  if (!platform::FileSize(name, size, sizeError) || size <= int64_t(n)) size = int64_t(n) + 1;
  return size;
}

bool WriteImageFile(const ShellState& s, const std::string& name, std::string& error) {
  int length = s.compiler.image.length;
  // The length is brought into the range of the array first, because the iterators below would
  // otherwise point outside it.
  if (length < 0) length = 0;
  if (length > compiler::kImageBytes) length = compiler::kImageBytes;
  std::string bytes(s.compiler.image.bytes.begin(), s.compiler.image.bytes.begin() + length);
  return platform::SaveFile(name, bytes, error);
}

void SaveCompiledBin(ShellState& s) {
  std::string name = CompiledBinName(s.sourceName);
  tuikit::OpenPlainWindow(13, 15, 55, 18);
  platform::WriteText("Dateiname: " + ShownName(name));
  // After a failed compile the image holds only the lines before the error: it is
  // not written as if it were the program.
  if (s.compiler.errorCode != 0) {
    platform::GotoXY(1, 2);
    platform::WriteText("Nicht gespeichert: Compilefehler <Taste>");
    platform::WriteChar(7);
    (void)platform::ReadKey();
    tuikit::CloseWindow();
    return;
  }
  std::string error;
  bool ok = WriteImageFile(s, name, error);
  if (ok) {
    int length = s.compiler.image.length;
    // The same limits as in WriteImageFile, so the number shown is the number of bytes written.
    if (length < 0) length = 0;
    if (length > compiler::kImageBytes) length = compiler::kImageBytes;
    platform::GotoXY(1, 2);
    platform::WriteText(std::to_string(length) + " Bytes gespeichert.");
  }
  tuikit::Delay2Ms(500);
  tuikit::CloseWindow();
  if (!ok) ShowFileError(error);
}

void SaveBinDialog(ShellState& s) {
  tuikit::OpenPlainWindow(13, 15, 55, 18);
  std::string remembered = s.binName;
  platform::WriteText("Dateiname: ");
  if (EditFileName(s.binName, 29) == 27) {
    s.binName = remembered;
    tuikit::CloseWindow();
    return;
  }
  if (s.binName.empty() || s.binName.back() == '/') {
    // No file name: nothing can be created (".BIN" alone would be a hidden file).
    tuikit::CloseWindow();
    return;
  }
  s.binName = AddExtension(s.binName, "BIN");
  platform::GotoXY(12, 1);
  platform::WriteText(ShownName(s.binName));
  platform::ClearToEol();
  bool write = true;
  if (s.binName != remembered && FileExists(s.binName)) {
    platform::GotoXY(1, 2);
    platform::WriteText(kOverwriteQuestion);
    write = AnsweredJa();
  }
  tuikit::CloseWindow();
  if (!write) return;
  int end = s.compiler.imageEnd;
  // Rounds up to whole blocks of 256 bytes: an end of 255 gives 256, 256 gives 512, and -1 gives
  // 256. The limits after it keep the copy inside the image and at least one block long.
  int length = (end / 256 + 1) * 256;
  if (length > compiler::kMaxCodeLength) length = compiler::kMaxCodeLength;
  if (length < 256) length = 256;
  std::string bytes(s.compiler.image.bytes.begin(), s.compiler.image.bytes.begin() + length);
  std::string error;
  if (!platform::SaveFile(s.binName, bytes, error)) ShowFileError(error);
}

void LoadBinDialog(ShellState& s) {
  std::string name = PickedName(tuikit::PickFile("*.BIN"));
  tuikit::OpenPlainWindow(20, 15, 65, 18);
  if (!name.empty()) {
    const int64_t longer = LoadBin(s, name);
    platform::GotoXY(2, 1);
    platform::WriteText(ShownName(name).substr(0, 40));
    platform::GotoXY(2, 2);
    platform::WriteText("geladen");
    // A positive result is the size of a file that did not fit.
    if (longer > 0) {
      // What did not fit is not in the image: said beside the word.
      platform::WriteText(" - nur " + std::to_string(compiler::kMaxCodeLength) + " von " +
                          std::to_string(longer) + " Bytes");
      platform::WriteChar(7);
    }
  }
  // The key that ends the message is left for the Hexedit pull-down.
  while (!platform::KeyPressed()) platform::KeyWait(-1);
  tuikit::CloseWindow();
}

// Picks the bytes to compile. The named file comes first, as RunEditor clears its flag after each
// edit; returns false when the chosen file cannot be read.
bool CompileInput(ShellState& s, std::string& bytes) {
  std::string error;
  if (s.useNamedSource)
    return platform::ReadFileBytes(s.sourceName, bytes, error, compiler::kSourceFileLimit);
  if (s.workCopyFailed) {
    bytes = editor::FormatText(s.text, s.textFormat);
    return true;
  }
  return platform::ReadFileBytes(WorkCopyName(s.settings), bytes, error, compiler::kSourceFileLimit);
}

}  // namespace shell
