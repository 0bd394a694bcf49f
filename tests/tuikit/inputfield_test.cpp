#include "fixture.h"
#include "tuikit/inputfield.h"

using namespace tuikit;
using tktest::Text;
using tktest::ToolkitTest;

namespace {
constexpr char kLeft = 19, kRight = 4, kCtrlLeft = 1, kCtrlRight = 6, kHomeEnd = 17,
               kClear = 25, kBack = 8, kDel = 7, kWordDel = 20, kRestore = 18;
std::string K(std::initializer_list<char> codes) { return std::string(codes); }
}  // namespace

class InputFieldTest : public ToolkitTest {
 protected:
  // Edits `text` in a field at column 1 of the root window with the given keys
  // (translated codes), ended by Enter unless the keys end it themselves.
  std::string Edit(std::string text, int max, const std::string& keys, bool addEnter = true) {
    platform::GotoXY(1, 1);
    platform::ScriptText(keys + (addEnter ? "\r" : ""));
    endKey = EditField(text, max);
    return text;
  }
  uint8_t endKey = 0;  // the key that ended the last Edit
};

TEST_F(InputFieldTest, Keys) {
  struct Row {
    std::string text;
    int max;
    std::string keys;
    std::string expected;
    const char* what;
  };
  const Row rows[] = {
      {"WORK", 20, "x", "x", "first key replaces the proposal"},
      {"WORK", 20, K({kLeft}) + "x", "WORxK", "a cursor key first keeps it"},
      {"WORK", 20, "", "WORK", "Enter alone keeps it"},
      {"WORK", 20, K({kBack}) + "S", "WORS", "a deletion first keeps it too"},
      {"abc  def", 20, K({kHomeEnd, kLeft, kWordDel}), "def", "Ctrl-T deletes word and blanks"},
      {"abc  def", 20, K({kHomeEnd, kLeft, kCtrlRight}) + "X", "abc  Xdef", "Ctrl-F to next word"},
      {"abc  def", 20, K({kCtrlLeft}) + "X", "abc  Xdef", "Ctrl-A to word start"},
      {"abc  def", 20, K({kCtrlLeft, kCtrlLeft}) + "X", "Xabc  def", "Ctrl-A twice"},
      {"abc  def", 20, K({kHomeEnd, kLeft, kCtrlRight, kCtrlRight}) + "X", "abc  defX",
       "Ctrl-F past the last word"},
      {"ab", 20, K({kHomeEnd}) + "xZ", "abZ", "Ctrl-Q x: both dropped, Z inserted"},
      {"ab", 20, K({kHomeEnd}) + "sZ", "Zab", "Ctrl-Q s: to the start"},
      {"ab", 20, K({kHomeEnd, kLeft, kHomeEnd}) + "DZ", "abZ", "Ctrl-Q D: to the end"},
      {"ab", 20, K({kClear}) + "Q", "Q", "Ctrl-Y clears"},
      {"abcd", 20, K({kLeft, kLeft, kDel}), "abd", "Del deletes under the cursor"},
      {"abcd", 20, K({kDel}), "abcd", "Del after the end beeps"},
      {"abcd", 20, K({kHomeEnd, kLeft, kBack}), "abcd", "Backspace at the start beeps"},
      {"abcd", 20, K({kBack, kBack}) + "x" + K({kRestore}), "abcd", "Ctrl-R restores"},
      {"abcd", 20, K({kRestore}) + "X", "abcdX", "Ctrl-R puts the cursor after the text"},
      {"abc", 4, K({kRight}) + "xyz", "abcx", "full field beeps"},
      {"abc", 0, "xyz", "", "maximum 0 accepts nothing"},
      {"abcdef", 3, "", "abc", "overlong text is cut"},
      {"", 5, "\x15\x84\xE1", "\x15\x84\xE1", "the CP437 paragraph sign and umlauts"},
      {"\x84\x94 x", 20, K({kHomeEnd, kLeft, kCtrlRight}) + "Y", "\x84\x94 Yx",
       "umlauts belong to words"},
      {"ab", 20, "\x02\x0e\x1f" "c", "abc", "unknown codes are ignored (and end the first key)"},
  };
  for (const Row& r : rows) {
    platform::InitKeyboard();
    platform::SetScriptExhaustedHandler(tktest::FailOnScriptEnd);
    EXPECT_EQ(Edit(r.text, r.max, r.keys), r.expected) << r.what;
    EXPECT_EQ(endKey, 13) << r.what;
  }
}

TEST_F(InputFieldTest, EscStoresTheEditedText) {
  std::string text = "abc";
  platform::GotoXY(1, 1);
  platform::ScriptText(std::string(1, kBack) + "\x1b");
  EXPECT_EQ(EditField(text, 10), 27);
  EXPECT_EQ(text, "ab");
}

TEST_F(InputFieldTest, FieldIsCutAtColumn80) {
  platform::GotoXY(60, 3);
  std::string text;
  platform::ScriptText(std::string(25, 'x') + "\r");
  EditField(text, 29);
  EXPECT_EQ(text, std::string(20, 'x'));
  EXPECT_EQ(Text(60, 3, 20), std::string(20, 'x'));
  EXPECT_EQ(Text(80, 3, 1), " ");
  EXPECT_EQ(platform::Screen().bellsTotal, 5);
}

TEST_F(InputFieldTest, DrawsTextAndUnderscoresAndRedraws) {
  OpenPlainWindow(10, 5, 40, 7);
  platform::GotoXY(3, 1);
  platform::SetTextAttr(0x1E);
  std::string text = "abc";
  platform::ScriptText(std::string(1, kLeft) + std::string(1, kBack) + "\r");
  EditField(text, 6);
  EXPECT_EQ(text, "ac");
  EXPECT_EQ(Text(13, 6, 7), "ac____ ");
  EXPECT_EQ(tktest::Attr(13, 6), 0x1E);
}

TEST_F(InputFieldTest, ProposalShowsWithUnderscoresBeforeTheFirstKey) {
  platform::GotoXY(5, 2);
  std::string text = "WORK";
  struct Probe {
    static void Check() {
      EXPECT_EQ(Text(5, 2, 8), "WORK____");
      int x, y;
      platform::GetHardwareCursor(x, y);
      EXPECT_EQ(x, 9);  // right after the text
      EXPECT_EQ(y, 2);
    }
  };
  tktest::ScriptKeyAfterProbe('\r', 0, Probe::Check);
  EditField(text, 8);
  EXPECT_EQ(text, "WORK");
}

// Characters that came as text are inserted whatever their codes: a pasted left arrow
// (1Bh) does not end the field, a bullet (07h) deletes nothing, a note (0Dh) is no Enter.
TEST_F(InputFieldTest, LiteralCharactersAreInsertedNotRun) {
  platform::GotoXY(1, 1);
  platform::ScriptKeys({{'a', 0, false}, {0x1B, 0, true}, {0x07, 0, true}, {0x0D, 0, true},
                        {0x19, 0, true}, {kLeft, 0, false}, {kBack, 0, false}});
  platform::ScriptText("\r");
  std::string text;
  EditField(text, 20);
  EXPECT_EQ(text, "a\x1B\x07\x19");  // Left, then Backspace took the note
  EXPECT_EQ(platform::ScriptKeysLeft(), 0);
}
