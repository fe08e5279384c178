// SDL3 virtual joysticks in the SDL3.dll the fix loaded into the process: gamepads with six
// axes and 15 buttons, set by the physical buttons of the fix's settings, and what rumble they
// felt.
#pragma once

#include <windows.h>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>

#include <cstdio>
#include <string>
#include <vector>

// SDL3 virtual joysticks, in the SDL3.dll the fix loaded.
struct Rumble {
  DWORD tick;
  Uint16 low, high;
};
struct Joystick {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  std::vector<Rumble> rumbles;
};

inline bool SDLCALL OnRumble(void* user, Uint16 low, Uint16 high) {
  static_cast<Joystick*>(user)->rumbles.push_back({GetTickCount(), low, high});
  return true;
}

struct VirtualJoysticks {
  HMODULE module = nullptr;
  decltype(&SDL_AttachVirtualJoystick) Attach = nullptr;
  decltype(&SDL_DetachVirtualJoystick) Detach = nullptr;
  decltype(&SDL_OpenJoystick) Open = nullptr;
  decltype(&SDL_CloseJoystick) Close = nullptr;
  decltype(&SDL_SetJoystickVirtualAxis) Axis = nullptr;
  decltype(&SDL_SetJoystickVirtualButton) Button = nullptr;
  decltype(&SDL_OpenGamepad) OpenGamepad = nullptr;
  decltype(&SDL_CloseGamepad) CloseGamepad = nullptr;

  // Once the fix loaded it.
  void Bind() {
    module = GetModuleHandleW(L"SDL3.dll");
    Attach = Get<decltype(Attach)>("SDL_AttachVirtualJoystick");
    Detach = Get<decltype(Detach)>("SDL_DetachVirtualJoystick");
    Open = Get<decltype(Open)>("SDL_OpenJoystick");
    Close = Get<decltype(Close)>("SDL_CloseJoystick");
    Axis = Get<decltype(Axis)>("SDL_SetJoystickVirtualAxis");
    Button = Get<decltype(Button)>("SDL_SetJoystickVirtualButton");
    OpenGamepad = Get<decltype(OpenGamepad)>("SDL_OpenGamepad");
    CloseGamepad = Get<decltype(CloseGamepad)>("SDL_CloseGamepad");
  }
  template <typename Fn>
  Fn Get(const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  }
  bool ok() const { return Attach && Detach && Open && Close && Axis && Button && OpenGamepad && CloseGamepad; }

  // The physical buttons' joystick buttons (a virtual gamepad of 15 buttons in SDL's order).
  static constexpr int kButton[16] = {0, 1, 2, 3, 9, 10, 4, 6, 7, 8, -1, -1, 11, 12, 13, 14};

  bool Plug(Joystick* j, const char* name, const std::string& ids) {
    unsigned vendor = 0x045E, product = 0x028E;
    if (!ids.empty()) std::sscanf(ids.c_str(), "%x:%x", &vendor, &product);
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = static_cast<Uint16>(vendor);
    desc.product_id = static_cast<Uint16>(product);
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.button_mask = 0x7FFF;
    desc.name = name;
    desc.userdata = j;
    desc.Rumble = &OnRumble;
    j->rumbles.clear();
    j->id = Attach(&desc);
    j->joystick = j->id ? Open(j->id) : nullptr;
    if (j->joystick) Set(*j, 0, 0, 0, 0, -32768, -32768, 0);
    return j->joystick != nullptr;
  }
  void Unplug(Joystick* j) {
    if (j->joystick) Close(j->joystick);
    if (j->id) Detach(j->id);
    *j = Joystick();
  }
  void Set(const Joystick& j, int lx, int ly, int rx, int ry, int lt, int rt, unsigned buttons) {
    const int axes[6] = {lx, ly, rx, ry, lt, rt};
    for (int a = 0; a < 6; ++a) Axis(j.joystick, a, static_cast<Sint16>(axes[a]));
    for (int b = 0; b < 16; ++b)
      if (kButton[b] >= 0) Button(j.joystick, kButton[b], (buttons >> b & 1) != 0);
  }
};

