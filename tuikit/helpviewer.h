// The help viewer: shows topics of a plain-text help file in windows, with a menu of
// sub-topics; Esc walks back.
//
// Help file: a topic line "#name" (lines compare on their first 10 characters), then a
// line with four numbers (left top right bottom of the help window), then the text up to
// the first "#" (the rest of that line is ignored), then up to ten sub-topic names, one a
// line, ended by "helpend".
#pragma once
#include <string>

namespace tuikit {

struct HelpState {
  std::string fileName;          // the bound help file ("" = none bound)
  bool inMemory = false;         // the help text was bound with BindHelpText
  std::string text;              // that text
  std::string menuTitle;         // title of the sub-topic menu window ("" = plain window)
  std::string lastError;         // message of the last read error
};
HelpState& Help();

void InitHelp();
// Binds the help file for the following ShowHelp calls.
void BindHelpFile(const std::string& fileName);
// Binds a help text held in memory instead of a file (tests, built-in help); `name`
// stands for the file in messages.
void BindHelpText(const std::string& bytes, const std::string& name = "<help text>");
// The sub-topic menu window's title (quorbel uses " Hilfen: ").
void SetHelpMenuTitle(const std::string& title);

// Shows the topic (with its leading "#", at most 10 characters) and returns when the user
// leaves it with Esc. Windows opened here are all closed again and the focus goes back.
// A missing file shows an error window; a missing topic shows nothing (both return true).
// A read error in the file (a window line without four numbers) returns false with the
// message in `error` (also in Help().lastError), after closing its windows: the program
// then stops with that message (platform::FatalError).
bool ShowHelp(const std::string& topic, std::string& error);
bool ShowHelp(const std::string& topic);

// Reads keys with ReadEditKey until Esc.
void WaitForEsc();

}  // namespace tuikit
