// A code mod for the loader's tests. Its ModInit says that it started through QF_Log, and
// whether its own file can be written while it starts, and, as
// its own <name>.ini [Test] asks, works the QF_ interface: from Threads threads at once it
// registers Hooks callbacks into each list, logs Lines lines each and simulates Presses key
// presses each, then runs the frame hooks and reports what it got.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using LogFn = int(__cdecl*)(const char*, ...);
using RegisterFn = int(__cdecl*)(void*);
using RunFn = int(__cdecl*)();
using KeyFn = int(__cdecl*)(unsigned);
using KeyVoidFn = void(__cdecl*)(unsigned);
using PlayerFn = int(__cdecl*)(void*);
using HitFn = int(__cdecl*)(void*, int, void*);
using NoticeFn = void(__cdecl*)(const char*, const char*);

HMODULE g_self = nullptr;
HMODULE g_fix = nullptr;
volatile LONG g_frameCalls = 0;

template <typename Fn>
Fn Export(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_fix, name)));
}

int __cdecl CountingFrameHook() { return InterlockedIncrement(&g_frameCalls); }
int __cdecl DeviceHook(void*) { return 1; }
int __cdecl Filter(void*, int*, void*) { return 1; }

struct Work {
  int thread;
  int hooks, lines, presses;
};

DWORD WINAPI Hammer(void* data) {
  auto* w = static_cast<Work*>(data);
  auto log = Export<LogFn>("QF_Log");
  auto frame = Export<RegisterFn>("QF_RegisterFrameHook");
  auto render = Export<RegisterFn>("QF_RegisterRenderHook");
  auto reset = Export<RegisterFn>("QF_RegisterResetHook");
  auto hit = Export<RegisterFn>("QF_RegisterHitFilter");
  auto press = Export<KeyVoidFn>("QF_SimulateKeyPress");
  for (int i = 0; i < w->hooks; ++i) {
    frame(reinterpret_cast<void*>(&CountingFrameHook));
    render(reinterpret_cast<void*>(&DeviceHook));
    reset(reinterpret_cast<void*>(&DeviceHook));
    hit(reinterpret_cast<void*>(&Filter));
    if (i < w->lines) log("test mod: thread %d line %d", w->thread, i);
    if (i < w->presses) press(0x30);
  }
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void ModInit() {
  g_fix = GetModuleHandleA("QuennetFix.dll");
  auto log = Export<LogFn>("QF_Log");
  if (!log) return;
  char path[MAX_PATH];
  GetModuleFileNameA(g_self, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
  log("test mod: %s started", name);
  // While it starts, the file that was checked can't be changed.
  HANDLE own = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  log("test mod: its file %s", own == INVALID_HANDLE_VALUE ? "is not writable" : "is writable");
  if (own != INVALID_HANDLE_VALUE) CloseHandle(own);

  std::string ini(path);
  ini = ini.substr(0, ini.size() - 4) + ".ini";
  int threads = static_cast<int>(GetPrivateProfileIntA("Test", "Threads", 0, ini.c_str()));
  if (threads <= 0) return;
  int hooks = static_cast<int>(GetPrivateProfileIntA("Test", "Hooks", 0, ini.c_str()));
  std::vector<Work> work(threads);
  std::vector<HANDLE> running;
  for (int t = 0; t < threads; ++t) {
    work[t] = {t, hooks / threads, static_cast<int>(GetPrivateProfileIntA("Test", "Lines", 0, ini.c_str())),
               static_cast<int>(GetPrivateProfileIntA("Test", "Presses", 0, ini.c_str()))};
    running.push_back(CreateThread(nullptr, 0, &Hammer, &work[t], 0, nullptr));
  }
  WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, 60000);
  for (HANDLE h : running) CloseHandle(h);

  int result = Export<RunFn>("QF_RunFrameHooks")();
  log("test mod: frame hooks ran %ld times, result %d", g_frameCalls, result);
  auto take = Export<KeyFn>("QF_TakeKeyPress");
  int first = take(0x30);
  log("test mod: key 0x30 pressed %d times, then %d", first, take(0x30));
  Export<KeyVoidFn>("QF_RegisterHotkey")(0x3B);
  auto isPlayer = Export<PlayerFn>("QF_IsPlayer");
  uint8_t character[0x100] = {};
  character[0x7A] = 99;
  log("test mod: players %d %d", isPlayer(nullptr), isPlayer(character));
  log("test mod: hit %d", Export<HitFn>("QF_DealHit")(character, 10, nullptr));
  Export<NoticeFn>("QF_ShowNotification")("test mod", "a notice");
  log("test mod: null hook %d", Export<RegisterFn>("QF_RegisterFrameHook")(nullptr));
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
