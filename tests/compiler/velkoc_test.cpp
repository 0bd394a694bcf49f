// velkoc end to end: the program is run in a scratch folder on small fixtures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "compiler/velkocli.h"
#include "platform/files/files.h"

namespace compiler {
namespace {

// One run's exit status and captured streams. A status of -1 means the shell command itself
// failed, so it can't be mistaken for an exit code of velkoc.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Fixture with one scratch folder per test. A test writes its inputs with Write, runs the real
// program through Velkoc and inspects the results with Read and Exists, all by names relative to
// dir_.
class VelkocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run in parallel out of each other's files.
    // Process ids are reused and no test deletes its folder at the end, hence the remove_all
    // before the folder is made.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("velkoc_" + std::to_string(getpid()) + "_" + std::string(info->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::string error;
    // ASSERT leaves only this helper, not the calling test. A failed write is reported, but the
    // test goes on.
    ASSERT_TRUE(platform::SaveFile((dir_ / name).string(), bytes, error)) << error;
  }
  std::string Read(const std::string& name) {
    std::string bytes, error;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // On failure the caller gets whatever is in bytes. Where a file may rightly be absent, ask
    // Exists first, or the test fails here.
    EXPECT_TRUE(platform::ReadFileBytes((dir_ / name).string(), bytes, error)) << error;
    return bytes;
  }
  bool Exists(const std::string& name) { return platform::FileExists((dir_ / name).string()); }
  // Runs velkoc through the shell inside dir_, so args may hold redirections such as "- < S.VLK".
  // The three capture files land in the same folder and are overwritten by the next call.
  ProgramRun Velkoc(const std::string& args) {
    const std::string cmd = "cd '" + dir_.string() + "' && '" + std::string(VK_BIN_DIR) +
                            "/velkoc' " + args + " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    ProgramRun r;
    // The command ends with echo, so its status is 0 even when velkoc fails; velkoc's own status
    // travels through status.txt. Nonzero here means that the shell could not do its part, and
    // status stays -1.
    if (std::system(cmd.c_str()) != 0) return r;
    r.status = std::atoi(Read("status.txt").c_str());
    r.out = Read("stdout.txt");
    r.err = Read("stderr.txt");
    return r;
  }
  std::filesystem::path dir_;
};

// Ten entries of a name and a pattern. Hex pairs go into the image as they stand and letter pairs
// are filled in: with 74XX, "ACC 5" gives 74 05. The expected bytes, addresses and entry counts in
// the tests below depend on this text.
const char* kTable =
    "ACC 74XX\r\nREPEAT HS\r\nEXITZ 7003020000JZ\r\nINCA 04\r\nUNTIL JSJE\r\n"
    "PROC PD\r\nIFEQ B4XXNRPR\r\nRET 22\r\nSTART HA\r\nFIT 74XXPR\r\n";

TEST_F(VelkocTest, LoopExampleByteForByte) {
  Write("VELKO.TAB", kTable);
  Write("LOOP.VLK", "REPEAT\r\nEXITZ\r\nINCA\r\nUNTIL\r\n");
  ProgramRun r = Velkoc("LOOP.VLK");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string image = Read("LOOP.BIN");
  // Code starts at 0x33. EXITZ takes five bytes, INCA one at 0x38 and UNTIL three at 0x39, so the
  // image ends at 0x3C. That end is also the exit address patched into EXITZ, while UNTIL jumps
  // back to 0x33, where REPEAT stood without emitting anything.
  ASSERT_EQ(image.size(), 0x3Cu);
  EXPECT_EQ(image.substr(0, 0x33), std::string(0x33, '\0'));
  // The explicit length 9 is needed because the literal holds zero bytes; without it the string
  // would end at the first one.
  EXPECT_EQ(image.substr(0x33), std::string("\x70\x03\x02\x00\x3C\x04\x02\x00\x33", 9));
  // The listing: one row per line, the exit patch behind the closing line.
  EXPECT_NE(r.out.find(std::string("UNTIL") + std::string(34, ' ') + "  0039   020033  0000:  003C\n"),
            std::string::npos)
      << r.out;
}

