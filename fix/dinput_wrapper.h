// The game's IDirectInput8A, wrapped: it lists and creates the virtual pads, hides the real
// controllers while SDL3 reads them, and hooks the game's keyboard and mouse.
#pragma once

#include <windows.h>
#include <unknwn.h>

// After the system's DirectInput8Create returned `result` with `*out`: wraps the object when the
// gamepad is on and the game asked for the ANSI interface. Returns the result the game gets.
HRESULT InputWrapDirectInput(HRESULT result, DWORD version, REFIID iid, void** out);

// What the game called (with [Gamepad] LogInput, during the first three wraps; the game
// rebuilds its input on screen changes), once per method name.
bool InputLogsCalls();
void InputNoteCall(const char* name);
