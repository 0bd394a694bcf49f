// velko in a real terminal: tmux runs the program against the simulated board
// (`boardsim stream`, then `boardsim loader`) on a pseudo-terminal. Keys go in with
// send-keys, the screen comes back with capture-pane, and the board's image files show
// what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files/files.h"
#include "tests/support/tmuxsession.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OnPath;
using testsupport::ReadAll;

struct VelkoInTmux : ::testing::Test {
  std::string socket;
  fs::path dir;
  std::string link;
  testsupport::TmuxSession tmux;

  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    platform::UseRealClock();
    socket = "velko-e2e-" + std::to_string(platform::NowUs());
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    for (const char* f : {"VELKO.TAB", "ECHO.VLK"})
      fs::copy_file(fs::path(VK_SOURCE_DIR) / "examples" / f, dir / f);
    link = (dir / "com2").string();
    tmux = {socket, "v", (dir / "screen.txt").string(), ""};
  }

  void TearDown() override {
    if (socket.empty()) return;
    testsupport::KillServer(tmux);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  bool Tmux(std::vector<std::string> args) { return testsupport::Tmux(tmux, std::move(args)); }
  void Keys(const std::vector<std::string>& keys) { testsupport::SendKeys(tmux, keys); }
  void Text(const std::string& text) { testsupport::SendText(tmux, text); }
  void Esc() { testsupport::SendLoneEsc(tmux); }
  std::string Screen() { return testsupport::CaptureScreen(tmux); }
  bool WaitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
    return testsupport::WaitUntil(done, timeoutMs, 50);
  }
  bool WaitScreen(const std::string& text, int64_t timeoutMs = 20000) {
    return testsupport::WaitScreen(tmux, text, timeoutMs, 50);
  }
  bool WaitGone(const std::string& text, int64_t timeoutMs = 20000) {
    return testsupport::WaitScreenGone(tmux, text, timeoutMs, 50);
  }

  // Options, "Potokoll": the download method; back on the menu bar afterwards.
  void ChooseMethod(int method) {
    Keys({"O"});
    ASSERT_TRUE(WaitScreen("Potokoll      1")) << Screen();
    Keys({"P"});
    Text(std::to_string(method));
    Keys({"Enter"});
    ASSERT_TRUE(WaitScreen("Potokoll      " + std::to_string(method))) << Screen();
    Esc();
    ASSERT_TRUE(WaitGone("Potokoll")) << Screen();
  }

  // A board in session "board"; its device appears behind `link`. A board before it
  // must have been ended with StopBoard: the new one may get the very same pty.
  void StartBoard(const std::vector<std::string>& args) {
    ASSERT_FALSE(fs::is_symlink(link)) << "a board still runs";
    std::vector<std::string> cmd = {"new-session", "-d", "-s", "board", "-x", "80", "-y", "5",
                                    BOARDSIM_PROGRAM};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.insert(cmd.end(), {"--link", link});
    ASSERT_TRUE(Tmux(cmd));
    ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link); })) << "boardsim made no device link";
  }

  // Ends the board and waits until it has taken its link away, which it does last,
  // before it lets go of its pty.
  void StopBoard() {
    ASSERT_TRUE(Tmux({"kill-session", "-t", "board"}));
    ASSERT_TRUE(WaitFor([&] { return !fs::is_symlink(link); })) << "boardsim left its link";
  }
};

