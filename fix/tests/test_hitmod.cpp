// A code mod with one hit filter: a hit of 13 is cancelled, any other goes on unchanged.
#include <windows.h>

namespace {

int __cdecl CancelThirteen(void*, int* damage, void*) { return *damage == 13 ? 0 : 1; }

}  // namespace

extern "C" __declspec(dllexport) void ModInit() {
  HMODULE fix = GetModuleHandleA("QuennetFix.dll");
  using RegisterFn = int(__cdecl*)(void*);
  auto hit = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(fix, "QF_RegisterHitFilter")));
  if (hit) hit(reinterpret_cast<void*>(&CancelThirteen));
}