TEST_F(VelkocTest, ProcedureExampleAndErrorReport) {
  Write("VELKO.TAB", kTable);
  Write("P.VLK", "PROC BLINK\r\nRET\r\nBLINK 7\r\nBLINK\r\nIFEQ 5 BLINK 2\r\n");
  // Address 64 is 0x40, where the procedure's RET (22) lands, so each call of BLINK becomes 12 00
  // 40. A parameter is loaded first: "BLINK 7" gives 74 07 12 00 40.
  ProgramRun r = Velkoc("-a 64 -o p.bin P.VLK");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = Read("p.bin");
  ASSERT_EQ(image.size(), 0x51u);
  EXPECT_EQ(image.substr(0x40),
            std::string("\x22\x74\x07\x12\x00\x40\x12\x00\x40\xB4\x05\x05\x74\x02\x12\x00\x40", 17));

  Write("P.VLK", "PROC BLINK\r\nRET\r\nPROC BLINK\r\nRET\r\n");
  // A new output name, since p.bin exists from the first run and would defeat the check that no
  // image was written.
  r = Velkoc("-a 64 -o p2.bin P.VLK");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "P.VLK:3: Fehler 10 in Zeile 3 :Name existiert bereits \n");
  EXPECT_FALSE(Exists("p2.bin"));  // no image after a failed compile
}

TEST_F(VelkocTest, CompileErrorKeepsAnOldImageAndPrintsUtf8) {
  Write("VELKO.TAB", kTable);
  Write("OLD.BIN", "keep me");
  Write("OLD.VLK", "ACC 1\r\nACC 300\r\nACC 2\r\n");
  ProgramRun r = Velkoc("-q OLD.VLK");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Errors are printed in spite of -q. The second line appears because OLD.BIN exists; the M.VLK
  // run below has no earlier image and prints the error alone.
  EXPECT_EQ(r.err, "OLD.VLK:2: Fehler 7 in Zeile 2 :Unerlaubter Wert \n"
                   "velkoc: no image written; OLD.BIN is the one of an earlier compile\n");
  EXPECT_EQ(Read("OLD.BIN"), "keep me");
  Write("M.VLK", "FIT 1 REPEAT\r\n");  // REPEAT holds a placeholder PR cannot place
  r = Velkoc("M.VLK");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "M.VLK:1: Fehler 2 in Zeile 1 :Befehl pa\xC3\x9Ft nicht \n");
}

TEST_F(VelkocTest, IntelHexWithStartPage) {
  Write("VELKO.TAB", kTable);
  // The last line has no line end on purpose: INCA must still be compiled, as the final 04 in the
  // second record shows.
  Write("H.VLK", "START\r\nACC 5\r\nINCA");
  ProgramRun r = Velkoc("-p 1 -a 16 -o h.HEX H.VLK");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string hex = Read("h.HEX");
  // Page 1 puts image offset 0 at load address 0x0100, and start address 16 puts the code at
  // 0x0110, the target of START's jump 02 01 10. The first record's bytes sum to 0x24, so its
  // checksum is DC.
  EXPECT_EQ(hex,
            ":1001000002011000000000000000000000000000DC\n"
            ":030110007405046F\n"
            ":00000001FF\n");
  // Every record sums to 0 modulo 256.
  size_t at = 0;
  // Walks the text line by line. Each line must end in a newline, or the ASSERT stops the test.
  while (at < hex.size()) {
    const size_t end = hex.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    unsigned sum = 0;
    // Starts behind the colon and takes two hex digits per byte, the checksum included.
    for (size_t i = at + 1; i + 1 < end; i += 2) sum += std::stoul(hex.substr(i, 2), nullptr, 16);
    EXPECT_EQ(sum % 256, 0u) << hex.substr(at, end - at);
    at = end + 1;
  }
}

