// The button family of a host gamepad, from SDL's type of it: the launcher's hints, the ports'
// button prompts and the fix's pad pictures name the buttons after it.
// Header-only: each program builds it into its own code.
#pragma once

#include <SDL3/SDL_gamepad.h>

// 0: Xbox names (A, B, LT, RT), also for pads SDL can't tell; 1: PlayStation; 2: Nintendo.
inline constexpr int kPadFamilyXbox = 0;
inline constexpr int kPadFamilyPlayStation = 1;
inline constexpr int kPadFamilyNintendo = 2;

inline int PadFamily(SDL_GamepadType type) {
  switch (type) {
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
    case SDL_GAMEPAD_TYPE_PS5:
      return kPadFamilyPlayStation;
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
      return kPadFamilyNintendo;
    default:
      return kPadFamilyXbox;
  }
}
