// The one-pass readers of text files against the plain ones they stand for: the scan
// that finds line ends and the text kind together (ScanTextKind) and the line reader
// that gives lines without copying them (TextLineReader) must answer exactly as
// DetectTextKind over SplitTextLines and the split-and-convert of the compiler's lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files/textformat.h"

namespace {

using platform::LineEnd;

// The compiler's lines as they were read before the line reader: split, a final empty
// line after a lone CR dropped, UTF-8 text converted.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  const bool utf8 = platform::IsCp437Utf8Text(bytes);
  std::vector<platform::TextLine> split = platform::SplitTextLines(bytes);
  if (split.size() >= 2 && split.back().bytes.empty() && split[split.size() - 2].end == LineEnd::kCr)
    split.pop_back();
  std::vector<std::string> lines;
  for (const platform::TextLine& l : split)
    lines.push_back(utf8 ? platform::Utf8TextToCp437(l.bytes) : std::string(l.bytes));
  return lines;
}

std::vector<std::string> ReaderLines(std::string_view bytes) {
  platform::TextLineReader r;
  platform::StartTextLines(r, bytes);
  std::vector<std::string> lines;
  std::string_view line;
  while (platform::NextTextLine(r, line)) lines.emplace_back(line);
  return lines;
}

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

void ExpectSameKind(std::string_view bytes) {
  SCOPED_TRACE(Printable(bytes));
  const platform::TextKind want = platform::DetectTextKind(bytes, platform::SplitTextLines(bytes));
  bool plain = false;
  const platform::TextKind got = platform::ScanTextKind(bytes, &plain);
  EXPECT_EQ(got.lineEnd, want.lineEnd);
  EXPECT_EQ(got.utf8, want.utf8);
  EXPECT_EQ(plain, platform::IsPlainAscii(bytes));
}

// The scan passes over eight printable bytes at a time, so the cases put what matters
// on both sides of such a word's edge: a CR LF split by it, a DEL, a control byte, a
// byte from 80h, a UTF-8 character across it.
TEST(TextScan, AgreesWithTheLineListOnTheCasesThatMatter) {
  const std::string seven = "abcdefg", eight = "abcdefgh";
  const std::vector<std::string> cases = {
      "", "a", "\r", "\n", "\r\n", "\n\r", eight, eight + eight,
      seven + "\r\n" + eight,           // CR the last byte of a word, LF the first of the next
      eight + "\r" + eight + "\nx",     // one lone CR, one LF: a tie goes to LF
      eight + "\r" + eight + "\r\n",    // CR and CR LF: CR LF on a tie
      "a\rb\rc\nd",                     // CR wins
      eight + "\x7F" + eight,           // DEL makes a file bytes
      seven + "\x01\n",                 // a control byte
      seven + "\t" + eight + "\n",      // TAB is plain
      seven + "\xC3\xA4\n" + eight,     // UTF-8 across the edge of a word
      eight + "\xC3\n",                 // a cut UTF-8 character: bytes
      "\xE2\x97\x8B\n",                 // the white circle shares the tab's code: bytes
      eight + "\xE2\x82\xAC\n",         // a character code page 437 lacks: bytes
      "\x84\x94\x81\r\n",               // code page 437 bytes
      eight + eight + "x\n",            // plain ASCII with LF is UTF-8
      eight + eight + "x\r\n",          // and with CR LF code page 437
  };
  for (const std::string& c : cases) ExpectSameKind(c);
}

// Random texts from a small alphabet of the bytes that change the answer.
TEST(TextScan, AgreesWithTheLineListOnRandomTexts) {
  const std::string alphabet[] = {"a", "bcdefgh", "\r", "\n", "\r\n", "\t", "\x7F", "\x01",
                                  "\xC3\xA4", "\xC3", "\xE2\x94\x80", "\x84", " "};
  std::mt19937 rng(26);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int pieces = int(rng() % 24);
    for (int k = 0; k < pieces; ++k) s += alphabet[rng() % std::size(alphabet)];
    ExpectSameKind(s);
    EXPECT_EQ(ReaderLines(s), ReferenceLines(s)) << Printable(s);
  }
}

TEST(TextLineReader, GivesTheCompilersLines) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"no line end", "ab", {"ab"}},
      {"CR LF at the end gives an empty line", "a\r\nb\r\n", {"a", "b", ""}},
      {"LF at the end gives an empty line", "a\n", {"a", ""}},
      {"a lone CR at the end gives none", "a\rb\r", {"a", "b"}},
      {"a lone CR alone", "\r", {""}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"UTF-8 is code page 437", "Gr\xC3\xBC\xC3\x9F\n", {"Gr\x81\xE1", ""}},
      {"a UTF-8 glyph of CR stays inside its line", "a\xE2\x99\xAA" "b\r\n", {"a\x0D" "b", ""}},
      {"code page 437 bytes as they are", "\x84\r\n\x94", {"\x84", "\x94"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReaderLines(c.bytes), c.lines);
    EXPECT_EQ(platform::ReadTextLines(c.bytes), c.lines);
  }
}

TEST(Utf8ToCp437, ConvertsInPlaceAsIntoAFreshString) {
  const std::string texts[] = {"plain", "Gr\xC3\xBC\xC3\x9F \xE2\x94\x8C", "\xC3",
                               "\xE2\x82\xAC x", "\xE2\x80\xA2\t\xE2\x86\x92"};
  for (const std::string& t : texts) {
    std::string buf = t;
    buf.resize(platform::Utf8TextToCp437Into(buf, buf.data()));
    EXPECT_EQ(buf, platform::Utf8TextToCp437(t)) << Printable(t);
  }
}

}  // namespace
