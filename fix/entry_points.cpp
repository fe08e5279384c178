// The entry points the proxies d3d8.dll and dinput8.dll forward to.
#include <windows.h>
#include <unknwn.h>

#include "dinput_wrapper.h"
#include "entry_points.h"
#include "fix.h"
#include "graphics.h"
#include "sound.h"
#include "log.h"

namespace {

HMODULE volatile g_systemDInput8 = nullptr;

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// From the system folder, never the proxy in the game folder.
HMODULE LoadSystemDInput8() {
  if (g_systemDInput8) return g_systemDInput8;
  wchar_t path[MAX_PATH];
  HMODULE module = nullptr;
  if (GraphicsSystemPath(path, MAX_PATH, L"dinput8.dll")) module = LoadLibraryW(path);
  if (!module) {
    LogPrint("error: could not load system dinput8.dll (%lu)", GetLastError());
    return nullptr;
  }
  if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_systemDInput8), module, nullptr) != nullptr)
    FreeLibrary(module);
  return g_systemDInput8;
}

extern "C" {

void* WINAPI QF_Direct3DCreate8(UINT sdkVersion) {
  FixTellUserIfOff();
  SoundStart();
  return GraphicsCreate(sdkVersion);
}

HRESULT WINAPI QF_ValidatePixelShader(const DWORD* code, const void* caps, BOOL returnErrors, char** errors) {
  auto fn = Entry<HRESULT(WINAPI*)(const DWORD*, const void*, BOOL, char**)>(GraphicsBackend(), "ValidatePixelShader");
  return fn ? fn(code, caps, returnErrors, errors) : E_FAIL;
}

HRESULT WINAPI QF_ValidateVertexShader(const DWORD* code, const DWORD* declaration, const void* caps,
                                       BOOL returnErrors, char** errors) {
  auto fn = Entry<HRESULT(WINAPI*)(const DWORD*, const DWORD*, const void*, BOOL, char**)>(GraphicsBackend(),
                                                                                           "ValidateVertexShader");
  return fn ? fn(code, declaration, caps, returnErrors, errors) : E_FAIL;
}

void WINAPI QF_DebugSetMute() {
  auto fn = Entry<void(WINAPI*)()>(GraphicsBackend(), "DebugSetMute");
  if (fn) fn();
}

HRESULT WINAPI QF_DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** out, IUnknown* outer) {
  FixTellUserIfOff();
  auto create = Entry<HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, void**, IUnknown*)>(LoadSystemDInput8(),
                                                                                     "DirectInput8Create");
  if (!create) return E_FAIL;
  return InputWrapDirectInput(create(instance, version, iid, out, outer), version, iid, out);
}

HRESULT WINAPI QF_DllCanUnloadNow() {
  auto fn = Entry<HRESULT(WINAPI*)()>(LoadSystemDInput8(), "DllCanUnloadNow");
  return fn ? fn() : S_FALSE;
}

HRESULT WINAPI QF_DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  auto fn = Entry<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(LoadSystemDInput8(), "DllGetClassObject");
  return fn ? fn(clsid, iid, out) : E_FAIL;
}

HRESULT WINAPI QF_DllRegisterServer() { return E_NOTIMPL; }
HRESULT WINAPI QF_DllUnregisterServer() { return E_NOTIMPL; }

}  // extern "C"
