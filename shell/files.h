// Source and image files: the File menu's Load, New and Save, the start file, the editor
// runs with the work copy they leave, and the .BIN files of Compile and Hexedit.
#pragma once
#include <string>

#include "shell/shell.h"

namespace shell {

// True when the file can be opened for reading.
bool FileExists(const std::string& name);
// File names are kept as their bytes on disk (UTF-8 on Linux). ShownName gives a name
// as the screen shows it, in code page 437 (platform::NameToCp437).
std::string ShownName(const std::string& name);
// Edits a file name in the input field, shown in code page 437; what is typed becomes
// UTF-8, an unchanged name keeps its bytes. A name longer than the field (a start file
// given with its directory, a file chosen in a deep directory) shows cut there; left
// unchanged, the whole name is kept, as the cut one would name another file. Returns
// the key that ended the field (13 or 27).
uint8_t EditFileName(std::string& name, int maxLength);
// Appends "." and the extension when the file name (the part after the last "/") holds
// no ".".
std::string AddExtension(const std::string& name, const std::string& ext);
// "NEW." + extension, the name of an untitled source.
std::string NewSourceName(const Settings& settings);
// The work copy every editor run writes: "WORK." + extension.
std::string WorkCopyName(const Settings& settings);
// The .BIN name Compile's Save uses for a source name.
std::string CompiledBinName(const std::string& sourceName);

void LoadStartFile(ShellState& s);
void LoadSourceDialog(ShellState& s);
void NewSourceDialog(ShellState& s);
void SaveSourceDialog(ShellState& s);
void EditSource(ShellState& s);
void EditAtError(ShellState& s);

// Reads a .BIN into the image bytes from offset 0; sets imageEnd. Returns 0 when the
// whole file is in the image, the file's size when it is longer than the image (only
// its first 2048 bytes were taken), -1 when it could not be read (said in the window).
int64_t LoadBin(ShellState& s, const std::string& name);
// Writes image bytes 0 .. length - 1. False with `error` ("<file>: <reason>").
bool WriteImageFile(const ShellState& s, const std::string& name, std::string& error);
void SaveCompiledBin(ShellState& s);
void SaveBinDialog(ShellState& s);
void LoadBinDialog(ShellState& s);

// The bytes the compile reads: the named source after a load, the work copy otherwise,
// or the editor text itself when the work copy could not be written. Empty optional
// when the file cannot be read.
bool CompileInput(ShellState& s, std::string& bytes);

// A file could not be written: the user is told which and why, the text and image stay
// in memory. Waits for a key.
void ShowFileError(const std::string& error);

// Releases the editor text (empty afterwards).
void ClearSource(ShellState& s);

}  // namespace shell
