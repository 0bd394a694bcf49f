// The File menu's dialogs, the editor runs with their work copy, and the .BIN files, on
// a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "shell/compilewindow.h"
#include "shell/files.h"
#include "shelltest.h"

namespace {

class FilesTest : public shelltest::ShellTest {
 protected:
  shell::ShellState& S() { return shell::Shell(); }
  void Keys(const std::string& k) { platform::ScriptText(k); }
  std::vector<std::string> Lines() { return editor::TextLines(S().text); }
  void ExpectScriptUsed() {
    EXPECT_EQ(platform::ScriptKeysLeft(), 0);
    EXPECT_EQ(platform::ScriptOverruns(), 0);
  }
  void SetUp() override {
    ShellTest::SetUp();
    S().sourceName = "NEW.VLK";
  }
};

TEST(FileNames, Extensions) {
  const std::pair<const char*, const char*> sources[] = {
      {"prog", "prog.VLK"},           {"prog.txt", "prog.txt"},
      {"./prog", "./prog.VLK"},       {"../src.d/prog", "../src.d/prog.VLK"},
      {"sub.d/p.x", "sub.d/p.x"},     {"/tmp/a.b/PROG", "/tmp/a.b/PROG.VLK"},
  };
  for (auto [name, full] : sources) EXPECT_EQ(shell::AddExtension(name, "VLK"), full) << name;
  const std::pair<const char*, const char*> bins[] = {
      {"PROG.VLK", "PROG.BIN"}, {"a.b.c", "a.BIN"},   {"NOEXT", "NOEXT.BIN"},
      {".VLK", ".VLK.BIN"},     {"sub.d/prog.vlk", "sub.d/prog.BIN"}, {"", "WORK.BIN"},
  };
  for (auto [source, bin] : bins) EXPECT_EQ(shell::CompiledBinName(source), bin) << source;
}

TEST_F(FilesTest, LoadWithPickerCancelledAndNameLeftLoadsNewVlk) {
  Keys("\x1b");       // picker: Esc
  Keys("\x19\r");     // the name field emptied (^Y) and ended
  shell::LoadSourceDialog(S());
  ExpectScriptUsed();
  EXPECT_EQ(S().sourceName, "NEW.VLK");
  EXPECT_EQ(S().text, nullptr);
  EXPECT_FALSE(S().useNamedSource);

  shelltest::WriteFile("NEW.VLK", "NOP\r\nNOP");
  Keys("\x1b\r");     // the suggested name as it is
  shell::LoadSourceDialog(S());
  ExpectScriptUsed();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"NOP", "NOP"}));
  EXPECT_TRUE(S().useNamedSource);
  EXPECT_EQ(S().cursorLineNo, 1u);
}

TEST_F(FilesTest, LoadOfATypedNameWithoutExtension) {
  shelltest::WriteFile("prog.VLK", "ACC 1");
  Keys("\x1b" "prog\r");
  shell::LoadSourceDialog(S());
  EXPECT_EQ(S().sourceName, "prog.VLK");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ACC 1"}));
  // A name that cannot be read: empty text under that name, no message.
  Keys("\x1b" "other\r");
  shell::LoadSourceDialog(S());
  EXPECT_EQ(S().sourceName, "other.VLK");
  EXPECT_EQ(S().text, nullptr);
  ExpectScriptUsed();
}

TEST_F(FilesTest, NewLoadsAnExistingFileExceptNewVlk) {
  shelltest::WriteFile("PROG.VLK", "ACC 2");
  shelltest::WriteFile("NEW.VLK", "ACC 3");
  Keys("PROG\r");
  shell::NewSourceDialog(S());
  EXPECT_EQ(S().sourceName, "PROG.VLK");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ACC 2"}));
  Keys("\r");
  shell::NewSourceDialog(S());
  EXPECT_EQ(S().sourceName, "NEW.VLK");
  EXPECT_EQ(S().text, nullptr);
  ExpectScriptUsed();
}