TEST_F(VelkocTest, UsageAndFileErrors) {
  // Only the start of the error text is compared, so an entry can leave out an ending that depends
  // on the machine, such as the further folders searched for NONE.TAB.
  struct Case {
    const char* args;
    int status;
    const char* errStart;
  };
  // The source exists but no table is written yet. A bare table name is looked for in more than
  // one place, a name with a folder only where it says.
  Write("S.VLK", "ACC 1\r\n");
  const Case cases[] = {
      {"-t NONE.TAB S.VLK", 2, "velkoc: cannot find table NONE.TAB (looked in NONE.TAB, "},
      {"-t sub/NONE.TAB S.VLK", 2, "velkoc: cannot find table sub/NONE.TAB (looked in sub/NONE.TAB)\n"},
      {"--table", 2, "velkoc: option --table needs a value\n"},
      {"--bogus S.VLK", 2, "velkoc: unknown option --bogus\n"},
      {"S.VLK T.VLK", 2, "velkoc: only one source file can be given\n"},
      {"-q - < S.VLK", 2, "velkoc: a source from standard input needs -o OUT"},
      {"", 2, "velkoc: no source file given\n"},
      {"-x S.VLK", 2, "velkoc: unknown option -x\n"},
      {"-p 256 S.VLK", 2, "velkoc: start page must be a number from 0 to 255: 256\n"},
      {"-a -1 S.VLK", 2, "velkoc: start address must be a number from 0 to 2048: -1\n"},
      {"-o", 2, "velkoc: option -o needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ProgramRun r = Velkoc(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, std::string(c.errStart).size()), c.errStart);
  }
  Write("VELKO.TAB", kTable);
  ProgramRun r = Velkoc("MISSING.VLK");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velkoc: cannot open source MISSING.VLK: No such file or directory\n");
  r = Velkoc("-o nodir/x.bin S.VLK");
  EXPECT_EQ(r.status, 2);
  // rfind with position 0 tests for a prefix: it matches at the start or not at all.
  EXPECT_EQ(r.err.rfind("velkoc: cannot write image nodir/x.bin", 0), 0u) << r.err;
  r = Velkoc("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: velkoc", 0), 0u);
}

