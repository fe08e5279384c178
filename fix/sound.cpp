#include "sound.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fix.h"
#include "log.h"
#include "patch.h"
#include "x86_code.h"

namespace {

using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using CreateFn = HRESULT(WINAPI*)(const GUID*, void**, void*);

GetProcAddressFn g_realGetProcAddress = nullptr;
CreateFn volatile g_gameCreate = nullptr;  // the game's EAXDirectSoundCreate8 (or its trampoline)
CreateFn g_dsoalCreate = nullptr;
bool g_discVersion = false;
volatile LONG g_discStarted = 0;
INIT_ONCE g_dsoalOnce = INIT_ONCE_STATIC_INIT;
bool g_dsoalLoaded = false;

constexpr uint8_t kEaxExportBytes[5] = {0x8B, 0x44, 0x24, 0x0C, 0x55};  // mov eax,[esp+12]; push ebp

bool Headphones() { return g_settings.soundMode == SoundMode::Headphones; }

bool InModule(const void* address, const char* name) {
  HMODULE module = GetModuleHandleA(name);
  if (!module) return false;
  HMODULE owner = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &owner) &&
         owner == module;
}

bool WriteAlsoftIni(const wchar_t* folder) {
  wchar_t path[MAX_PATH];
  int n = _snwprintf(path, MAX_PATH, L"%ls\\alsoft.ini", folder);
  if (n <= 0 || n >= MAX_PATH) return false;
  FILE* file = _wfopen(path, L"w");
  if (!file) return false;
  std::fputs("# Written by Quennet Fix at every launch from QuennetFix.ini ([Sound] Mode) - edit that instead.\n"
             "[general]\n",
             file);
  if (Headphones())
    std::fputs("channels = stereo\nstereo-mode = headphones\nstereo-encoding = hrtf\n", file);
  else
    std::fputs("stereo-mode = speakers\n", file);
  bool ok = std::fclose(file) == 0;
  return SetEnvironmentVariableW(L"ALSOFT_CONF", path) && ok;
}

BOOL CALLBACK LoadDsoalOnce(PINIT_ONCE, PVOID, PVOID*) {
  wchar_t folder[MAX_PATH], dsound[MAX_PATH], driver[MAX_PATH];
  if (!FixPath(folder, MAX_PATH, L"QuennetFix\\sound") || !FixPath(dsound, MAX_PATH, L"QuennetFix\\sound\\dsound.dll") ||
      !FixPath(driver, MAX_PATH, L"QuennetFix\\sound\\dsoal-aldrv.dll"))
    return TRUE;
  DWORD a = GetFileAttributesW(dsound);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
    LogPrint("sound: QuennetFix\\sound\\dsound.dll not found; using the game's own sound");
    return TRUE;
  }
  if (!WriteAlsoftIni(folder)) LogPrint("sound: could not write QuennetFix\\sound\\alsoft.ini (error %lu)", GetLastError());
  HMODULE aldrv = LoadLibraryExW(driver, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  HMODULE dsoal = aldrv ? LoadLibraryExW(dsound, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
  if (!dsoal) {
    DWORD error = GetLastError();
    LogPrint("sound: could not load DSOAL (error %lu)%s; using the game's own sound", error,
             error == ERROR_MOD_NOT_FOUND ? " - the Microsoft Visual C++ 2015-2022 x86 runtime may be missing" : "");
    return TRUE;
  }
  g_dsoalCreate = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(dsoal, "DirectSoundCreate8")));
  if (!g_dsoalCreate) {
    LogPrint("sound: DSOAL has no DirectSoundCreate8; using the game's own sound");
    return TRUE;
  }
  g_dsoalLoaded = true;
  return TRUE;
}

bool SoundLoadDsoal() {
  InitOnceExecuteOnce(&g_dsoalOnce, &LoadDsoalOnce, nullptr, nullptr);
  return g_dsoalLoaded;
}

