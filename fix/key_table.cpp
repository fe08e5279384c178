/*
 * Counts key presses from reported up and down states and hands them to whoever asks.
 * KeysNotePress finds the change from up to down and adds one press; KeysTakePress returns the
 * count and clears it in one atomic step, so two takers cannot get the same press.
 */
#include "key_table.h"

#include "fix.h"
#include "log.h"

namespace {

struct KeyTable {
  volatile LONG presses[kKeyCodes];
  volatile LONG down[kKeyCodes];
  volatile LONG modHotkey[kKeyCodes];
};
KeyTable g_keys;
volatile LONG g_keyLines = 0;
constexpr LONG kKeyLines = 20;

// [ ] \ F9 Print Screen: the fix's own hotkeys.
bool BuiltInHotkey(unsigned code) {
  return code == 0x1A || code == 0x1B || code == 0x2B || code == 0x43 || code == 0xB7;
}

}  // namespace

void KeysNotePress(unsigned code, bool down) {
  if (code >= kKeyCodes) return;
  // The exchange returns the old state, so a key reported down three times in a row counts one
  // press, until a release sets it back to 0.
  LONG was = InterlockedExchange(&g_keys.down[code], down ? 1 : 0);
  if (!down || was) return;
  if (KeysIsHotkey(code))
    LogPrint("keyboard: hotkey (code %#lx) pressed", static_cast<unsigned long>(code));
  else if (g_settings.logDetailed && g_keyLines < kKeyLines && InterlockedIncrement(&g_keyLines) <= kKeyLines)
    LogPrint("keyboard: key %#lx pressed", static_cast<unsigned long>(code));
  InterlockedIncrement(&g_keys.presses[code]);
}

LONG KeysTakePress(unsigned code) { return code < kKeyCodes ? InterlockedExchange(&g_keys.presses[code], 0) : 0; }

void KeysSimulatePress(unsigned code) {
  if (code < kKeyCodes) InterlockedIncrement(&g_keys.presses[code]);
}

bool KeysIsDown(unsigned code) { return code < kKeyCodes && g_keys.down[code] != 0; }

void KeysRegisterHotkey(unsigned code) {
  if (code >= kKeyCodes) return;
  InterlockedExchange(&g_keys.modHotkey[code], 1);
  LogPrint("input: registered dynamic mod hotkey (DIK %#x)", code);
}

bool KeysIsHotkey(unsigned code) { return code < kKeyCodes && (g_keys.modHotkey[code] || BuiltInHotkey(code)); }