TEST_F(VelkocTest, InputsThatAreNoFilesAreRefusedAtOnce) {
  // A FIFO without writer, an endless device, a folder and a 1 TiB sparse file, as the
  // table and as the source: each ends at once with its reason, nothing hangs or fills
  // the memory.
  Write("VELKO.TAB", kTable);
  Write("S.VLK", "ACC 1\r\n");
  const std::string d = dir_.string();
  ASSERT_EQ(std::system(("mkfifo '" + d + "/FIFO' && mkdir '" + d + "/DIR' && truncate -s 1T '" +
                         d + "/HUGE'").c_str()),
            0);
  // Each input is used twice, once as the table with a good source and once as the source with a
  // good table.
  struct Case {
    std::string input;
    const char* reason;
  };
  const Case cases[] = {
      {"FIFO", "FIFO: not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {"DIR", "DIR: Is a directory"},
      {"HUGE", "HUGE: too large (1099511627776 bytes"},
  };
  for (const Case& c : cases) {
    for (const std::string& args : {"-t " + c.input + " S.VLK", c.input}) {
      SCOPED_TRACE(args);
      // Built by hand instead of through Velkoc to add the time limit. If velkoc hangs, timeout
      // ends it and reports 124, so the comparison with "2\n" fails instead of the whole suite
      // standing still.
      const std::string cmd = "cd '" + d + "' && timeout 20 '" + std::string(VK_BIN_DIR) +
                              "/velkoc' -q " + args + " >stdout.txt 2>stderr.txt; echo $? >status.txt";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      EXPECT_EQ(Read("status.txt"), "2\n");
      EXPECT_NE(Read("stderr.txt").find(c.reason), std::string::npos) << Read("stderr.txt");
    }
  }
}

// The image of "ACC 1" at the default start: 51 empty bytes, then 74 01.
const std::string kAccOneImage = std::string(51, '\0') + "\x74\x01";

TEST_F(VelkocTest, OptionsAndStreamsFollowTheUnixConventions) {
  Write("VELKO.TAB", kTable);
  Write("S.VLK", "ACC 1\r\n");
  Write("-dash.vlk", "ACC 1\r\n");
  struct Case {
    const char* args;
    const char* file;  // where the image lands; "" for standard output
    bool hex;
  };
  const Case cases[] = {
      {"-qo x.hex S.VLK", "x.hex", true},       // grouped, value as the next word
      {"-q -oX.BIN S.VLK", "X.BIN", false},     // value attached
      {"--quiet --output=l.bin S.VLK", "l.bin", false},
      {"S.VLK -q -o after.bin", "after.bin", false},  // options after the operand
      {"-q -o d.bin -- -dash.vlk", "d.bin", false},    // "--" ends the options
      {"-q -o - - < S.VLK", "", false},              // standard input to standard output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProgramRun r = Velkoc(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (*c.file == '\0') {
      EXPECT_EQ(r.out, kAccOneImage);
    } else if (c.hex) {
      // A full first record is enough to show the hex form: 0x10 data bytes at address 0000. The
      // start address only moves the code, and the empty bytes before it are part of the output.
      EXPECT_EQ(Read(c.file).rfind(":10000000", 0), 0u) << Read(c.file);
    } else {
      EXPECT_EQ(Read(c.file), kAccOneImage);
    }
  }
  // "-o -" must mean the stream and not create a file of that name.
  EXPECT_FALSE(Exists("-"));
  // With the image on standard output the listing goes to standard error.
  ProgramRun r = Velkoc("-o - S.VLK");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kAccOneImage);
  EXPECT_NE(r.err.find("0033"), std::string::npos) << r.err;
  // A device is written into directly.
  r = Velkoc("-q -o /dev/null S.VLK");
  EXPECT_EQ(r.status, 0) << r.err;
  // So is a pipe: the reader gets the image, and the pipe stays a pipe.
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
  // The reader starts in the background first, because opening a pipe for writing normally blocks
  // until someone reads. The status is saved before wait, and wait holds the shell until cat has
  // written all of got.
  const std::string cmd = "cd '" + dir_.string() + "' && { cat pipe > got & '" +
                          std::string(VK_BIN_DIR) + "/velkoc' -q -o pipe S.VLK; echo $? > rc; wait; }";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(Read("rc"), "0\n");
  EXPECT_EQ(Read("got"), kAccOneImage);
  // Shows that velkoc wrote into the pipe and did not put a regular file in its place.
  EXPECT_EQ(std::system(("test -p '" + pipe + "'").c_str()), 0);
}

TEST_F(VelkocTest, TableIsFoundBesideTheProgramWhenTheFolderHasNone) {
  // The shipped table lies beside the program in the build folder.
  std::string shipped, error;
  ASSERT_TRUE(platform::ReadFileBytes(std::string(VK_SOURCE_DIR) + "/examples/ECHO.VLK", shipped,
                                      error))
      << error;
  // The example is copied into the scratch folder so that ECHO.BIN lands there too. No VELKO.TAB
  // is written, which forces the search beside the program.
  Write("ECHO.VLK", shipped);
  ProgramRun r = Velkoc("-q ECHO.VLK");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("ECHO.BIN"));
}

TEST_F(VelkocTest, OverlongTableIsLoadedInPartWithAWarning) {
  std::string table = kTable;
  // The empty entry comes from the text after the last line end. 506 minus that count of 500 kept
  // would be 6, so the sum matters: 10 + 495 + 1 is 506 only if an entry is added to kTable; now
  // it is 505 and just
  for (int i = 0; i < 495; ++i) table += "FILL 00\r\n";  // 10 + 495 + 1 empty entries
  Write("VELKO.TAB", table);
  Write("S.VLK", "ACC 1\r\n");
  ProgramRun r = Velkoc("-q S.VLK");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "velkoc: warning: table VELKO.TAB has more than 500 entries; 5 further "
                   "entries are ignored\n");
  EXPECT_TRUE(Exists("S.BIN"));
}

