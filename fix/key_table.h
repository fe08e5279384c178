// The fix's table of the game keyboard's 256 DirectInput key codes: presses counted for code
// mods and the fix's own hotkeys, the down state, and the keys that code mods took as hotkeys.
// The keyboard hooks note every press; any thread may take, add or read (all atomic).
#pragma once

#include <windows.h>

constexpr unsigned kKeyCodes = 256;

// A key's state as the game's keyboard reported it: a change to down counts one press (and a
// hotkey press is logged).
void KeysNotePress(unsigned code, bool down);
// The presses since the last take, then 0 (0 for codes of 256 and above).
LONG KeysTakePress(unsigned code);
void KeysSimulatePress(unsigned code);
bool KeysIsDown(unsigned code);
// Marks a key as a code mod's hotkey: the game no longer sees it.
void KeysRegisterHotkey(unsigned code);
// A code mod's hotkey or one of the fix's own ([ ] \ F9 Print Screen), hidden from the game.
bool KeysIsHotkey(unsigned code);
