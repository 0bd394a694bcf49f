#include "tuikit/filepicker.h"

#include <set>

#include "platform/terminal/console.h"
#include "platform/files/files.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/files/textformat.h"

namespace tuikit {
namespace {

FilePickerState g_picker;

// The box and its colours.
constexpr int kBoxLeft = 8, kBoxTop = 9, kBoxRight = 73, kBoxBottom = 18;
constexpr uint8_t kBoxAttr = 0x70, kSelectedAttr = 0x0F;
constexpr int kGridColumns = 4, kGridRows = 8, kViewEntries = kGridColumns * kGridRows;

bool SortsBefore(const DirEntry& a, const DirEntry& b) {
  bool ad = (a.attr & kAttrDirectory) != 0, bd = (b.attr & kAttrDirectory) != 0;
  if (ad != bd) return ad;
  return a.name < b.name;  // bytes, ascending
}

void InsertSorted(DirList& list, const DirEntry& e) {
  size_t i = list.size();
  while (i > 0 && SortsBefore(e, list[i - 1])) --i;  // equal names go after
  list.insert(list.begin() + long(i), e);
}

std::vector<uint8_t> SaveBox() {
  std::vector<uint8_t> area;
  for (int y = kBoxTop; y <= kBoxBottom; ++y)
    for (int x = kBoxLeft; x <= kBoxRight; ++x) {
      area.push_back(platform::CellChar(x, y));
      area.push_back(platform::CellAttr(x, y));
    }
  return area;
}

void RestoreBox(const std::vector<uint8_t>& area) {
  size_t k = 0;
  for (int y = kBoxTop; y <= kBoxBottom; ++y)
    for (int x = kBoxLeft; x <= kBoxRight; ++x, k += 2)
      platform::PutCell(x, y, area[k], area[k + 1]);
}

void CursorOff() { platform::SetCursorScanLines(0xFF, 12); }
void CursorAfterPick() { platform::SetCursorScanLines(12, 13); }

// Splits a mask into directory and pattern: the directory is everything up to and
// including the last "\", "/" or ":".
void SplitMask(const std::string& mask, std::string& dir, std::string& pattern) {
  size_t cut = mask.find_last_of("\\/:");
  if (mask.empty() || cut == mask.size() - 1) {
    dir = mask;
    pattern = "*.*";
  } else if (cut == std::string::npos) {
    dir.clear();
    pattern = mask;
  } else {
    dir = mask.substr(0, cut + 1);
    pattern = mask.substr(cut + 1);
  }
  // A trailing separator goes unless it follows a drive ("C:\" stays a root).
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && dir[dir.size() - 2] != ':')
    dir.pop_back();
}

// A DOS-style directory as a path of this system: backslashes become "/", a drive letter
// is dropped ("C:\WORK" is /WORK, "C:" alone the current directory). Each part is also
// found when its case differs, so "WORK" enters a directory "work".
std::string ToLocalPath(std::string dir) {
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
  if (dir.empty()) return "";
  std::string path = dir[0] == '/' ? "/" : "";
  size_t i = dir[0] == '/' ? 1 : 0;
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    std::string part = dir.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    std::string base = path.empty() ? "." : path;
    std::string exact = path.empty() ? part : platform::JoinPath(path, part);
    if (!platform::IsDirectory(exact)) {
      std::vector<platform::DirEntry> entries;
      std::string err;
      if (platform::ListDirectory(base, "*.*", true, entries, err)) {
        for (const auto& e : entries) {
          if (e.isDirectory && platform::MatchMask(part, e.name) &&
              e.name.size() == part.size()) {
            exact = path.empty() ? e.name : platform::JoinPath(path, e.name);
            break;
          }
        }
      }
    }
    path = exact;
  }
  return path;
}

std::string ShortLabel(const std::string& name, int number) {
  size_t dot = name.rfind('.');
  std::string base = name, ext;
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1, 3);
  }
  std::string tail(1, '~');
  tail += std::to_string(number);
  size_t keep = tail.size() < 8 ? 8 - tail.size() : 0;
  std::string label = base.substr(0, keep) + tail;
  if (!ext.empty()) label += "." + ext;
  return label;
}

struct PickerView {
  const DirList* list;
  std::vector<std::string> labels;
  int row = 1, column = 0, offset = 0, maxOffset = 0;
};

int Count(const PickerView& v) { return int(v.list->size()); }
int IndexAt(const PickerView& v, int row, int column) {
  return v.offset * kGridColumns + (row - 1) * kGridColumns + column;
}
bool HoldsEntry(const PickerView& v, int row, int column) {
  return IndexAt(v, row, column) < Count(v);
}

