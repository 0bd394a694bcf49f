#include "platform/terminal/keyboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/terminal/screen.h"

namespace platform {

struct ScriptedKey {
  KeyStroke key;
  int64_t atUs = -1;
};

struct KeyboardState {
  std::mutex ringLock;
  std::deque<KeyStroke> ring;    // injected keys (at most kKeyRingSlots)
  std::deque<KeyStroke> typed;   // keys already taken from the key source
  void (*tickHook)() = nullptr;
  int64_t nextTickUs = 0;
  std::deque<ScriptedKey> script;
  void (*exhaustedHandler)() = nullptr;
  int overruns = 0;
  KeySourcePoll sourcePoll = nullptr;
  KeySourceWake sourceWake = nullptr;
  std::condition_variable changed;  // a ring key or a wake, for waits without a terminal
  bool inputSinceTick = false;      // the key source saw input since the last tick
};

namespace {

KeyboardState g_kb;
std::atomic<bool> g_wake{false};
constexpr int kMaxOverruns = 1000;

void RunDueTicks() {
  if (!g_kb.tickHook) return;
  int64_t now = NowUs();
  if (now < g_kb.nextTickUs) return;
  g_kb.nextTickUs += kTickUs;
  if (g_kb.nextTickUs <= now) g_kb.nextTickUs = now + kTickUs;  // far behind: no burst
  g_kb.inputSinceTick = false;
  g_kb.tickHook();
}

// Moves a key that is ready at once from the key source into `typed`.
bool PollSourceNow() {
  if (g_kb.sourcePoll) {
    KeyStroke k;
    if (g_kb.sourcePoll(0, k)) {
      g_kb.typed.push_back(k);
      return true;
    }
    return false;
  }
  if (!g_kb.script.empty()) {
    const ScriptedKey& s = g_kb.script.front();
    if (s.atUs < 0 || s.atUs <= NowUs()) {
      g_kb.typed.push_back(s.key);
      g_kb.script.pop_front();
      return true;
    }
  }
  return false;
}

bool ReadyNoPoll() {
  if (!g_kb.typed.empty()) return true;
  std::lock_guard<std::mutex> lock(g_kb.ringLock);
  return !g_kb.ring.empty();
}

bool ReadyNow() { return ReadyNoPoll() || PollSourceNow(); }

void ScriptOverrun() {
  if (g_kb.exhaustedHandler) g_kb.exhaustedHandler();
  g_kb.overruns++;
  if (g_kb.overruns >= kMaxOverruns) {
    std::fprintf(stderr,
                 "keyboard: the program kept reading keys after the end of the test "
                 "script (%d reads past the end)\n",
                 g_kb.overruns);
    std::abort();
  }
  g_kb.typed.push_back(KeyStroke{27, 0});
}

int64_t NextTickOr(int64_t t) {
  if (g_kb.tickHook && (t < 0 || g_kb.nextTickUs < t)) return g_kb.nextTickUs;
  return t;
}

// The time a key wait must wake for the tick hook: with the terminal as the key source,
// only once input has come since the last tick.
int64_t NextWaitTickOr(int64_t t) {
  if (g_kb.sourcePoll && !g_kb.inputSinceTick) return t;
  return NextTickOr(t);
}

// One wait step of at most until `deadline` (<0: none). Returns when something may have
// changed: a key (then in `typed`), a tick, a wake, or the deadline. One wait costs one
// system call, so an idle program with a tick hook wakes only for the ticks.
void WaitStep(int64_t deadline) {
  int64_t until = NextWaitTickOr(deadline);
  if (g_kb.sourcePoll) {
    int64_t wait = until < 0 ? -1 : until - NowUs();
    if (wait < 0 && until >= 0) wait = 0;
    KeyStroke k;
    if (g_kb.sourcePoll(wait, k)) {
      g_kb.typed.push_back(k);
      g_kb.inputSinceTick = true;
    }
    return;
  }
  // Test script.
  if (PollSourceNow()) return;
  if (!g_kb.script.empty()) {
    int64_t at = g_kb.script.front().atUs;
    if (until < 0 || at < until) until = at;
  }
  if (until < 0) {
    ScriptOverrun();
    return;
  }
  if (ClockIsVirtual()) {
    SleepUntilUs(until);
    return;
  }
  // Real time: sleep, but let PushKey and WakeKeyWait from other threads end the sleep.
  std::unique_lock<std::mutex> lock(g_kb.ringLock);
  if (!g_kb.ring.empty() || g_wake) return;
  int64_t left = until - NowUs();
  if (left > 0) g_kb.changed.wait_for(lock, std::chrono::microseconds(left));
}

}  // namespace

void InitKeyboard() {
  {
    std::lock_guard<std::mutex> lock(g_kb.ringLock);
    g_kb.ring.clear();
  }
  g_kb.typed.clear();
  g_kb.tickHook = nullptr;
  g_kb.script.clear();
  g_kb.exhaustedHandler = nullptr;
  g_kb.overruns = 0;
  g_kb.inputSinceTick = false;
  g_wake = false;
}

bool KeyPressed() {
  PresentScreen();
  RunDueTicks();
  return ReadyNow();
}

bool KeyWait(int64_t timeoutUs) {
  PresentScreen();
  int64_t deadline = timeoutUs < 0 ? -1 : NowUs() + timeoutUs;
  for (;;) {
    RunDueTicks();
    if (ReadyNoPoll()) return true;
    if (g_wake.exchange(false)) return false;
    if (deadline >= 0 && NowUs() >= deadline) return ReadyNow();
    WaitStep(deadline);
  }
}

void WakeKeyWait() {
  {
    std::lock_guard<std::mutex> lock(g_kb.ringLock);
    g_wake = true;
  }
  g_kb.changed.notify_all();
  if (g_kb.sourceWake) g_kb.sourceWake();
}

KeyStroke ReadKey(KeyUse use) {
  for (;;) {
    KeyStroke k;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(g_kb.ringLock);
      if (!g_kb.ring.empty()) {
        k = g_kb.ring.front();
        g_kb.ring.pop_front();
        have = true;
      }
    }
    if (!have && !g_kb.typed.empty()) {
      k = g_kb.typed.front();
      g_kb.typed.pop_front();
      have = true;
    }
    if (have) {
      if (k.ch == 0) return KeyStroke{0, k.scan, false};
      const KeyStroke key{k.ch, 0, k.literal};
      if (use == KeyUse::kCommands && IsLiteralControl(key)) continue;
      return key;
    }
    KeyWait(-1);
  }
}