// Opened in the editor and left without a change, every kind of file comes back byte
// for byte: in the work copy and when saved under its own name.
TEST_F(FilesTest, OpenLeaveAndSaveKeepEveryByte) {
  const std::pair<const char*, std::string> files[] = {
      {"CR LF", "ACC 1\r\nNOP\r\n"},
      {"LF", "ACC 1\nNOP\n"},
      {"no final line end", "ACC 1\nNOP"},
      {"tabs", "\tACC 1\t;x\n\tNOP\n"},
      {"NUL", std::string("ACC 1\0;\r\n", 9)},
      {"code page 437", "; Gr\x81\xE1" "e \xDA\xC4\xBF\r\nNOP\r\n"},
      {"UTF-8", "; Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\nNOP\n"},
      {"UTF-8 outside code page 437", "; \xE2\x82\xAC 5\nNOP\n"},
      {"empty", ""},
      {"mixed", "ACC 1\r\nNOP\nNOP\nNOP\r\n"},
      {"lone CR", "ACC 1\rNOP\r"},
      {"DOS end mark and more", "ACC 1\r\n\x1A" "old\r\n"},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    shelltest::WriteFile("PROG.VLK", bytes);
    Keys("PROG\r");
    shell::NewSourceDialog(S());
    platform::ScriptKey(27);
    shell::EditSource(S());
    ExpectScriptUsed();
    EXPECT_EQ(shelltest::ReadFile("WORK.VLK"), bytes);
    shelltest::WriteFile("PROG.VLK", "something else");
    Keys("\r");
    shell::SaveSourceDialog(S());
    EXPECT_EQ(shelltest::ReadFile("PROG.VLK"), bytes);
  }
}

// File names are kept as they are on disk and shown in code page 437: a UTF-8 name is
// listed by the picker, titles the editor and stands in the save field by its
// characters, and Enter saves under the same name; a typed umlaut makes a UTF-8 name; a
// name in another encoding (Latin-1) is shown as its bytes and saved under itself.
TEST_F(FilesTest, FileNamesAreShownInCodePage437AndKeptAsOnDisk) {
  const std::string gruesse = "Gr\xC3\xBC\xC3\x9F" "e.VLK";
  const std::string shown = "Gr\x81\xE1" "e.VLK";
  shelltest::WriteFile(gruesse, "NOP\n");
  // Each key comes a moment after the one before, so the screens in between are seen.
  int64_t at = platform::NowUs();
  auto later = [&at](const std::string& keys) {
    for (const char c : keys) platform::ScriptKey(uint8_t(c), 0, at += 100000);
  };
  WatchScreens();
  platform::ScriptExtended(platform::scan::kRight, at += 100000);  // picker: ".." to the file
  later("\r");
  shell::LoadSourceDialog(S());
  EXPECT_EQ(S().sourceName, gruesse);
  EXPECT_FALSE(shelltest::SeenWith("Gr\x81\xE1" "e   .VLK").empty());
  later("\x1b");
  shell::EditSource(S());
  EXPECT_FALSE(shelltest::SeenWith(shown, "Ende <Esc>").empty());
  shelltest::WriteFile(gruesse, "something else");
  later("\r");
  shell::SaveSourceDialog(S());
  EXPECT_FALSE(shelltest::SeenWith("Dateiname: " + shown).empty());
  EXPECT_EQ(S().sourceName, gruesse);
  EXPECT_EQ(shelltest::ReadFile(gruesse), "NOP\n");

  Keys("Ma\xE1\r");  // ß typed in the field
  shell::SaveSourceDialog(S());
  EXPECT_EQ(S().sourceName, "Ma\xC3\x9F.VLK");
  EXPECT_EQ(shelltest::ReadFile("Ma\xC3\x9F.VLK"), "NOP\n");

  const std::string latin1 = "M\xE4rz.VLK";
  S().sourceName = latin1;
  shelltest::SeenScreens().clear();
  later("\r");
  shell::SaveSourceDialog(S());
  EXPECT_FALSE(shelltest::SeenWith("Dateiname: " + latin1).empty());
  EXPECT_EQ(S().sourceName, latin1);
  EXPECT_EQ(shelltest::ReadFile(latin1), "NOP\n");
  ExpectScriptUsed();

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{gruesse, "Ma\xC3\x9F.VLK", latin1, "WORK.VLK"}));
}

TEST_F(FilesTest, SaveUnderTheSameNameWritesAtOnce) {
  shelltest::WriteFile("NEW.VLK", "old");
  editor::MakeText({"ACC 4", "NOP"}, S().text);
  Keys("\r");
  shell::SaveSourceDialog(S());
  ExpectScriptUsed();
  EXPECT_EQ(shelltest::ReadFile("NEW.VLK"), "ACC 4\r\nNOP");
}

