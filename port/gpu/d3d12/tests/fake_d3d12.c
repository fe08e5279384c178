/* A d3d12.dll of the tests' own, put beside a program to see that the renderer does not load it:
   loading it leaves a file "fake_d3d12_loaded" beside it, and it makes no device. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    lstrcpyW(path + n, L"fake_d3d12_loaded");
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  return TRUE;
}

HRESULT WINAPI D3D12CreateDevice(void* adapter, int level, const void* iid, void** device) {
  (void)adapter, (void)level, (void)iid;
  if (device) *device = NULL;
  return E_FAIL;
}

HRESULT WINAPI D3D12SerializeRootSignature(const void* desc, int version, void** blob, void** error) {
  (void)desc, (void)version;
  if (blob) *blob = NULL;
  if (error) *error = NULL;
  return E_FAIL;
}

HRESULT WINAPI D3D12GetDebugInterface(const void* iid, void** out) {
  (void)iid;
  if (out) *out = NULL;
  return E_FAIL;
}