void ShowView(const PickerView& v) {
  for (int y = kBoxTop + 1; y < kBoxBottom; ++y)
    for (int x = kBoxLeft + 1; x < kBoxRight; ++x) platform::PutCell(x, y, ' ', kBoxAttr);
  for (int k = 0; k < kViewEntries; ++k) {
    int idx = v.offset * kGridColumns + k;
    if (idx >= Count(v)) break;
    int x = kBoxLeft + 16 * (k % kGridColumns) + 3;
    int y = kBoxTop + k / kGridColumns + 1;
    const std::string& label = v.labels[size_t(idx)];
    for (size_t i = 0; i < label.size(); ++i)
      platform::PutCell(x + int(i), y, uint8_t(label[i]), kBoxAttr);
  }
}

void DrawSelected(const PickerView& v, uint8_t attr) {
  int idx = IndexAt(v, v.row, v.column);
  if (idx >= Count(v)) return;
  std::string text = " " + v.labels[size_t(idx)];
  while (text.size() < 15) text += ' ';
  int x = kBoxLeft + 16 * v.column + 2;
  int y = kBoxTop + v.row;
  for (size_t i = 0; i < text.size(); ++i) platform::PutCell(x + int(i), y, uint8_t(text[i]), attr);
}

void MoveLeftToEntry(PickerView& v) {
  while (v.column > 0 && !HoldsEntry(v, v.row, v.column)) v.column--;
}

}  // namespace

FilePickerState& FilePicker() { return g_picker; }
void InitFilePicker() { g_picker = FilePickerState{}; }

int ReadDirectory(const std::string& pattern, uint8_t required, uint8_t excluded,
                  DirList& list, int& added) {
  added = 0;
  std::string dir, mask;
  SplitMask(pattern, dir, mask);
  std::string path;
  if (!dir.empty()) path = ToLocalPath(dir);
  if (path.empty()) path.assign(1, '.');
  std::vector<platform::DirEntry> entries;
  std::string error;
  if (!platform::ListDirectory(path, "*.*", true, entries, error)) {
    g_picker.lastResult = kSearchPathNotFound;
    return g_picker.lastResult;
  }
  // A root has no parent: its ".." (which the system lists as the root itself) is left
  // out, also when the root is the current directory.
  const bool root = path == "/" || (path == "." && platform::GetCurrentDir() == "/");
  for (const platform::DirEntry& e : entries) {
    if (e.name == ".") continue;
    if (root && e.name == "..") continue;
    if (!platform::MatchMask(mask, e.name)) continue;
    uint8_t attr = e.isDirectory ? kAttrDirectory : 0;
    if (required != 0xFF && (attr & required) != required) continue;
    if (excluded != 0xFF && (attr & excluded) != 0) continue;
    DirEntry d;
    d.name = e.name;
    d.attr = attr;
    d.size = uint32_t(e.size);
    InsertSorted(list, d);
    ++added;
  }
  g_picker.lastResult = kSearchNoMoreFiles;
  return g_picker.lastResult;
}

std::string FormatFileName(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot >= 8) return name;
  return name.substr(0, dot) + std::string(8 - dot, ' ') + name.substr(dot);
}

std::vector<std::string> PickerLabels(const DirList& list) {
  // Names are shown in code page 437: a UTF-8 name by its characters, so "Übung.VLK"
  // takes 9 cells and shows its Ü.
  std::vector<std::string> shown;
  shown.reserve(list.size());
  for (const DirEntry& e : list) shown.push_back(platform::NameToCp437(e.name));
  std::set<std::string> taken;
  for (const std::string& name : shown)
    if (name.size() <= 12) taken.insert(name);
  std::vector<std::string> labels;
  for (size_t i = 0; i < list.size(); ++i) {
    const DirEntry& e = list[i];
    std::string name = shown[i];
    if (name.size() > 12) {
      for (int n = 1;; ++n) {
        std::string candidate = ShortLabel(shown[i], n);
        if (taken.insert(candidate).second) {
          name = candidate;
          break;
        }
      }
    }
    labels.push_back((e.attr & kAttrDirectory) ? name + "\\" : FormatFileName(name));
  }
  return labels;
}