TEST_F(FilesTest, SaveAsAnExistingNameAsksFirst) {
  shelltest::WriteFile("OTHER.VLK", "keep");
  editor::MakeText({"ACC 4"}, S().text);
  Keys("OTHER\rn");
  shell::SaveSourceDialog(S());
  EXPECT_EQ(shelltest::ReadFile("OTHER.VLK"), "keep");
  EXPECT_EQ(S().sourceName, "OTHER.VLK");
  // Now it is the current name: saving again writes without a question.
  Keys("\r");
  shell::SaveSourceDialog(S());
  EXPECT_EQ(shelltest::ReadFile("OTHER.VLK"), "ACC 4");
  // Another existing name answered with J (either case) is overwritten.
  shelltest::WriteFile("THIRD.VLK", "x");
  Keys("THIRD.VLK\rj");
  shell::SaveSourceDialog(S());
  EXPECT_EQ(shelltest::ReadFile("THIRD.VLK"), "ACC 4");
  ExpectScriptUsed();
}

// The picker names a file below the current directory relative to it. A name longer
// than the 29 columns of the save field (a start file given with its directory) shows
// cut there; Enter on the unchanged field saves the file that was loaded, not one
// under the cut name.
TEST_F(FilesTest, SaveKeepsANameLongerThanTheField) {
  shelltest::WriteFile("PROG.VLK", "old");
  platform::ScriptExtended(platform::scan::kRight);  // picker: from ".." to PROG.VLK
  Keys("\r");
  shell::LoadSourceDialog(S());
  ASSERT_EQ(Lines(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(S().sourceName, "PROG.VLK");
  const std::string longDir = "a-directory-with-a-long-name";
  ASSERT_EQ(mkdir(longDir.c_str(), 0755), 0);
  shelltest::WriteFile(longDir + "/DEEP.VLK", "deep");
  struct Case {
    std::string name;       // SourceName before the save
    std::string file;       // where Enter on the unchanged field writes
  };
  const Case cases[] = {
      {S().sourceName, "PROG.VLK"},
      {longDir + "/DEEP.VLK", longDir + "/DEEP.VLK"},
      {dir + "/" + longDir + "/DEEP.VLK", longDir + "/DEEP.VLK"},
  };
  for (const Case& c : cases) {
    S().sourceName = c.name;
    shell::ClearSource(S());
    editor::MakeText({"new " + c.file}, S().text);
    Keys("\r");
    shell::SaveSourceDialog(S());
    EXPECT_EQ(S().sourceName, c.name);
    EXPECT_EQ(shelltest::ReadFile(c.file), "new " + c.file) << c.name;
  }
  ExpectScriptUsed();
  // Nothing was written under a cut name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DEEP.VLK", "PROG.VLK"}));
}

TEST_F(FilesTest, SaveEndedWithEscWritesNothing) {
  editor::MakeText({"ACC 4"}, S().text);
  Keys("GONE\x1b");
  shell::SaveSourceDialog(S());
  EXPECT_EQ(S().sourceName, "NEW.VLK");
  EXPECT_FALSE(platform::FileExists("GONE.VLK"));
  EXPECT_FALSE(platform::FileExists("NEW.VLK"));
  Keys("prog.txt\r");
  shell::SaveSourceDialog(S());
  EXPECT_EQ(S().sourceName, "prog.txt");
  EXPECT_EQ(shelltest::ReadFile("prog.txt"), "ACC 4");
  ExpectScriptUsed();
}

TEST_F(FilesTest, AFailedSaveIsReportedAndTheTextKept) {
  editor::MakeText({"ACC 4"}, S().text);
  static std::string seen;
  seen.clear();
  Keys("nodir/x.vlk\r");
  platform::ScriptKey(' ', 0, 1000000);  // closes the message
  platform::SetTickHook(+[] {
    for (int y = 15; y <= 20; ++y) seen += platform::ScreenRowText(y) + "\n";
  });
  shell::SaveSourceDialog(S());
  platform::SetTickHook(nullptr);
  ExpectScriptUsed();
  EXPECT_NE(seen.find("* Datei-Schreibfehler!"), std::string::npos) << seen;
  EXPECT_NE(seen.find("nodir/x.vlk"), std::string::npos) << seen;
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ACC 4"}));
  EXPECT_GE(platform::Screen().bellsTotal, 1);
}

TEST_F(FilesTest, EditorRunWritesTheWorkCopyAndUsesSmallMouseSteps) {
  static int stepX = 0, stepY = 0;
  platform::SetTickHook(+[] {
    stepX = shell::Mouse().stepX;
    stepY = shell::Mouse().stepY;
  });
  S().useNamedSource = true;
  platform::ScriptText("NOP");
  platform::ScriptKey(27, 0, 1000000);
  shell::EditSource(S());
  platform::SetTickHook(nullptr);
  EXPECT_EQ(stepX, 2);
  EXPECT_EQ(stepY, 5);
  EXPECT_EQ(shell::Mouse().stepX, 20);
  EXPECT_EQ(shell::Mouse().stepY, 20);
  EXPECT_EQ(shelltest::ReadFile("WORK.VLK"), "NOP");
  EXPECT_FALSE(S().useNamedSource);
  EXPECT_EQ(Row(25).substr(0, 10), "          ");
}

TEST_F(FilesTest, AWorkCopyThatCannotBeWrittenIsReportedAndTheCompileUsesTheText) {
  shelltest::WriteFile("VELKO.TAB", shelltest::kTestTable);
  std::string error;
  ASSERT_EQ(compiler::LoadMacroTable(S().compiler.table, "VELKO.TAB", error),
            compiler::TableLoad::Loaded);
  ASSERT_EQ(mkdir("WORK.VLK", 0755), 0);  // a directory where the work copy goes
  shelltest::WriteFile("WORK.VLK/x", "");
  platform::ScriptText("ACC 9\x1b");
  platform::ScriptText(" ");  // closes the message
  shell::EditSource(S());
  ExpectScriptUsed();
  EXPECT_TRUE(S().workCopyFailed);
  S().runMode = true;
  shell::CompileWithWindow(S());
  EXPECT_EQ(S().compiler.errorCode, 0);
  EXPECT_EQ(S().compiler.image.bytes[51], 0x74);
  EXPECT_EQ(S().compiler.image.bytes[52], 0x09);
}

TEST_F(FilesTest, CompileSaveWritesTheCompiledLength) {
  S().sourceName = "PROG.VLK";
  S().compiler.image.length = 53;
  for (int i = 0; i < 60; ++i) S().compiler.image.bytes[i] = static_cast<uint8_t>(i);
  shell::SaveCompiledBin(S());
  std::string bin = shelltest::ReadFile("PROG.BIN");
  ASSERT_EQ(bin.size(), 53u);
  EXPECT_EQ(static_cast<uint8_t>(bin[52]), 52);
}

TEST_F(FilesTest, HexeditSaveWritesWholePages) {
  const std::pair<int, size_t> cases[] = {{300, 512}, {0, 256}, {255, 256}, {256, 512},
                                          {2047, 2048}};
  for (auto [end, size] : cases) {
    S().compiler.imageEnd = end;
    S().binName.clear();
    Keys("img" + std::to_string(end) + "\r");
    shell::SaveBinDialog(S());
    EXPECT_EQ(S().binName, "img" + std::to_string(end) + ".BIN");
    EXPECT_EQ(shelltest::ReadFile(S().binName).size(), size) << end;
  }
  // An empty name, or a directory alone, writes nothing.
  for (const char* typed : {"\x19\r", "\x19sub/\r"}) {
    Keys(typed);
    shell::SaveBinDialog(S());
    EXPECT_FALSE(platform::FileExists(".BIN"));
    EXPECT_FALSE(platform::FileExists("sub/.BIN"));
  }
  ASSERT_EQ(mkdir("sub", 0755), 0);
  Keys("\x19sub/\r");
  shell::SaveBinDialog(S());
  EXPECT_FALSE(platform::FileExists("sub/.BIN"));
  // A directory part with a "." is no extension.
  ASSERT_EQ(mkdir("d.x", 0755), 0);
  Keys("d.x/img\r");
  shell::SaveBinDialog(S());
  EXPECT_EQ(S().binName, "d.x/img.BIN");
  EXPECT_EQ(shelltest::ReadFile("d.x/img.BIN").size(), 2048u);
  // The same name again writes without a question; another existing one asks.
  Keys("\r");
  shell::SaveBinDialog(S());
  Keys("img0.BIN\rN");
  S().compiler.imageEnd = 600;
  shell::SaveBinDialog(S());
  EXPECT_EQ(shelltest::ReadFile("img0.BIN").size(), 256u);
  ExpectScriptUsed();
}

TEST_F(FilesTest, LoadBinOfTenBytes) {
  for (int i = 0; i < 20; ++i) S().compiler.image.bytes[i] = 0xEE;
  S().compiler.image.length = 77;
  S().compiler.image.hexText[3] = "AB";
  shelltest::WriteFile("TEN.BIN", "0123456789");
  shell::LoadBin(S(), "TEN.BIN");
  EXPECT_EQ(S().compiler.imageEnd, 9);
  EXPECT_EQ(S().compiler.image.bytes[0], '0');
  EXPECT_EQ(S().compiler.image.bytes[9], '9');
  EXPECT_EQ(S().compiler.image.bytes[10], 0xEE);
  EXPECT_EQ(S().compiler.image.length, 77);
  EXPECT_EQ(S().compiler.image.hexText[3], "AB");
}

TEST_F(FilesTest, LoadBinLongerThanTheImageReadsItsFirst2048BytesAndSaysSo) {
  struct Row { size_t size; int64_t told; };
  const Row rows[] = {{2048, 0}, {2049, 2049}, {5000, 5000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    shelltest::WriteFile("BIG.BIN", std::string(r.size, '\x11'));
    S().compiler.image.bytes[2048] = 0x22;
    EXPECT_EQ(shell::LoadBin(S(), "BIG.BIN"), r.told);
    EXPECT_EQ(S().compiler.imageEnd, 2047);
    EXPECT_EQ(S().compiler.image.bytes[2047], 0x11);
    EXPECT_EQ(S().compiler.image.bytes[2048], 0x22);
  }
}

TEST_F(FilesTest, LoadBinOfAnUnreadableFileReportsAReadError) {
  // Missing, a FIFO without writer (a plain read would wait for ever), an endless device
  // and a folder: each is the same read error at once, and the image stays.
  ASSERT_EQ(std::system("mkfifo PIPE.BIN && mkdir DIR.BIN"), 0);
  for (const char* name : {"MISSING.BIN", "PIPE.BIN", "/dev/zero", "DIR.BIN"}) {
    SCOPED_TRACE(name);
    S().compiler.imageEnd = 5;
    platform::Screen().bellsTotal = 0;
    tuikit::OpenPlainWindow(20, 15, 65, 18);
    int64_t t0 = platform::NowUs();
    shell::LoadBin(S(), name);
    EXPECT_EQ(Text(21, 16, 19), "* Datei-Lesefehler!");
    EXPECT_EQ(platform::Screen().bellsTotal, 1);
    EXPECT_EQ(platform::NowUs() - t0, 2000000);
    EXPECT_EQ(S().compiler.imageEnd, 5);
    tuikit::CloseWindow();
  }
}

// True when a screen seen by the keyboard tick showed `text` from column x of row y.
bool SeenAt(int x, int y, const std::string& text) {
  for (const std::string& screen : shelltest::SeenScreens())
    if (shelltest::RowOf(screen, y).substr(static_cast<size_t>(x - 1), text.size()) == text)
      return true;
  return false;
}

// The dialogs' texts where the user sees them, as the screen stands while each waits
// for its keys (which come 200 ms apart, so the keyboard tick sees every step).
TEST_F(FilesTest, DialogTextsAndPlaces) {
  const std::string question = "Datei existiert. \x9A" "berschreiben j/n ? ";
  shelltest::WriteFile("OTHER.VLK", "x");
  shelltest::WriteFile("TEN.BIN", "0123456789");
  struct Text {
    int x, y;
    std::string text;
  };
  struct Case {
    const char* name;
    std::string keys;  // "\x01" stands for the picker's Right (from ".." to the file)
    void (*run)(shell::ShellState&);
    std::vector<Text> texts;
  };
  const Case cases[] = {
      {"Hexedit Load", "\x01\r ", shell::LoadBinDialog,
       {{22, 16, "TEN.BIN"}, {22, 17, "geladen"}}},
      {"Load, picker cancelled", "\x1b\r", shell::LoadSourceDialog,
       {{14, 16, "New filename : NEW.VLK"}}},
      {"New", "\r", shell::NewSourceDialog, {{14, 16, "Neuer Dateiname : NEW.VLK"}}},
      {"Save as an existing name", "OTHER\rn", shell::SaveSourceDialog,
       {{14, 16, "Dateiname: OTHER"}, {25, 16, "OTHER.VLK"}, {14, 17, question}}},
      {"Compile Save", "", shell::SaveCompiledBin, {{14, 16, "Dateiname: OTHER.BIN"}}},
      {"Hexedit Save as an existing name", "TEN\rn", shell::SaveBinDialog,
       {{14, 16, "Dateiname: TEN"}, {25, 16, "TEN.BIN"}, {14, 17, question}}},
      {"Quit", "n", shell::ExitDialog, {{16, 21, " Exit to DOS  y/n ? "}}},
  };
  for (const Case& c : cases) {
    int64_t at = platform::NowUs();
    for (char k : c.keys) {
      at += 200000;
      if (k == '\x01')
        platform::ScriptExtended(platform::scan::kRight, at);
      else
        platform::ScriptKey(static_cast<uint8_t>(k), 0, at);
    }
    WatchScreens();
    c.run(S());
    platform::SetTickHook(nullptr);
    if (c.run == shell::LoadBinDialog) (void)platform::ReadKey();  // left for the menu
    ExpectScriptUsed();
    EXPECT_EQ(tuikit::TopWindow(), 0) << c.name;
    for (const Text& t : c.texts)
      EXPECT_TRUE(SeenAt(t.x, t.y, t.text)) << c.name << ": " << t.text;
  }
}

// Hexedit -> Load of a file longer than the image: the dialog says beside "geladen"
// that only the image's 2048 bytes were taken, and of how many.
TEST_F(FilesTest, LoadBinDialogSaysWhenTheFileIsLongerThanTheImage) {
  shelltest::WriteFile("BIG.BIN", std::string(5000, '\x11'));
  platform::ScriptExtended(platform::scan::kRight, platform::NowUs() + 200000);
  platform::ScriptKey('\r', 0, platform::NowUs() + 400000);
  platform::ScriptKey(' ', 0, platform::NowUs() + 600000);
  WatchScreens();
  shell::LoadBinDialog(S());
  platform::SetTickHook(nullptr);
  (void)platform::ReadKey();
  ExpectScriptUsed();
  EXPECT_TRUE(SeenAt(22, 16, "BIG.BIN"));
  EXPECT_TRUE(SeenAt(22, 17, "geladen - nur 2048 von 5000 Bytes"));
}

TEST_F(FilesTest, LoadBinDialogLeavesItsClosingKeyForTheMenu) {
  Keys("\x1b");      // picker: nothing chosen
  platform::ScriptKey('x', 0, 5000000);
  shell::LoadBinDialog(S());
  EXPECT_EQ(platform::ReadKey().ch, 'x');
  EXPECT_EQ(tuikit::TopWindow(), 0);
}

// After a failed compile the image ends where the error stopped the compile: Compile
// Save refuses it with a word instead of writing it as the program (an older .BIN of
// that name stays as it was), and a save that went through says what it wrote.
TEST_F(FilesTest, CompileSaveAfterAFailedCompileRefusesAndSaysSo) {
  shelltest::WriteFile("BAD.BIN", "older program");
  S().sourceName = "BAD.VLK";
  // As a compile leaves it that stopped at its third line: the error's number, and the
  // two bytes of the lines before it above the start address.
  S().compiler.errorCode = 3;
  S().compiler.image.length = 53;
  platform::ScriptKey(' ', 0, platform::NowUs() + 3000000);
  WatchScreens();
  shell::SaveCompiledBin(S());
  platform::SetTickHook(nullptr);
  ExpectScriptUsed();
  EXPECT_EQ(shelltest::ReadFile("BAD.BIN"), "older program");
  EXPECT_TRUE(SeenAt(14, 16, "Dateiname: BAD.BIN"));
  EXPECT_TRUE(SeenAt(14, 17, "Nicht gespeichert: Compilefehler <Taste>"))
      << shelltest::SeenScreens().back();
  EXPECT_EQ(tuikit::TopWindow(), 0);

  // After a clean compile: written, and the window says so while it stays.
  S().compiler.errorCode = 0;
  WatchScreens();
  shell::SaveCompiledBin(S());
  platform::SetTickHook(nullptr);
  EXPECT_EQ(shelltest::ReadFile("BAD.BIN").size(), 53u);
  EXPECT_TRUE(SeenAt(14, 16, "Dateiname: BAD.BIN"));
  EXPECT_TRUE(SeenAt(14, 17, "53 Bytes gespeichert."));
}

}  // namespace
