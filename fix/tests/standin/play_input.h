// The stand-in game's input scenes (standin_play.dll): DirectInput through the game's import,
// virtual pads driven by SDL3 virtual joysticks, keyboard and mouse from real input events, the
// game's hint and prompt texts, its vibration calls, and fonts with A4R4G4B4 textures.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "quennet_standin.h"

struct InputPlay {
  const StandInTable* table;
  StandInReport* report;
  const wchar_t* ini;  // play.ini
  HANDLE out;          // played.txt
};

// Plays what [Play] asks of input; `device` and `window` may be null (fonts need the device; a
// window is made for the keyboard when there is none).
void PlayInput(const InputPlay& play, IDirect3DDevice8* device, HWND window);
