#include "dinput_wrapper.h"

#include "virtual_pad.h"

#include <cstring>

#include "com_wrapper.h"
#include "fix.h"
#include "gamepad.h"
#include "keys.h"
#include "log.h"

namespace {

constexpr int kDirectInputSlots = 11;
volatile LONG g_wraps = 0;

struct CallNames {
  const char* name[64];
  int count;
};
CallNames g_calls;

IDirectInput8A* Inner(ComWrapper* self) { return reinterpret_cast<IDirectInput8A*>(self->inner); }

HRESULT WINAPI WrapperCreateDevice(ComWrapper* self, REFGUID guid, IDirectInputDevice8A** out, IUnknown* outer) {
  int player = VirtualPadPlayerOf(guid);
  if (player >= 0) {
    if (!out) return E_INVALIDARG;
    HRESULT hr = VirtualPadCreate(player, out);
    if (FAILED(hr)) return hr;
    if (player == 0) GamepadNoteVirtualPadOpened();
    if (InputLogsCalls()) LogPrint("gamepad: game opened %s", kVirtualPadName[player]);
    return hr;
  }
  HRESULT hr = Inner(self)->CreateDevice(guid, out, outer);
  if (SUCCEEDED(hr) && out && *out) {
    if (IsEqualGUID(guid, GUID_SysKeyboard))
      KeysHookDevice(*out, true);
    else if (IsEqualGUID(guid, GUID_SysMouse))
      KeysHookDevice(*out, false);
  }
  return hr;
}

// The real scan, through a filter that hides real controllers while SDL3 reads them.
struct Scan {
  LPDIENUMDEVICESCALLBACKA callback;
  void* ref;
  bool hide;
};

BOOL CALLBACK FilterDevice(const DIDEVICEINSTANCEA* device, void* context) {
  auto* scan = static_cast<Scan*>(context);
  BYTE type = device ? static_cast<BYTE>(device->dwDevType & 0xFF) : 0;
  if (scan->hide && type >= DI8DEVTYPE_JOYSTICK && type <= DI8DEVTYPE_1STPERSON) {
    static volatile LONG lines = 0;
    if (g_settings.logInput && InterlockedIncrement(&lines) <= 8)
      LogPrint("gamepad: hiding real controller \"%s\" from the game", device->tszInstanceName);
    return DIENUM_CONTINUE;
  }
  return scan->callback(device, scan->ref);
}

HRESULT WINAPI WrapperEnumDevices(ComWrapper* self, DWORD type, LPDIENUMDEVICESCALLBACKA callback, void* ref,
                                  DWORD flags) {
  if (!callback) return E_INVALIDARG;
  if (InputLogsCalls()) LogPrint("gamepad: game enumerating devices (type=%lu flags=%lu)", type, flags);
  if ((type == DI8DEVCLASS_ALL || type == DI8DEVCLASS_GAMECTRL || type == DI8DEVTYPE_GAMEPAD) &&
      !(flags & DIEDFL_FORCEFEEDBACK)) {
    for (int player = 0; player < (g_settings.secondController ? 2 : 1); ++player) {
      DIDEVICEINSTANCEA identity;
      identity.dwSize = sizeof identity;
      VirtualPadIdentity(player, &identity);
      if (callback(&identity, ref) == DIENUM_STOP) return DI_OK;
    }
  }
  bool controllers = type == DI8DEVCLASS_GAMECTRL || (type >= DI8DEVTYPE_JOYSTICK && type <= DI8DEVTYPE_1STPERSON);
  bool hide = g_settings.hideRealControllers && GamepadLoadSdl();
  if (hide && controllers) return DI_OK;
  Scan scan{callback, ref, hide};
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceCounter(&start);
  HRESULT hr = Inner(self)->EnumDevices(type, &FilterDevice, &scan, flags);
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  if (g_settings.logInput)
    LogPrint("gamepad: real device scan took %.1f ms", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
  return hr;
}

HRESULT WINAPI WrapperGetDeviceStatus(ComWrapper* self, REFGUID guid) {
  if (VirtualPadPlayerOf(guid) >= 0) return DI_OK;
  return Inner(self)->GetDeviceStatus(guid);
}

// The wrapper's table: its own three slots, the others forwarded.
struct Table {
  const void* slots[kDirectInputSlots];
  Table() {
    ComTableInit<&IID_IDirectInput8A>(slots, kDirectInputSlots);
    slots[3] = reinterpret_cast<const void*>(&WrapperCreateDevice);
    slots[4] = reinterpret_cast<const void*>(&WrapperEnumDevices);
    slots[5] = reinterpret_cast<const void*>(&WrapperGetDeviceStatus);
  }
};

const void* const* TableSlots() {
  static const Table table;
  return table.slots;
}

}  // namespace

HRESULT InputWrapDirectInput(HRESULT result, DWORD version, REFIID iid, void** out) {
  if (FAILED(result) || !out || !*out || FixIsOff()) return result;
  if (!g_settings.gamepadEnabled) {
    LogPrint("gamepad: disabled in QuennetFix.ini, passing DirectInput through");
    return result;
  }
  if (!IsEqualIID(iid, IID_IDirectInput8A)) {
    LogPrint("gamepad: game asked for a non-ANSI DirectInput interface; passing through unchanged");
    return result;
  }
  ComWrapper* wrapper = ComWrapperNew(TableSlots(), static_cast<IUnknown*>(*out));
  if (!wrapper) return result;
  *out = wrapper;
  LONG wraps = InterlockedIncrement(&g_wraps);
  if (wraps == 1) {
    LogPrint("gamepad: DirectInput wrapped (version %#lx); Quennet Fix Gamepad available", version);
    GamepadLogGameLayout();
  } else if (wraps == 3) {
    LogPrint("gamepad: the game rebuilds its input on screen changes; further details not logged");
  }
  return result;
}

bool InputLogsCalls() { return g_settings.logInput && g_wraps <= 3; }

void InputNoteCall(const char* name) {
  if (!InputLogsCalls()) return;
  for (int i = 0; i < g_calls.count; ++i)
    if (g_calls.name[i] == name || std::strcmp(g_calls.name[i], name) == 0) return;
  if (g_calls.count >= 64) return;
  g_calls.name[g_calls.count++] = name;
  LogPrint("gamepad: game called %s", name);
}