HRESULT WINAPI SoundEaxCreate(const GUID* guid, void** out, void* outer) {
  if (SoundLoadDsoal()) {
    HRESULT result = g_dsoalCreate(guid, out, outer);
    if (SUCCEEDED(result)) {
      LogPrint("sound: DirectSound 3D and EAX through DSOAL / OpenAL Soft (%s)",
               Headphones() ? "headphones, HRTF" : "speakers");
      return result;
    }
    LogPrint("sound: DSOAL could not start (%#lx); using the game's own sound", static_cast<unsigned long>(result));
  }
  CreateFn game = g_gameCreate;
  return game ? game(guid, out, outer) : E_FAIL;
}

FARPROC WINAPI SoundGetProcAddressHook(HMODULE module, LPCSTR name) {
  FARPROC found = g_realGetProcAddress(module, name);
  if (found && reinterpret_cast<uintptr_t>(name) >= 0x10000 && PatchIsReadableText(name, 64) &&
      std::strcmp(name, "EAXDirectSoundCreate8") == 0 && g_settings.soundMode != SoundMode::Off) {
    g_gameCreate = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(found));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SoundEaxCreate));
  }
  return found;
}

const char* ModeName() { return Headphones() ? "headphones" : "speakers"; }

}  // namespace

void SoundSetUp() {
  if (g_settings.soundMode == SoundMode::Off) {
    LogPrint("sound: [Sound] Mode=off, the game's own sound");
    return;
  }
  void* current = nullptr;
  if (PatchIsReadable(kGameGetProcAddressSlot, 4))
    std::memcpy(&current, reinterpret_cast<const void*>(kGameGetProcAddressSlot), 4);
  if (current && (current == reinterpret_cast<void*>(&GetProcAddress) || InModule(current, "kernel32.dll") ||
                  InModule(current, "kernelbase.dll"))) {
    void* hook = reinterpret_cast<void*>(&SoundGetProcAddressHook);
    if (PatchWrite(kGameGetProcAddressSlot, &hook, 4)) {
      g_realGetProcAddress = reinterpret_cast<GetProcAddressFn>(current);
      LogPrint("sound: ready to restore 3D sound and EAX (%s)", ModeName());
      return;
    }
  }
  g_discVersion = true;
  LogPrint("sound: disc version - 3D sound attaches when the game starts");
}

void SoundStart() {
  if (!g_discVersion || InterlockedExchange(&g_discStarted, 1)) return;
  wchar_t path[MAX_PATH];
  HMODULE eax = FixPath(path, MAX_PATH, L"eax.dll") ? LoadLibraryW(path) : nullptr;
  auto* entry = eax ? reinterpret_cast<uint8_t*>(reinterpret_cast<void*>(GetProcAddress(eax, "EAXDirectSoundCreate8")))
                    : nullptr;
  uint8_t* trampoline = nullptr;
  if (entry && PatchMatches(reinterpret_cast<uintptr_t>(entry), kEaxExportBytes, sizeof kEaxExportBytes))
    trampoline = static_cast<uint8_t*>(VirtualAlloc(nullptr, 16, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  bool ok = false;
  if (trampoline) {
    X86Writer w(trampoline, 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trampoline)));
    w.Bytes(kEaxExportBytes, sizeof kEaxExportBytes);
    w.Branch(kX86Jump, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry) + 5));
    DWORD old = 0;
    ok = w.ok && VirtualProtect(trampoline, 16, PAGE_EXECUTE_READ, &old);
    if (ok) {
      FlushInstructionCache(GetCurrentProcess(), trampoline, 16);
      g_gameCreate = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(trampoline));
      if (!g_realGetProcAddress) g_realGetProcAddress = &GetProcAddress;
      ok = PatchJump(reinterpret_cast<uintptr_t>(entry), kEaxExportBytes, sizeof kEaxExportBytes,
                     reinterpret_cast<const void*>(&SoundEaxCreate));
      if (!ok) g_gameCreate = nullptr;
    }
    if (!ok) VirtualFree(trampoline, 0, MEM_RELEASE);
  }
  if (ok)
    LogPrint("sound: ready to restore 3D sound and EAX (%s; disc version)", ModeName());
  else
    LogPrint("sound: eax.dll not recognised; using the game's own sound");
}