bool IsLiteralControl(const KeyStroke& key) {
  return key.literal && (key.ch < 0x20 || key.ch == 0x7F) && key.ch != 0;
}

bool PushKey(uint8_t ch, uint8_t scan, bool literal) {
  {
    std::lock_guard<std::mutex> lock(g_kb.ringLock);
    if (int(g_kb.ring.size()) >= kKeyRingSlots) return false;
    g_kb.ring.push_back(KeyStroke{ch, scan, literal && ch != 0});
  }
  g_kb.changed.notify_all();
  return true;
}

int KeyRingCount() {
  std::lock_guard<std::mutex> lock(g_kb.ringLock);
  return int(g_kb.ring.size());
}

void ClearKeyRing() {
  std::lock_guard<std::mutex> lock(g_kb.ringLock);
  g_kb.ring.clear();
}

void SetTickHook(void (*hook)()) {
  g_kb.tickHook = hook;
  g_kb.nextTickUs = NowUs() + kTickUs;
  g_kb.inputSinceTick = false;
}

void SleepWithTicksUs(int64_t us) {
  int64_t deadline = NowUs() + (us > 0 ? us : 0);
  for (;;) {
    RunDueTicks();
    int64_t now = NowUs();
    if (now >= deadline) {
      if (us <= 0) SleepUntilUs(deadline);  // records the (empty) wait in tests
      return;
    }
    SleepUntilUs(NextTickOr(deadline));
  }
}

void ScriptKey(uint8_t ch, uint8_t scan, int64_t atUs) {
  g_kb.script.push_back(ScriptedKey{KeyStroke{ch, scan}, atUs});
}

void ScriptExtended(uint8_t scan, int64_t atUs) { ScriptKey(0, scan, atUs); }

void ScriptText(const std::string& cp437) {
  for (unsigned char c : cp437) ScriptKey(c, 0);
}

void ScriptKeys(const std::vector<KeyStroke>& keys) {
  for (const KeyStroke& k : keys) g_kb.script.push_back(ScriptedKey{k, -1});
}

int ScriptKeysLeft() { return int(g_kb.script.size()); }
void SetScriptExhaustedHandler(void (*handler)()) { g_kb.exhaustedHandler = handler; }
int ScriptOverruns() { return g_kb.overruns; }

void SetKeySource(KeySourcePoll poll, KeySourceWake wake) {
  g_kb.sourcePoll = poll;
  g_kb.sourceWake = wake;
}

void NoteSourceInput() { g_kb.inputSinceTick = true; }

}  // namespace platform
