// DSOAL's OpenAL driver as far as the fix is concerned: a library that loads.
#include <windows.h>

__declspec(dllexport) int AldrvPresent(void) { return 1; }
