// A vulkan-1.dll of the tests, put beside a program in place of the system's: it forwards the
// loader's entry points to Wine's Vulkan. The Vulkan renderer must not take it (it loads the
// system's only); Wine's Direct3D 12, which looks beside the program first, runs on it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
