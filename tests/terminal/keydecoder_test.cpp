/*
 * Feeds raw terminal bytes to the key decoder and checks the keys and mouse reports that come out.
 * DecodeBytes adds what it recognises to a DecodedInput and keeps an unfinished sequence in the
 * KeyDecoderState, so a later call can complete it. DecodeTimeout stands for a pause in the input
 * and settles whatever is still held. A state therefore belongs to one stream of bytes, and the
 * tests start a new one for each table row or split.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/terminal/keydecoder.h"

using platform::DecodedInput;
using platform::KeyDecoderState;

namespace {

// Decodes bytes (then a pause) and writes the keys as "c" for ordinary keys (decimal code)
// and "0:XX" for extended ones (hex scan code), separated by blanks.
std::string Decode(const std::string& bytes, bool pauseAfter = true) {
  KeyDecoderState d;
  platform::InitKeyDecoder(d);
  DecodedInput out;
  platform::DecodeBytes(d, bytes.data(), bytes.size(), out);
  // Without the pause a trailing Esc would stay in the decoder and be missing from the result.
  // With it, a lone Esc becomes 27, while an unfinished "\x1b[" is dropped.
  if (pauseAfter) platform::DecodeTimeout(d, out);
  std::string s;
  char buf[16];
  for (const auto& k : out.keys) {
    if (!s.empty()) s += ' ';
    // Code 0 marks an extended key, and only then does the scan code say which one.
    if (k.ch == 0) {
      std::snprintf(buf, sizeof buf, "0:%02X", k.scan);
    } else {
      std::snprintf(buf, sizeof buf, "%d", k.ch);
    }
    s += buf;
  }
  return s;
}

}  // namespace

TEST(KeyDecoder, TerminalSequencesToPcKeys) {
  struct Row {
    const char* bytes;
    const char* expected;
    const char* what;
  };
  // In the xterm forms the number after the semicolon is 1 plus the modifiers, with Shift 1 and
  // Ctrl 4: "\x1b[1;5D" is Ctrl-Left and "\x1b[1;2A" is Shift-Up. The rxvt forms change the final
  // character instead: "\x1b[5~" is PgUp, "\x1b[5^" adds Ctrl and "\x1b[5$" adds Shift. Literals
  // such as "\x1b" "1" are split because a hex escape takes in every hex digit that follows it.
  const Row rows[] = {
      {"\x1b[A", "0:48", "Up"},
      {"\x1b[B", "0:50", "Down"},
      {"\x1b[C", "0:4D", "Right"},
      {"\x1b[D", "0:4B", "Left"},
      {"\x1bOA", "0:48", "Up, application mode"},
      {"\x1bOD", "0:4B", "Left, application mode"},
      {"\x1b[H", "0:47", "Home"},
      {"\x1b[F", "0:4F", "End"},
      {"\x1b[1~", "0:47", "Home (screen)"},
      {"\x1b[4~", "0:4F", "End (screen)"},
      {"\x1b[7~", "0:47", "Home (rxvt)"},
      {"\x1b[8~", "0:4F", "End (rxvt)"},
      {"\x1b[2~", "0:52", "Ins"},
      {"\x1b[3~", "0:53", "Del"},
      {"\x1b[5~", "0:49", "PgUp"},
      {"\x1b[6~", "0:51", "PgDn"},
      {"\x1b[1;5D", "0:73", "Ctrl-Left"},
      {"\x1b[1;5C", "0:74", "Ctrl-Right"},
      {"\x1b[1;5H", "0:77", "Ctrl-Home"},
      {"\x1b[1;5F", "0:75", "Ctrl-End"},
      {"\x1b[5;5~", "0:84", "Ctrl-PgUp"},
      {"\x1b[6;5~", "0:76", "Ctrl-PgDn"},
      {"\x1b[1;5A", "0:8D", "Ctrl-Up"},
      {"\x1b[1;2A", "0:48", "Shift-Up reads as Up"},
      {"\x1bOd", "0:73", "Ctrl-Left (rxvt)"},
      {"\x1bOc", "0:74", "Ctrl-Right (rxvt)"},
      {"\x1bOa", "0:8D", "Ctrl-Up (rxvt)"},
      {"\x1bOb", "0:91", "Ctrl-Down (rxvt)"},
      {"\x1b[7^", "0:77", "Ctrl-Home (rxvt)"},
      {"\x1b[8^", "0:75", "Ctrl-End (rxvt)"},
      {"\x1b[5^", "0:84", "Ctrl-PgUp (rxvt)"},
      {"\x1b[6^", "0:76", "Ctrl-PgDn (rxvt)"},
      {"\x1b[3^", "0:93", "Ctrl-Del (rxvt)"},
      {"\x1b[a", "0:48", "Shift-Up (rxvt) reads as Up"},
      {"\x1b[5$", "0:49", "Shift-PgUp (rxvt) reads as PgUp"},
      {"\x1b[11^", "0:5E", "Ctrl-F1 (rxvt)"},
      {"\x1bOP", "0:3B", "F1"},
      {"\x1bOQ", "0:3C", "F2"},
      {"\x1bOR", "0:3D", "F3"},
      {"\x1bOS", "0:3E", "F4"},
      {"\x1b[11~", "0:3B", "F1 (rxvt)"},
      {"\x1b[[A", "0:3B", "F1 (Linux console)"},
      {"\x1b[[E", "0:3F", "F5 (Linux console)"},
      {"\x1b[15~", "0:3F", "F5"},
      {"\x1b[17~", "0:40", "F6"},
      {"\x1b[18~", "0:41", "F7"},
      {"\x1b[19~", "0:42", "F8"},
      {"\x1b[20~", "0:43", "F9"},
      {"\x1b[21~", "0:44", "F10"},
      {"\x1b[23~", "0:85", "F11"},
      {"\x1b[24~", "0:86", "F12"},
      {"\x1b[1;2P", "0:54", "Shift-F1"},
      {"\x1b[15;5~", "0:62", "Ctrl-F5"},
      {"\x1b[Z", "0:0F", "Shift-Tab"},
      {"\x1bx", "0:2D", "Alt-x"},
      {"\x1b" "1", "0:78", "Alt-1"},
      {"\x1b", "27", "lone Esc after the pause"},
      {"\x1b\x1b", "27 27", "two Esc"},
      {"\x1b[", "", "an unfinished sequence at a pause is dropped"},
      {"\x1b[99~", "", "unknown key dropped"},
      {"\x1b[I\x1b[O", "", "focus reports dropped"},
      {"\x7f", "8", "Backspace key"},
      {"\x08", "8", "Ctrl-H"},
      {"\r", "13", "Enter"},
      {"\t", "9", "Tab"},
      {"\x03\x11\x13\x1a", "3 17 19 26", "Ctrl-C, Ctrl-Q, Ctrl-S, Ctrl-Z are keys"},
      {"\xc3\xa4", "132", "ä"},
      {"\xc3\x9f", "225", "ß"},
      {"\xc2\xa7", "21", "§"},
      {"\xc3\x84\xc3\x96\xc3\x9c", "142 153 154", "Ä Ö Ü"},
      {"\xe2\x82\xac", "", "€ has no CP437 form: dropped"},
      {"\xf0\x9f\x98\x80", "", "emoji dropped"},
      {"\xc3", "", "a broken UTF-8 character is dropped"},
      {"\xff" "a", "97", "an invalid byte is dropped"},
      {"ab\x1b[Ac", "97 98 0:48 99", "keys around a sequence"},
  };
  for (const Row& r : rows) EXPECT_EQ(Decode(r.bytes), r.expected) << r.what;
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
  const std::string seq = "\x1b[1;5Dz\xc3\xa4";
  // Tries the cut after each byte but the last, so both reads get something. The cuts fall inside
  // the escape sequence, between keys and between the two bytes of the umlaut. No pause comes
  // between the reads: after a cut at 1 it would turn the Esc into a key of its own.
  for (size_t cut = 1; cut < seq.size(); ++cut) {
    KeyDecoderState d;
    platform::InitKeyDecoder(d);
    DecodedInput out;
    platform::DecodeBytes(d, seq.data(), cut, out);
    platform::DecodeBytes(d, seq.data() + cut, seq.size() - cut, out);
    EXPECT_FALSE(platform::DecoderPending(d));
    // Stops the test on a wrong count, since the lines below index the keys.
    ASSERT_EQ(out.keys.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(out.keys[0].scan, 0x73);
    EXPECT_EQ(out.keys[1].ch, 'z');
    EXPECT_EQ(out.keys[2].ch, 0x84);
  }
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
  KeyDecoderState d;
  platform::InitKeyDecoder(d);
  DecodedInput out;
  platform::DecodeBytes(d, "\x1b", 1, out);
  // An Esc may be the start of a longer sequence, so nothing is reported until the pause rules
  // that out.
  EXPECT_TRUE(out.keys.empty());
  EXPECT_TRUE(platform::DecoderPending(d));
  platform::DecodeTimeout(d, out);
  ASSERT_EQ(out.keys.size(), 1u);
  EXPECT_EQ(out.keys[0].ch, 27);
  EXPECT_FALSE(platform::DecoderPending(d));
}

TEST(KeyDecoder, MouseReports) {
  struct Row {
    std::string bytes;
    int x, y, button;
    bool pressed, motion;
  };
  // The X10 form sends button, column and row as single bytes, each raised by 32: in "\"+%" they
  // are 34, 43 and 37, so button code 2, column 11, row 5. Code 2 is the right button, reported
  // here as 1. Code 3 means no button, which is why an X10 release gives -1, and 32 more marks
  // motion: 'C' is 67, or 32+32+3. The SGR form writes decimal numbers and ends in M for a press
  // or m for a release, so its release still names the button.
  const Row rows[] = {
      {"\x1b[M !!", 1, 1, 0, true, false},        // X10: left press at 1,1
      {"\x1b[M\"+%", 11, 5, 1, true, false},      // right press
      {"\x1b[M#+%", 11, 5, -1, false, false},     // release
      {"\x1b[MC0*", 16, 10, -1, false, true},     // motion, no button
      {"\x1b[<0;30;12M", 30, 12, 0, true, false},  // SGR press
      {"\x1b[<2;30;12m", 30, 12, 1, false, false}, // SGR release of the right button
      {"\x1b[<35;7;8M", 7, 8, -1, false, true},    // SGR motion
  };
  for (const Row& r : rows) {
    KeyDecoderState d;
    platform::InitKeyDecoder(d);
    DecodedInput out;
    platform::DecodeBytes(d, r.bytes.data(), r.bytes.size(), out);
    EXPECT_TRUE(out.keys.empty());
    // The message leaves out the first byte, the Esc, so that a failure does not send a live mouse
    // sequence to the terminal.
    ASSERT_EQ(out.mouse.size(), 1u) << r.bytes.substr(1);
    EXPECT_EQ(out.mouse[0].x, r.x) << r.bytes.substr(1);
    EXPECT_EQ(out.mouse[0].y, r.y) << r.bytes.substr(1);
    EXPECT_EQ(out.mouse[0].button, r.button) << r.bytes.substr(1);
    EXPECT_EQ(out.mouse[0].pressed, r.pressed) << r.bytes.substr(1);
    EXPECT_EQ(out.mouse[0].motion, r.motion) << r.bytes.substr(1);
  }
  // Decode writes out keys, so the empty string says that the wheel types nothing.
  EXPECT_EQ(Decode("\x1b[<64;3;3M"), "");  // wheel: ignored
}

// A character that comes as UTF-8 is a literal character, whatever its code page 437
// code: the editor and the input fields insert it instead of running the command its
// control code stands for. Bytes typed as such keep their meaning.
TEST(KeyDecoder, PastedSymbolsAreLiteralCharacters) {
  struct Row {
    const char* bytes;
    const char* expected;  // code, "L" behind a literal one
  };
  const Row rows[] = {
      {"\xE2\x80\xA2", "7L"},     // bullet, ^G (delete a character)
      {"\xC2\xB6", "20L"},        // pilcrow, ^T (delete a word)
      {"\xE2\x86\x90", "27L"},    // left arrow, Esc
      {"\xE2\x99\xA5", "3L"},     // heart, ^C (page down)
      {"\xE2\x86\x92", "26L"},    // right arrow, ^Z
      {"\xE2\x99\xAA", "13L"},    // note, Enter
      {"\xE2\x8C\x82", "127L"},   // house, DEL
      {"\xC3\xA4", "132L"},       // an umlaut
      {"\xE2\x80\xA2 x", "7L 32 120"},
      {"\x07\x14\x1B", "7 20 27"},  // the control keys themselves
      {"\x7F", "8"},                // Backspace
      {"\x1B[D", "0:4B"},           // the Left key
      {"\xE2\x82\xAC", ""},         // no code page 437 form: dropped
  };
  for (const Row& r : rows) {
    KeyDecoderState d;
    platform::InitKeyDecoder(d);
    DecodedInput out;
    platform::DecodeBytes(d, r.bytes, std::strlen(r.bytes), out);
    // Needed for the row that ends in 0x1B: that Esc is held back as a possible start of a
    // sequence until the pause.
    platform::DecodeTimeout(d, out);
    std::string s;
    for (const auto& k : out.keys) {
      if (!s.empty()) s += ' ';
      s += k.ch == 0 ? "0:" + std::string(k.scan == 0x4B ? "4B" : "??") : std::to_string(k.ch);
      if (k.literal) s += 'L';
    }
    EXPECT_EQ(s, r.expected) << r.bytes;
  }
}
