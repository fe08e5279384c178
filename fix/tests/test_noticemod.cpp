// A code mod that shows notices: on the fifth run of its frame hook it queues nine at once
// through QF_ShowNotificationEx ("Test notice", "Notice 1" ... "Notice 9") and logs that it did.
#include <windows.h>

#include <cstdio>

namespace {

using LogFn = int(__cdecl*)(const char*, ...);
using RegisterFn = int(__cdecl*)(void*);
using NoticeFn = void(__cdecl*)(const char*, const char*, const char*);

HMODULE g_fix = nullptr;
int g_frames = 0;

template <typename Fn>
Fn Export(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_fix, name)));
}

int __cdecl FrameHook() {
  if (++g_frames != 5) return 0;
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
  if (frame) frame(reinterpret_cast<void*>(&FrameHook));
}
