// DirectInput data formats as games pass them (the keyboard's 256 keys, the mouse's axes and
// four buttons), built here so that no test program links the system's dinput8.dll.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>

#include <dinput.h>

struct KeyboardFormat {
  DIOBJECTDATAFORMAT objects[256];
  DIDATAFORMAT format;
  KeyboardFormat() {
    for (int c = 0; c < 256; ++c)
      objects[c] = {&GUID_Key, static_cast<DWORD>(c), 0x80000000 | DIDFT_BUTTON | DIDFT_MAKEINSTANCE(c), 0};
    format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256, objects};
  }
};

struct MouseFormat {
  DIOBJECTDATAFORMAT objects[7];
  DIDATAFORMAT format;
  MouseFormat() {
    const GUID* axes[3] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis};
    for (int a = 0; a < 3; ++a) objects[a] = {axes[a], static_cast<DWORD>(4 * a), DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
    for (int b = 0; b < 4; ++b)
      objects[3 + b] = {&GUID_Button, static_cast<DWORD>(12 + b), 0x80000000 | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
    format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, sizeof(DIMOUSESTATE), 7, objects};
  }
};

// A DIJOYSTATE as games ask for it.
struct JoyFormat {
  DIOBJECTDATAFORMAT objects[44];
  DIDATAFORMAT format;
  JoyFormat() {
    const GUID* axes[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
    int n = 0;
    for (int a = 0; a < 6; ++a)
      objects[n++] = {axes[a], static_cast<DWORD>(4 * a), 0x80000000 | DIDFT_AXIS | DIDFT_ANYINSTANCE, DIDOI_ASPECTPOSITION};
    for (int s = 0; s < 2; ++s)
      objects[n++] = {&GUID_Slider, static_cast<DWORD>(24 + 4 * s), 0x80000000 | DIDFT_AXIS | DIDFT_ANYINSTANCE,
                      DIDOI_ASPECTPOSITION};
    for (int p = 0; p < 4; ++p)
      objects[n++] = {&GUID_POV, static_cast<DWORD>(32 + 4 * p), 0x80000000 | DIDFT_POV | DIDFT_ANYINSTANCE, 0};
    for (int b = 0; b < 32; ++b)
      objects[n++] = {nullptr, static_cast<DWORD>(48 + b), 0x80000000 | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
    format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE),
              static_cast<DWORD>(n), objects};
  }
};