// Cut names and patterns are warnings naming the table's line; a pattern piece that is
// no byte refuses the table before anything is compiled.
TEST_F(VelkocTest, TableCutsAreWarnedAndABadPieceRefusesTheTable) {
  Write("S.VLK", "ACC 1\r\n");
  Write("VELKO.TAB", std::string(kTable) + "LONG " + std::string(30, '0') + "\r\n");
  ProgramRun r = Velkoc("-q S.VLK");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("velkoc: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("VELKO.TAB, line "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": the pattern of LONG has 30 characters; only its first 20 are kept\n"),
            std::string::npos)
      << r.err;
  Write("VELKO.TAB", std::string(kTable) + "BAD 7GXX\r\n");
  // The first run left an S.BIN. It has to go, or the last check could not tell whether the
  // refused table still led to an image.
  std::remove((dir_ / "S.BIN").string().c_str());
  r = Velkoc("-q S.VLK");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("velkoc: table refused: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("holds 7G, which is neither a hex byte nor a placeholder"), std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists("S.BIN"));
}

// Rewrites CR LF line ends: all to LF, or every second one (a mixed file).
std::string ToLf(const std::string& crlf, bool everySecond = false) {
  std::string out;
  bool keep = false;
  for (size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') {
      if (everySecond && keep) out.push_back('\r');
      keep = !keep;
      // Skips the CR only; the LF is copied on the next turn.
      continue;
    }
    out.push_back(crlf[i]);
  }
  return out;
}

// The examples and a failing program in CR LF, LF and mixed form, with the table in
// CR LF and LF form: image, listing, report and exit status are the same.
TEST_F(VelkocTest, EveryLineEndFormGivesTheSameResult) {
  std::string table, error;
  ASSERT_TRUE(platform::ReadFileBytes(std::string(VK_SOURCE_DIR) + "/examples/VELKO.TAB", table,
                                      error)) << error;
  std::vector<std::pair<std::string, std::string>> programs;
  for (const char* name : {"BLINK.VLK", "ECHO.VLK", "TIMER.VLK"}) {
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(std::string(VK_SOURCE_DIR) + "/examples/" + name, bytes,
                                        error)) << error;
    // The examples must really hold CR LF, otherwise ToLf would change nothing and the three forms
    // would be one.
    ASSERT_NE(bytes.find("\r\n"), std::string::npos) << name;
    programs.emplace_back(name, bytes);
  }
  programs.emplace_back("BAD.VLK", "START\r\nREPEAT\r\n; \x84\r\nNO SUCH\r\nAGAIN\r\n");
  for (const auto& [name, crlf] : programs) {
    Write("VELKO.TAB", table);
    Write("P.VLK", crlf);
    // An image left by the previous program would pass for this one's result, and for BAD.VLK it
    // would also add the "earlier compile" line to the errors.
    std::filesystem::remove(dir_ / "P.BIN");
    // The reference run, with CR LF in both files. Every program runs under the name P.VLK, so
    // listings and messages can be compared as whole strings.
    const ProgramRun want = Velkoc("P.VLK");
    const std::string image = Exists("P.BIN") ? Read("P.BIN") : "";
    ASSERT_FALSE(want.out.empty()) << name;
    if (name == "BAD.VLK") {
      EXPECT_NE(want.err.find("Fehler 1 in Zeile 4 :Befehl unbekannt"), std::string::npos)
          << want.err;
    } else {
      EXPECT_EQ(want.status, 0) << want.err;
      // More than the 51 empty bytes before the default start, so some code was produced.
      EXPECT_GT(image.size(), 51u) << name;
    }
    for (bool lfTable : {false, true}) {
      // Form 0 is CR LF, 1 is LF and 2 is mixed. Form 0 with the CR LF table repeats the reference
      // run and so shows that the result is stable.
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(name + (lfTable ? " LF table, form " : " CR LF table, form ") +
                     std::to_string(form));
        std::filesystem::remove(dir_ / "P.BIN");
        Write("VELKO.TAB", lfTable ? ToLf(table) : table);
        Write("P.VLK", form == 0 ? crlf : ToLf(crlf, form == 2));
        const ProgramRun r = Velkoc("P.VLK");
        EXPECT_EQ(r.status, want.status);
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.err, want.err);
        EXPECT_EQ(Exists("P.BIN") ? Read("P.BIN") : "", image);
      }
    }
  }
}

