// A DLL that is no code mod (no ModInit). Were it ever loaded, its entry point would leave
// notmod_ran.txt beside it.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
    std::string marker(path, n);
    marker = marker.substr(0, marker.find_last_of('\\') + 1) + "notmod_ran.txt";
    HANDLE f = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) int NotModInit() { return 0; }
