// The exchanges with the BASIC-52 interpreter: a line is typed to it followed by a
// carriage return, the interpreter echoes what it gets and shows ">" when it is ready
// for the next line. Sending the current line, loading a file line by line with a wait
// for each prompt, fetching the program back with LIST, the full-screen terminal, RUN,
// Ctrl-C and NEW, and the display of the board's output in the output window.
//
// Every operation runs in the editor window's focus and leaves it there.
#pragma once
#include <cstdint>
#include <string>

#include "quorbel/quorbelstate.h"

namespace quorbel {

// Waits of the exchanges, in the 2 ms units of Delay2Ms.
// A BASIC file above this size is refused before it is read: 512 lines of 78
// characters are 40 KB, and a FIFO or device is no program file.
constexpr int64_t kBasicFileLimit = int64_t(1) << 20;
constexpr int kListDelay = 5;         // one step of the LIST collection
constexpr int kListSilentSteps = 101; // steps without a byte that end the collection
// F3: nothing at all from the board for this long after a line means it does not
// answer, and the upload stops (the interpreter works 0.45 s at most on a line).
constexpr int64_t kPromptSilenceUs = 5000000;
// F4: a listed line is kept whole up to this many characters (LIST re-spaces, so a line
// of 78 in the file comes back longer); a board that sends more in one line is cut here
// and told.
constexpr size_t kListLineLimit = 1024;

// One received byte, if any, into the output window (one byte per pass of the key loop).
void ShowBoardOutput(QuorbelState& q);
// Writes a message into the output window on a line of its own (file errors and the
// like), and gives the focus back to the editor window.
void ShowMessage(QuorbelState& q, const std::string& cp437);
// Tells a failure of the device once (with "waiting for it to come back" when it will
// be opened again); false when there was nothing new to tell.
bool TellLinkFailure(QuorbelState& q);

// Enter: sends the whole current line and a carriage return, moves to the next line.
void SendCurrentLine(QuorbelState& q);
// F3: picks a *.bas file and sends it line by line; the text becomes the file's lines.
void LoadAndSendFile(QuorbelState& q);
// The part of F3 after the file was read (also used by the tests): `contents` are the
// file's bytes.
void SendFileLines(QuorbelState& q, const std::string& contents);
// F4: sends LIST and collects the listing as the new text.
void FetchListing(QuorbelState& q);
// F6: full-screen terminal until Esc or F6.
void FullScreenTerminal(QuorbelState& q);
// F7, F8, F9.
void SendRun(QuorbelState& q);
void SendStop(QuorbelState& q);
void SendNew(QuorbelState& q);

// Splits a text file into lines: CR LF, LF and a lone CR end a line; a last line
// without an end counts; a Ctrl-Z ends the file, as DOS editors wrote it. A UTF-8 file
// gives its lines in code page 437. `kind` receives the file's line end and encoding.
std::vector<std::string> SplitFileLines(const std::string& contents, platform::TextKind& kind);

}  // namespace quorbel
