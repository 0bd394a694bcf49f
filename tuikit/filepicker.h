// The file picker: a box in the middle of the screen (columns 8..73, rows 9..18) listing
// the sub-directories of the current directory, then the entries matching a mask, each
// group sorted by name. Enter on a directory enters it; Enter on a file returns its full
// name; Esc returns an empty name. The box keeps its own copy of the screen below it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tuikit {

constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrVolume = 0x08;
constexpr int kSearchNoMoreFiles = 18;  // directory search ended normally
constexpr int kSearchPathNotFound = 3;  // the directory could not be read

struct DirEntry {
  std::string name;   // whole name as stored on disk
  uint8_t attr = 0;   // kAttrDirectory for directories
  uint32_t time = 0;  // modification time (seconds, low 32 bits)
  uint32_t size = 0;
};
// Directories first, then files, each part ascending by the name's bytes.
using DirList = std::vector<DirEntry>;

struct FilePickerState {
  int lastResult = 0;  // result of the last directory search
};
FilePickerState& FilePicker();
void InitFilePicker();  // start-up step

// Searches the current directory (or the directory part of the pattern) with a DOS mask
// and inserts matching entries into the list in sorted position. An entry is taken when
// (attr & required) == required or required == 0xFF, and (attr & excluded) == 0 or
// excluded == 0xFF, and its name is not ".". `added` gets the number inserted. Returns
// kSearchNoMoreFiles when the search ran through, another code when it failed.
int ReadDirectory(const std::string& pattern, uint8_t required, uint8_t excluded,
                  DirList& list, int& added);

// Lets the user pick a file. mask: optional directory part ("/" or "\" separated, or a
// DOS drive "C:") and a pattern. Returns the full name or "" for Esc / nothing listed.
std::string PickFile(const std::string& mask);

// Shows the list in the box with the title; returns the index of the chosen entry or -1
// (Esc, empty list). saveScreen: save and restore the box area.
int PickFromList(const std::string& title, const DirList& list, bool saveScreen);

// Blanks before the "." so that it stands at position 9 ("A.BAS" -> "A       .BAS").
// Names whose "." is at position 1, 9, or absent are unchanged.
std::string FormatFileName(const std::string& name);

// The texts the picker shows for the entries, in code page 437 (a UTF-8 name by its
// characters, platform::NameToCp437): a directory with "\" appended, a file through
// FormatFileName. Names too long for a cell are shortened to 13 characters with a "~"
// and a number, so that different names never look the same.
std::vector<std::string> PickerLabels(const DirList& list);

}  // namespace tuikit
