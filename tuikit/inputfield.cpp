/*
 * Edits one line of text in the focused window. EditField works on a copy of the caller's string,
 * repaints changed cells through DrawFrom and PutAt, and takes keys from ReadEditKey until Enter
 * or Esc, when the copy goes back to the caller. Free positions show as underscores. Start, length
 * limit and cursor position live in a Field on the stack, so nothing is kept between calls.
 */
#include "tuikit/inputfield.h"

#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "tuikit/keys.h"

namespace tuikit {
namespace {

struct Field {
  std::string text;
  int maxLength = 0;
  int startX = 1, startY = 1;  // relative to the focused window's output region
  int pos = 0;                 // cursor: characters before it
};

// Cells are put straight into the region (not through the console's writing), so a field
// that ends at the region's last cell never scrolls the window.
void PutAt(const Field& f, int index, uint8_t ch) {
  int left, top, right, bottom;
  platform::GetOutputRegion(left, top, right, bottom);
  // startX counts from 1 and index from 0, so startX 1 with index 0 lands on the region's left
  // column.
  int x = left + f.startX - 1 + index;
  int y = top + f.startY - 1;
  if (x > right || y > bottom) return;
  platform::PutCell(x, y, ch, platform::TextAttr());
}

// Rewrites positions from..maxLength-1: the text, then "_" for the free positions.
void DrawFrom(const Field& f, int from) {
  for (int i = from; i < f.maxLength; ++i)
    PutAt(f, i, i < int(f.text.size()) ? uint8_t(f.text[size_t(i)]) : uint8_t('_'));
}

void PlaceCursor(const Field& f) { platform::GotoXY(f.startX + f.pos, f.startY); }

void Beep() { platform::WriteChar(7); }

// Skips the rest of the current word, then the gap behind it: in "ab  cd" position 0 gives 4.
// Without a further word the result is the text's length.
int NextWordStart(const std::string& t, int pos) {
  int n = int(t.size());
  while (pos < n && IsFieldWordChar(uint8_t(t[size_t(pos)]))) ++pos;
  while (pos < n && !IsFieldWordChar(uint8_t(t[size_t(pos)]))) ++pos;
  return pos;
}

// Mirror of NextWordStart: first the gap to the left, then the word, so position 4 in "ab  cd"
// gives 0.
int PrevWordStart(const std::string& t, int pos) {
  while (pos > 0 && !IsFieldWordChar(uint8_t(t[size_t(pos - 1)]))) --pos;
  while (pos > 0 && IsFieldWordChar(uint8_t(t[size_t(pos - 1)]))) --pos;
  return pos;
}

}  // namespace

void InitInputField() {}

bool IsFieldWordChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 128 && c <= 154) || c == 225;
}

uint8_t EditField(std::string& text, int maxLength) {
  Field f;
  f.startX = platform::WhereX();
  f.startY = platform::WhereY();
  // With startX 70 a maximum of 20 becomes 10. A start beyond column 80 makes the value negative,
  // which the last check turns into 0.
  if (f.startX + maxLength > 80) maxLength = 80 - f.startX;
  if (maxLength > kFieldMaxText) maxLength = kFieldMaxText;
  if (maxLength < 0) maxLength = 0;
  f.maxLength = maxLength;
  if (int(text.size()) > maxLength) text.resize(size_t(maxLength));
  // Taken after the cut, so ^R restores only what fits the field.
  const std::string entryText = text;
  f.text = text;
  f.pos = int(f.text.size());
  bool firstKey = true;
  DrawFrom(f, 0);
  for (;;) {
    PlaceCursor(f);
    const platform::KeyStroke read = ReadEditKey();
    const uint8_t key = read.ch;
    int len = int(f.text.size());
    // A character that came as text is inserted whatever its code.
    const bool literal = read.literal;
    if (!literal && (key == 13 || key == 27)) {
      text = f.text;
      return key;
    }
    // A literal character becomes -1, which matches no case, so it reaches default even when its
    // code equals a command's.
    switch (literal ? -1 : int(key)) {
      case 19:
        if (f.pos > 0) {
          f.pos--;
        } else {
          Beep();
        }
        break;
      case 4:
        if (f.pos < len) {
          f.pos++;
        } else {
          Beep();
        }
        break;
      case 1:
        f.pos = PrevWordStart(f.text, f.pos);
        break;
      case 6:
        f.pos = NextWordStart(f.text, f.pos);
        break;
      case 17: {
        // Home and End arrive as ^Q with the second code already queued, so this read returns at
        // once for them. Other second keys are swallowed.
        uint8_t k2 = ReadEditKey().ch;
        if (k2 == 19 || k2 == 'S' || k2 == 's') {
          f.pos = 0;
        } else if (k2 == 4 || k2 == 'D' || k2 == 'd') {
          f.pos = len;
        }
        break;
      }
      case 25:
        f.text.clear();
        f.pos = 0;
        DrawFrom(f, 0);
        break;
      case 8:
        if (f.pos > 0) {
          f.text.erase(size_t(f.pos - 1), 1);
          f.pos--;
          // The text right of the cursor has moved one cell left; the redraw also turns the
          // vacated last position into an underscore.
          DrawFrom(f, f.pos);
        } else {
          Beep();
        }
        break;
      case 7:
        if (f.pos < len) {
          f.text.erase(size_t(f.pos), 1);
          DrawFrom(f, f.pos);
        } else {
          Beep();
        }
        break;
      case 20: {
        // Deletes up to the next word, gap included; at the end of the text the range is empty and
        // nothing changes.
        int end = NextWordStart(f.text, f.pos);
        f.text.erase(size_t(f.pos), size_t(end - f.pos));
        DrawFrom(f, f.pos);
        break;
      }
      case 18:
        f.text = entryText;
        f.pos = int(f.text.size());
        DrawFrom(f, 0);
        break;
      default:
        if (literal || key == 21 || key >= 32) {
          // A character as the very first key replaces the preset text; another first key, such as
          // an arrow, keeps it for editing.
          if (firstKey) {
            f.text.clear();
            f.pos = 0;
            DrawFrom(f, 0);
          }
          if (int(f.text.size()) >= f.maxLength) {
            Beep();
          } else {
            f.text.insert(size_t(f.pos), 1, char(key));
            f.pos++;
            // pos has already moved on, so the redraw starts one before it, at the new character.
            DrawFrom(f, f.pos - 1);
          }
        }
        break;
    }
    firstKey = false;
  }
}

}  // namespace tuikit
