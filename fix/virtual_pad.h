// The virtual gamepads the game sees through DirectInput: "Quennet Fix Gamepad" and "Quennet Fix
// Gamepad 2", each its own IDirectInputDevice8A object fed from the SDL3 controller of its
// player. All calls come from the game's input thread; the objects are not locked.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>

#include <dinput.h>

// The fixed identities (the game stores the chosen device's GUID in its own settings).
extern const GUID kVirtualPadInstance[2];
extern const GUID kVirtualPadProduct[2];
extern const char* const kVirtualPadName[2];

// The player (0 or 1) of a virtual pad's instance GUID that is offered now (player 2 only with
// [Gamepad] SecondController); -1 otherwise.
int VirtualPadPlayerOf(REFGUID guid);
// A pad's identity as enumeration and GetDeviceInfo give it (`out->dwSize` bytes, at most
// sizeof(DIDEVICEINSTANCEA), are written).
void VirtualPadIdentity(int player, DIDEVICEINSTANCEA* out);
// A new device with one reference; E_OUTOFMEMORY (and null) when it can't be made.
HRESULT VirtualPadCreate(int player, IDirectInputDevice8A** out);
