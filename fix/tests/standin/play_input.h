// The stand-in game's input scenes (standin_play.dll): DirectInput through the game's import,
// virtual pads driven by SDL3 virtual joysticks, keyboard and mouse from real input events, the
// game's hint and prompt texts, its vibration calls, and fonts with A4R4G4B4 textures.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "quennet_standin.h"

#include <cstdio>
#include <string>

struct InputPlay {
  const StandInTable* table;
  StandInReport* report;
  const wchar_t* ini;  // play.ini
  HANDLE out;          // played.txt
};

// The [Play] keys of play.ini and the lines of played.txt.
struct PlayOut {
  const InputPlay& p;
  uint32_t At(uint32_t gameAddress) const { return p.table->base + (gameAddress - kReleaseBase); }
  int Int(const wchar_t* key, int fallback) const { return GetPrivateProfileIntW(L"Play", key, fallback, p.ini); }
  std::string Text(const wchar_t* key) const {
    wchar_t value[4096];
    DWORD n = GetPrivateProfileStringW(L"Play", key, L"", value, 4096, p.ini);
    std::string s;
    for (DWORD i = 0; i < n; ++i) s += static_cast<char>(value[i]);
    return s;
  }
  void Put(const std::string& key, const std::string& value) const {
    std::string line = key + "=" + value + "\n";
    DWORD done = 0;
    WriteFile(p.out, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  }
  void Hex(const std::string& key, unsigned long value) const {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", value);
    Put(key, text);
  }
};

// Plays what [Play] asks of input; `device` and `window` may be null (fonts need the device; a
// window is made for the keyboard when there is none).
void PlayInput(const InputPlay& play, IDirect3DDevice8* device, HWND window);
// A font through the game's loader, as Fonts= describes one ("texW texH usedW usedH capital
// reference baseline white"), and its release through the game's; null when none was made.
uint8_t* PlayLoadFont(const InputPlay& play, IDirect3DDevice8* device, const char* description);
void PlayReleaseFont(const InputPlay& play, uint8_t* font);
