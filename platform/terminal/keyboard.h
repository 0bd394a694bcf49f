// Keyboard in the manner of the PC BIOS: a key-waiting test and a key read that gives one
// whole key as a value: an ordinary key as its code page 437 code, an extended key
// (arrows, function keys ...) as code 0 with the PC scan code beside it.
//
// Keys come, in this order, from: the keyboard ring (keys injected by the program itself,
// e.g. by the mouse adapter), and the key source: the terminal when one runs
// (platform/terminal/terminal.h), otherwise a test script. Reading past the end of a test
// script is reported (see ScriptExhausted below) instead of waiting for ever.
//
// While it waits, the keyboard runs the tick hook about 18.2 times a second, the way the
// PC's timer interrupt ran during a key wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// PC scan codes of the extended keys the programs use.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40,
                  kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
                  kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlPgDn = 0x76,
                  kCtrlHome = 0x77, kCtrlPgUp = 0x84, kCtrlUp = 0x8D, kCtrlDown = 0x91;
constexpr uint8_t kShiftTab = 0x0F;
}  // namespace scan

// One key: character code and scan code, as the BIOS ring holds it and as a key read
// gives it. ch 0 = extended key, told by its scan code; otherwise the key is ch alone (a
// key read gives scan 0 with it).
struct KeyStroke {
  uint8_t ch = 0;
  uint8_t scan = 0;
  // The character came from the terminal as text (UTF-8, or inside a bracketed paste):
  // it is a character to insert, never a command, even where its code is a control code
  // (the bullet is 07h, the left arrow 1Bh).
  bool literal = false;
};

// The keyboard ring: 16 slots, like the BIOS ring. A key pushed into a full ring is
// dropped (PushKey returns false).
constexpr int kKeyRingSlots = 16;

struct KeyboardState;  // defined in keyboard.cpp

// Fresh keyboard: empty ring, no half-read key, no tick hook, empty test script with the
// default exhaustion handling. The key source stays the terminal when one runs.
void InitKeyboard();

// True when a key can be read at once (does not wait; polls the terminal).
bool KeyPressed();
// What a reader takes keys for. Places that take keys as commands only and insert no
// text (menus, the help viewer, the file picker, the hex editor, the byte terminals)
// read kCommands: a literal character with a control code is passed over there, so a
// pasted bullet or left arrow never acts as ^G or Esc.
enum class KeyUse { kAny, kCommands };
// Waits for a key and returns it whole: ch, the scan code when ch is 0 (else 0), and the
// literal mark (never set with ch 0). Presents the screen before waiting.
KeyStroke ReadKey(KeyUse use = KeyUse::kAny);
// True for a literal character whose code is a control code (below 20h, 7Fh): what a
// kCommands read passes over. A printable literal character is no such key.
bool IsLiteralControl(const KeyStroke& key);
// Waits at most timeoutUs (negative = no limit) until a key is ready; true when one is.
// Presents the screen first, runs the tick hook while waiting, and returns early (false
// unless a key is ready) when another thread calls WakeKeyWait.
bool KeyWait(int64_t timeoutUs);
// Ends a running KeyWait/ReadKey wait early; safe from any thread (not from a signal
// handler). A wake with nobody waiting makes the next KeyWait return at once.
void WakeKeyWait();

// Injects a key into the keyboard ring (thread-safe; a waiting KeyWait sees it at once).
// False when the ring is full. literal: a key read earlier and given back keeps its mark.
bool PushKey(uint8_t ch, uint8_t scan, bool literal = false);
int KeyRingCount();
void ClearKeyRing();

// The tick hook runs about 18.2 times a second (every 54925 us) while the program waits
// in the keyboard or in SleepWithTicksUs; nullptr removes it. While the terminal is the
// key source, a key wait sleeps through ticks until input arrives (the mouse reports
// come as input, so a tick could find nothing new before that); the tick then runs at
// once and keeps its pace while input goes on. This keeps an idle program asleep.
void SetTickHook(void (*hook)());
constexpr int64_t kTickUs = 54925;
// Sleeps (never busy-waits) for us microseconds, running the tick hook when due.
void SleepWithTicksUs(int64_t us);

// ---- Test back end (used when no terminal runs) ----
// Appends keys to the script. atUs >= 0: the key becomes ready only when the (virtual)
// clock reaches atUs; a wait for it advances the virtual clock to that time.
void ScriptKey(uint8_t ch, uint8_t scan = 0, int64_t atUs = -1);
void ScriptExtended(uint8_t scan, int64_t atUs = -1);  // ScriptKey(0, scan)
void ScriptText(const std::string& cp437);             // one key per byte
void ScriptKeys(const std::vector<KeyStroke>& keys);
int ScriptKeysLeft();
// What happens when a UI reads past the end of the script: the handler (if set) is
// called; if it returns, the read delivers Esc (27) so the UI can unwind, and the overrun
// is counted. After 1000 overruns the program stops with a message on stderr.
void SetScriptExhaustedHandler(void (*handler)());
int ScriptOverruns();

// ---- Terminal key source ----
// The terminal back end installs these: poll for decoded keys (waitUs: 0 = do not wait,
// <0 = no limit). It returns true with a key, false on timeout or wake.
using KeySourcePoll = bool (*)(int64_t waitUs, KeyStroke& key);
using KeySourceWake = void (*)();
void SetKeySource(KeySourcePoll poll, KeySourceWake wake);
// Called by the key source when input other than keys arrived (mouse reports).
void NoteSourceInput();

}  // namespace platform