TEST_F(VelkoInTmux, WholeRoadFromEditToTerminal) {
  const std::string streamImage = (dir / "stream.bin").string();
  const std::string loaderImage = (dir / "loader.bin").string();
  const std::string loaderLog = (dir / "loader.log").string();
  ASSERT_NO_FATAL_FAILURE(StartBoard({"stream", "--image", streamImage}));

  // A plain shell in the terminal; it notes the terminal settings before and after.
  ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "v", "-x", "80", "-y", "25", "-c", dir.string(),
                    "env", "PS1=e2e> ", "bash", "--norc", "--noprofile"}));
  ASSERT_TRUE(WaitScreen("e2e>")) << Screen();
  // after.txt is written beside and renamed, so it never appears half written.
  Text("stty -a > before.txt; COM2=" + link + " " + VELKO_PROGRAM +
       "; echo \"velko rc=$?\"; stty -a > after.tmp; mv after.tmp after.txt");
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen("Der Makrocompiler VELKO")) << Screen();
  EXPECT_NE(Screen().find("Version 1.1"), std::string::npos);
  ASSERT_TRUE(WaitScreen("File       Edit      Compile")) << Screen();

  // File -> New, type a program, leave the editor.
  Keys({"F"});
  ASSERT_TRUE(WaitScreen("Quit")) << Screen();
  Keys({"N"});
  ASSERT_TRUE(WaitScreen("Neuer Dateiname : NEW.VLK")) << Screen();
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen("Ende <Esc>")) << Screen();
  Text("MOVA,# 12H");
  Keys({"Enter"});
  Text("MOVA,# 34H");
  ASSERT_TRUE(WaitScreen("MOVA,# 34H"));
  Esc();
  ASSERT_TRUE(WaitGone("Ende <Esc>")) << Screen();

  // Compile: listing, then the hex dump.
  Keys({"C"});
  ASSERT_TRUE(WaitScreen("Compile")) << Screen();
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen("0033   7412")) << Screen();
  ASSERT_TRUE(WaitScreen("0030  00 00 00 74 12 74 34")) << Screen();
  ASSERT_TRUE(WaitGone("0030  00 00 00 74 12 74 34")) << Screen();
  // Esc closes the Compile menu. The next key waits until it has: Esc and a letter
  // read together (a busy machine) are one Alt key, and the R would be lost.
  ASSERT_TRUE(WaitScreen("Save      ")) << Screen();
  Esc();
  ASSERT_TRUE(WaitGone("Save      ")) << Screen();

  // Run: method 1 streams the image to the board.
  Keys({"R"});
  ASSERT_TRUE(WaitFor([&] { return ReadAll(streamImage).size() == 55; })) << Screen();
  std::string want(51, '\0');
  want += "\x74\x12\x74\x34";
  EXPECT_EQ(ReadAll(streamImage), want);
  ASSERT_TRUE(WaitGone("00 00 00 74 12")) << Screen();

  // The loader board replaces the stream board; Options switch to method 2.
  ASSERT_NO_FATAL_FAILURE(StopBoard());
  // The loader board runs what it gets on its 8052.
  std::vector<std::string> loader = {"loader", "--image", loaderImage, "--log", loaderLog, "--run"};
  ASSERT_NO_FATAL_FAILURE(StartBoard(loader));
  ASSERT_NO_FATAL_FAILURE(ChooseMethod(2));
  Keys({"R"});
  ASSERT_TRUE(WaitFor([&] { return ReadAll(loaderImage).size() >= 55; })) << Screen();
  EXPECT_EQ(ReadAll(loaderImage).substr(51, 4), "\x74\x12\x74\x34");
  ASSERT_TRUE(WaitGone("74 12 74 34")) << Screen();

  // The echo program: File -> New with the name of an existing file loads it; Run
  // compiles it and the loader starts it.
  fs::remove(loaderImage);
  Keys({"F"});
  ASSERT_TRUE(WaitScreen("Quit")) << Screen();
  Keys({"N"});
  ASSERT_TRUE(WaitScreen("Neuer Dateiname")) << Screen();
  Text("ECHO");
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen("ECHO.VLK  answers every byte")) << Screen();
  Esc();
  ASSERT_TRUE(WaitGone("Ende <Esc>")) << Screen();
  // The byte typed next must find the program running: the board notes its start in
  // the log after it has saved the image.
  size_t logged = ReadAll(loaderLog).size();
  Keys({"R"});
  ASSERT_TRUE(WaitFor([&] {
    return platform::FileExists(loaderImage) &&
           ReadAll(loaderLog).find("note program started", logged) != std::string::npos;
  })) << Screen() << ReadAll(loaderLog).substr(logged);

  // Terminal: 65 goes to the board; the echo program answers 66.
  Keys({"T"});
  ASSERT_TRUE(WaitScreen("Bytes eingeben,  Esc = Ende")) << Screen();
  logged = ReadAll(loaderLog).size();
  Text("65");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] {
    return ReadAll(loaderLog).find(" in 41\n", logged) != std::string::npos;
  })) << ReadAll(loaderLog).substr(logged);
  ASSERT_TRUE(WaitScreen("66 ")) << Screen();
  Esc();
  ASSERT_TRUE(WaitGone("Bytes eingeben")) << Screen();

  // Quit: the shell is back and the terminal settings are as before.
  Keys({"F"});
  ASSERT_TRUE(WaitScreen("Quit")) << Screen();
  Keys({"Q"});
  ASSERT_TRUE(WaitScreen("Exit to DOS  y/n ?")) << Screen();
  Keys({"y"});
  ASSERT_TRUE(WaitScreen("velko rc=0")) << Screen();
  ASSERT_TRUE(WaitFor([&] { return platform::FileExists((dir / "after.txt").string()); }));
  EXPECT_EQ(ReadAll((dir / "after.txt").string()), ReadAll((dir / "before.txt").string()));
}

