#include "tuikit/filepicker.h"

namespace tuikit {
namespace {
FilePickerState g_picker;
}

FilePickerState& FilePicker() { return g_picker; }
void InitFilePicker() { g_picker = FilePickerState{}; }

int ReadDirectory(const std::string&, uint8_t, uint8_t, DirList&, int& added) {
  added = 0;
  return kSearchNoMoreFiles;
}

std::string PickFile(const std::string&) { return ""; }
int PickFromList(const std::string&, const DirList&, bool) { return -1; }
std::string FormatFileName(const std::string& name) { return name; }
std::vector<std::string> PickerLabels(const DirList& list) {
  std::vector<std::string> out;
  for (const DirEntry& e : list) out.push_back(e.name);
  return out;
}

}  // namespace tuikit
