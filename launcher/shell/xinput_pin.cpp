#include "shell/xinput_pin.h"

#include <windows.h>

#include <initializer_list>

bool PinXInputLibrary() {
  // SDL's order of preference.
  for (const wchar_t* name : {L"XInput1_4.dll", L"XInput1_3.dll", L"XInput9_1_0.dll"}) {
    if (!LoadLibraryW(name)) continue;
    HMODULE pinned = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &pinned) != 0;
  }
  return false;
}