// Method 5 with a real loader on velko's own port: velko lets go of the device while
// sendfile (which opens COM2 itself, with its lock) resets the board and sends WORK.BIN,
// then takes the port back for the byte terminal.
TEST_F(VelkoInTmux, LoaderOnTheSamePortDeliversWorkBin) {
  const std::string image = (dir / "got.bin").string();
  const std::string log = (dir / "board.log").string();
  ASSERT_NO_FATAL_FAILURE(StartBoard({"stream", "--image", image, "--log", log}));
  ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "v", "-x", "80", "-y", "25", "-c", dir.string(),
                    "env", "COM2=" + link, std::string("VELKO_LOADER=") + SENDFILE_PROGRAM,
                    "VELKO_LOADER_ARGS=WORK.BIN", VELKO_PROGRAM, "2", "ECHO.VLK"}));
  ASSERT_TRUE(WaitScreen("ECHO.VLK  answers every byte")) << Screen();
  Esc();
  ASSERT_TRUE(WaitGone("Ende <Esc>")) << Screen();
  ASSERT_NO_FATAL_FAILURE(ChooseMethod(5));
  Keys({"R"});
  const std::string work = (dir / "WORK.BIN").string();
  ASSERT_TRUE(WaitFor([&] {
    const std::string sent = ReadAll(work);
    return !sent.empty() && ReadAll(image) == sent;
  })) << Screen() << "\nWORK.BIN " << ReadAll(work).size() << " bytes, board got "
      << ReadAll(image).size();
  // The loader has the terminal: its own output stays on the screen it wrote to, below
  // velko's line naming the run, until a key brings velko back. sendfile's "ok" and
  // status 0: it opened the port, so velko had let go.
  // The rows joined: the long path of the loader wraps at the edge.
  auto joined = [&] {
    std::string all = Screen();
    all.erase(std::remove(all.begin(), all.end(), '\n'), all.end());
    return all;
  };
  const std::string ended = std::string("velko: ") + SENDFILE_PROGRAM +
                            ": beendet mit Status 0. Weiter mit einer Taste.";
  ASSERT_TRUE(WaitFor([&] { return joined().find(ended) != std::string::npos; })) << Screen();
  const std::string handed = joined();
  EXPECT_NE(handed.find(std::string("velko: Download-Methode 5: ") + SENDFILE_PROGRAM +
                        " WORK.BIN"),
            std::string::npos)
      << Screen();
  EXPECT_NE(handed.find("........ok"), std::string::npos) << Screen();
  EXPECT_EQ(handed.find("busy"), std::string::npos) << Screen();
  EXPECT_EQ(handed.find("Hexedit"), std::string::npos) << "velko took the screen back at once";
  Keys({"x"});
  // velko's window: the number and the result in words.
  ASSERT_TRUE(WaitFor([&] {
    return joined().find(std::string(SENDFILE_PROGRAM) + ": beendet mit Status 0.") !=
           std::string::npos;
  })) << Screen();
  EXPECT_NE(Screen().find("WORK.BIN: "), std::string::npos) << Screen();
  // velko has the port again: the byte terminal's byte reaches the board.
  ASSERT_TRUE(WaitGone("beendet mit Status 0.")) << Screen();
  const size_t logged = ReadAll(log).size();
  Keys({"T"});
  ASSERT_TRUE(WaitScreen("Bytes eingeben,  Esc = Ende")) << Screen();
  Text("65");
  Keys({"Enter"});
  EXPECT_TRUE(WaitFor([&] { return ReadAll(log).find(" in 41\n", logged) != std::string::npos; }))
      << ReadAll(log).substr(logged);
}

}  // namespace

// A file as Linux editors write it (UTF-8, LF line ends) opened in velko: shown as its
// characters, written back to WORK.VLK byte for byte on Esc, compiled line by line, and
// symbols pasted into the editor (the bullet is ^G's code, the left arrow Esc's) are
// saved as the UTF-8 they came as.
TEST_F(VelkoInTmux, LinuxFileKeepsItsBytesAndTakesPastedSymbols) {
  const std::string source = "; Gr\xC3\xBC\xC3\x9F" "e\nMOVA,# 12H\n";
  std::string error;
  ASSERT_TRUE(platform::SaveFile((dir / "T.VLK").string(), source, error)) << error;
  ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "v", "-x", "80", "-y", "25", "-c", dir.string(),
                    "env", "COM2=" + (dir / "none").string(), VELKO_PROGRAM, "2", "T.VLK"}));
  ASSERT_TRUE(WaitScreen("; Gr\xC3\xBC\xC3\x9F" "e")) << Screen();
  const std::string work = (dir / "WORK.VLK").string();
  Esc();
  ASSERT_TRUE(WaitGone("Ende <Esc>")) << Screen();
  ASSERT_TRUE(WaitFor([&] { return ReadAll(work) == source; })) << ReadAll(work);

  Keys({"E"});
  ASSERT_TRUE(WaitScreen("Ende <Esc>")) << Screen();
  Keys({"End"});
  Text(" \xE2\x80\xA2 \xE2\x86\x90 x");
  // Control codes show as their letters.
  ASSERT_TRUE(WaitScreen("; Gr\xC3\xBC\xC3\x9F" "e G [ x")) << Screen();
  Esc();
  ASSERT_TRUE(WaitGone("Ende <Esc>")) << Screen();
  const std::string edited = "; Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA2 \xE2\x86\x90 x\nMOVA,# 12H\n";
  ASSERT_TRUE(WaitFor([&] { return ReadAll(work) == edited; })) << ReadAll(work);

  // The compile takes the LF lines one by one: the statement on line 2 places 74 12.
  Keys({"C"});
  ASSERT_TRUE(WaitScreen("Compile")) << Screen();
  Keys({"Enter"});
  ASSERT_TRUE(WaitScreen("0033   7412")) << Screen();
}
