// The game's real DirectInput keyboard and mouse, hooked in their interface tables: every key
// press counted for the mods and the fix's hotkeys, hotkeys hidden from the game, keys held
// when a movie starts kept from leaking into it, movement keys turned into Enter while a movie
// plays, the logo skipper's Enter, and the keyboard (and, in a window, the mouse) shared with
// Windows. The hooks run on the game's input thread; the press counters are atomic because mods
// and the renderer side take them from other threads.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>

#include <dinput.h>

// From CreateDevice of the game's keyboard or mouse.
void KeysHookDevice(IDirectInputDevice8A* device, bool isKeyboard);

// DirectInput key codes (DIK_*); codes from 256 on are ignored.
void KeysNotePress(unsigned code, bool down);
// The presses since the last call (the counter is taken and cleared).
LONG KeysTakePress(unsigned code);
void KeysSimulatePress(unsigned code);
int KeysIsDown(unsigned code);
// A mod's hotkey: counted, and hidden from the game like the fix's own.
void KeysRegisterHotkey(unsigned code);
// A mod's hotkey or one of the fix's own ([ ] \ F9 Print Screen), hidden from the game.
bool KeysIsHotkey(unsigned code);
// The game has a keyboard device.
int KeysKeyboardSeen();