// The listing shows a source as it was written: UTF-8 and code page 437 alike.
TEST_F(VelkocTest, ListingShowsUtf8AndCodePage437SourcesAsWritten) {
  Write("VELKO.TAB", kTable);
  // The same text in both encodings: 81, E1 and C4 in code page 437 are the characters written as
  // C3 BC, C3 9F and E2 94 80 in UTF-8. The literals are split before "e" because it would be read
  // as another hex digit.
  for (const char* source : {"ACC 1 ;Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80\nINCA\n",
                             "ACC 1 ;Gr\x81\xE1" "e \xC4\r\nINCA\r\n"}) {
    Write("U.VLK", source);
    const ProgramRun r = Velkoc("U.VLK");
    EXPECT_EQ(r.status, 0) << r.err;
    // The source column is padded by characters, not bytes: 14 characters and 25 spaces make 39,
    // as do the 5 and 34 of UNTIL in the loop test, although the text takes 18 bytes.
    EXPECT_EQ(r.out.rfind("ACC 1 ;Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80" + std::string(25, ' ') +
                              "  0033   7401\n", 0),
              0u)
        << r.out;
  }
}

// The name is cut at the first dot of its last path part, so "a.b.c" gives "a.BIN". A leading dot
// does not count as a cut, nor do dots in folder names.
TEST(VelkocPieces, DefaultImageName) {
  const std::pair<const char*, const char*> cases[] = {
      {"PROG.VLK", "PROG.BIN"},         {"prog", "prog.BIN"},
      {"a.b.c", "a.BIN"},               {".hidden", ".hidden.BIN"},
      {".x.vlk", ".x.BIN"},             {"dir.d/prog.vlk", "dir.d/prog.BIN"},
      {"../prog.vlk", "../prog.BIN"},   {"./x", "./x.BIN"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DefaultImageName(in), out) << in;
}

// The ending decides, in upper or lower case, and needs its dot: "hex" and "ahex" are not hex
// names.
TEST(VelkocPieces, IntelHexNames) {
  for (const char* n : {"a.hex", "A.HEX", "b.Ihx", "x.y.ihx"}) EXPECT_TRUE(IsIntelHexName(n)) << n;
  for (const char* n : {"a.bin", "hex", ".he", "a.hexx", "ahex"}) EXPECT_FALSE(IsIntelHexName(n)) << n;
}

TEST(VelkocPieces, IntelHexRecords) {
  uint8_t data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i);
  // 20 bytes split into records of 16 and 4, the second at 0x0710. The first sums to 0x10 + 0x07 +
  // 0x78 = 0x8F, which gives the checksum 71.
  EXPECT_EQ(ToIntelHex(data, 20, 0x0700),
            ":10070000000102030405060708090A0B0C0D0E0F71\n"
            ":04071000101112139F\n"
            ":00000001FF\n");
  // Without data only the end record remains.
  EXPECT_EQ(ToIntelHex(data, 0, 0), ":00000001FF\n");
}

TEST(VelkocPieces, Cp437ToUtf8) {
  EXPECT_EQ(Cp437ToUtf8("ge\x94" "ffnet pa\xE1t"), "ge\xC3\xB6" "ffnet pa\xC3\x9Ft");
  EXPECT_EQ(Cp437ToUtf8("\x84\x8E\x81\x9A"), "\xC3\xA4\xC3\x84\xC3\xBC\xC3\x9C");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");  // box frame
  // The length 3 carries the zero byte into the string; it comes out as a space.
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), "a b");
}

}  // namespace
}  // namespace compiler
