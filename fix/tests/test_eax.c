// The game's eax.dll as the fix meets it: EAXDirectSoundCreate8 begins with the bytes the fix
// checks (mov eax,[esp+12]; push ebp) and makes a device of its own (0xEAEA), noting the call in
// sound_calls.txt of the current folder.
#include <windows.h>

static void Note(const char* line) {
  HANDLE f = CreateFileA("sound_calls.txt", FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(f, line, lstrlenA(line), &done, NULL);
  WriteFile(f, "\n", 1, &done, NULL);
  CloseHandle(f);
}

HRESULT __cdecl EaxCreateBody(void** out) {
  Note("eax");
  if (out) *out = (void*)0xEAEA;
  return S_OK;
}

__asm__(".text\n"
        ".globl _EAXDirectSoundCreate8@12\n"
        "_EAXDirectSoundCreate8@12:\n"
        "  movl 12(%esp), %eax\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl 12(%ebp)\n"
        "  call _EaxCreateBody\n"
        "  addl $4, %esp\n"
        "  popl %ebp\n"
        "  ret $12\n");