int PickFromList(const std::string& title, const DirList& list, bool saveScreen) {
  CursorOff();
  if (list.empty()) return -1;
  uint8_t savedAttr = platform::TextAttr();
  int rl, rt, rr, rb;
  platform::GetOutputRegion(rl, rt, rr, rb);
  int cx = platform::WhereX(), cy = platform::WhereY();
  platform::SetTextAttr(kBoxAttr);
  std::vector<uint8_t> saved;
  if (saveScreen) saved = SaveBox();

  // The box: single-line frame, title centred in the top edge when it fits.
  for (int x = kBoxLeft + 1; x < kBoxRight; ++x) {
    platform::PutCell(x, kBoxTop, 196, kBoxAttr);
    platform::PutCell(x, kBoxBottom, 196, kBoxAttr);
  }
  for (int y = kBoxTop + 1; y < kBoxBottom; ++y) {
    platform::PutCell(kBoxLeft, y, 179, kBoxAttr);
    platform::PutCell(kBoxRight, y, 179, kBoxAttr);
  }
  platform::PutCell(kBoxLeft, kBoxTop, 218, kBoxAttr);
  platform::PutCell(kBoxRight, kBoxTop, 191, kBoxAttr);
  platform::PutCell(kBoxLeft, kBoxBottom, 192, kBoxAttr);
  platform::PutCell(kBoxRight, kBoxBottom, 217, kBoxAttr);
  std::string shown = " " + title + " ";
  if (shown.size() < 61) {
    int x = kBoxLeft + (65 - int(shown.size())) / 2;
    for (size_t i = 0; i < shown.size(); ++i)
      platform::PutCell(x + int(i), kBoxTop, uint8_t(shown[i]), kBoxAttr);
  }

  PickerView v;
  v.list = &list;
  v.labels = PickerLabels(list);
  int count = int(list.size());
  v.maxOffset = count > kViewEntries ? (count - kViewEntries + kGridColumns - 1) / kGridColumns : 0;
  ShowView(v);

  int result = -1;
  for (;;) {
    DrawSelected(v, kSelectedAttr);
    const platform::KeyStroke read = platform::ReadKey(platform::KeyUse::kCommands);
    const uint8_t key = read.ch;
    if (key == 27) break;
    if (key == 13) {
      result = IndexAt(v, v.row, v.column);
      break;
    }
    if (key != 0) continue;
    const uint8_t scan = read.scan;
    if (scan != platform::scan::kPgUp && scan != platform::scan::kPgDn) DrawSelected(v, kBoxAttr);
    switch (scan) {
      case platform::scan::kUp:
        if (v.row > 1) {
          v.row--;
        } else if (v.offset > 0) {
          v.offset--;
          ShowView(v);
        }
        break;
      case platform::scan::kDown:
        if (v.row < kGridRows) {
          if (HoldsEntry(v, v.row + 1, v.column)) v.row++;
        } else if (v.offset < v.maxOffset) {
          v.offset++;
          ShowView(v);
          MoveLeftToEntry(v);
        }
        break;
      case platform::scan::kLeft:
        if (v.column > 0) v.column--;
        break;
      case platform::scan::kRight:
        if (v.column < kGridColumns - 1 && HoldsEntry(v, v.row, v.column + 1)) v.column++;
        break;
      case platform::scan::kPgUp:
        if (v.offset > 0) {
          v.offset--;
          ShowView(v);
        }
        break;
      case platform::scan::kPgDn:
        if (v.offset < v.maxOffset) {
          v.offset++;
          ShowView(v);
          MoveLeftToEntry(v);
        }
        break;
      default:
        break;
    }
  }
  if (saveScreen) RestoreBox(saved);
  platform::SetOutputRegion(rl, rt, rr, rb);
  platform::GotoXY(cx, cy);
  platform::SetTextAttr(savedAttr);
  CursorAfterPick();
  return result;
}

std::string PickFile(const std::string& mask) {
  CursorOff();
  std::string result;
  const std::string startDir = platform::GetCurrentDir();
  std::vector<uint8_t> saved = SaveBox();
  std::string dir, pattern;
  SplitMask(mask, dir, pattern);
  if (!dir.empty()) {
    std::string path = ToLocalPath(dir);
    std::string error;
    if (!path.empty()) platform::SetCurrentDir(path, error);  // on failure: stay here
  }
  for (;;) {
    DirList list;
    int dirs = 0, files = 0;
    if (ReadDirectory("*.*", kAttrDirectory, 0xFF, list, dirs) != kSearchNoMoreFiles) break;
    if (ReadDirectory(pattern, 0xFF, kAttrDirectory | kAttrVolume, list, files) !=
            kSearchNoMoreFiles ||
        dirs + files == 0)
      break;
    std::string d = platform::GetCurrentDir();
    if (d != "/") d += "/";
    int chosen = PickFromList(platform::NameToCp437(d + pattern), list, false);
    if (chosen < 0) break;
    const DirEntry& e = list[size_t(chosen)];
    if (e.attr & kAttrDirectory) {
      std::string error;
      if (!platform::SetCurrentDir(e.name, error)) break;
      continue;
    }
    result = d + e.name;
    break;
  }
  std::string error;
  platform::SetCurrentDir(startDir, error);
  RestoreBox(saved);
  CursorAfterPick();
  return result;
}

}  // namespace tuikit
