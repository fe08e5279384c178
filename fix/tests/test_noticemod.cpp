// A code mod that shows notices: 800 ms after its ModInit, from a thread of its own, it queues nine
// at once through QF_ShowNotificationEx ("Test notice", "Notice 1" ... "Notice 9") and logs that it
// did; its frame hook logs its first run.
#include <windows.h>

#include <cstdio>

namespace {

using LogFn = int(__cdecl*)(const char*, ...);
using RegisterFn = int(__cdecl*)(void*);
using NoticeFn = void(__cdecl*)(const char*, const char*, const char*);

HMODULE g_fix = nullptr;
volatile LONG g_frames = 0;

template <typename Fn>
Fn Export(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_fix, name)));
}

int __cdecl FrameHook() {
  if (InterlockedIncrement(&g_frames) == 1) Export<LogFn>("QF_Log")("notice mod: its frame hook ran");
  return 0;
}

DWORD WINAPI QueueLater(void*) {
  Sleep(800);
  auto notice = Export<NoticeFn>("QF_ShowNotificationEx");
  for (int i = 1; i <= 9; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "Notice %d", i);
    notice("Test notice", line, "queued with eight others");
  }
  Export<LogFn>("QF_Log")("notice mod: nine notices queued");
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void ModInit() {
  g_fix = GetModuleHandleA("QuennetFix.dll");
  auto frame = Export<RegisterFn>("QF_RegisterFrameHook");
  if (!frame || !Export<NoticeFn>("QF_ShowNotificationEx")) return;
  frame(reinterpret_cast<void*>(&FrameHook));
  if (HANDLE thread = CreateThread(nullptr, 0, &QueueLater, nullptr, 0, nullptr)) CloseHandle(thread);
}
