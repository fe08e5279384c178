// QuennetPlus.dll: the DLL entry point and the two exports, ModInit (which the fix calls once)
// and QuennetPlusLog (a line into this copy's log, for a second copy that stands aside).
#include <windows.h>

#include "mod_log.h"
#include "plus.h"

extern "C" __declspec(dllexport) __attribute__((force_align_arg_pointer)) void ModInit() { ModInitOnce(); }

extern "C" __declspec(dllexport) __attribute__((force_align_arg_pointer)) void QuennetPlusLog(const char* text) {
  if (g_mod.started && text) ModLog("%s", text);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    ModAttach(instance);
  }
  if (reason == DLL_PROCESS_DETACH) ModDetach(reserved != nullptr);
  return TRUE;
}
