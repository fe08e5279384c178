/* A d3dcompiler_47.dll of the tests' own, put beside a program to see that the renderer does not
   load it: loading it leaves a file "fake_d3dcompiler_loaded" beside it, and it compiles nothing. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    lstrcpyW(path + n, L"fake_d3dcompiler_loaded");
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}

HRESULT WINAPI D3DCompile(const void* data, SIZE_T size, const char* file, const void* defines, void* include,
                          const char* entry, const char* target, UINT flags1, UINT flags2, void** code, void** errors) {
  (void)data, (void)size, (void)file, (void)defines, (void)include, (void)entry, (void)target, (void)flags1,
      (void)flags2;
  if (code) *code = NULL;
  if (errors) *errors = NULL;
  return E_FAIL;
}

HRESULT WINAPI D3DCreateBlob(SIZE_T size, void** blob) {
  (void)size;
  if (blob) *blob = NULL;
  return E_FAIL;
}
