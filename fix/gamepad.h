// The virtual pads' controllers: SDL3 loaded at run time from the game folder, two player slots
// filled and emptied as controllers come and go, each poll's sticks, triggers and buttons with
// the player's layout, and rumble for the game's vibration calls.
#pragma once

#include <windows.h>

#include "pad_logic.h"

// Loads SDL3.dll once (on demand); true while it works.
bool GamepadLoadSdl();
// Reads player `player`'s controller (0 or 1): everything released when there is none.
void GamepadPoll(int player, PadInput* out);
// The game's saved pad layout, from its own settings file, into the log.
void GamepadLogGameLayout();

// The game opened player 1's virtual pad.
void GamepadNoteVirtualPadOpened();
bool GamepadVirtualPadOpened();
// A controller is in the slot (0 or 1).
bool GamepadHasController(int slot);
// A controller is in player 1's slot and the game opened the virtual pad.
bool GamepadVirtualPadInUse();
// The style of the controller in slot 1 (slot 2's when slot 1 is empty; Xbox when none), and
// whether it is a PlayStation 5 controller.
PadStyle GamepadControllerStyle(bool* ps5);
// The last controller activity is later than `tick` (an odd, non-zero tick; 0 = never).
bool GamepadControllerUsedSince(DWORD tick);
// A tick count made odd, so that it is never 0.
inline DWORD GamepadOddTick(DWORD tick) { return tick | 1; }

// The game's vibration entry points, reached by jumps from its empty functions. Player 5 means
// both players.
extern "C" {
void GamepadRumbleHeavy(int player, float seconds);
void GamepadRumbleLight(int player, float seconds, int strength);
void GamepadRumbleStop(int player);
int GamepadVibrationAvailable();
void GamepadSetVibration(int on);
}
