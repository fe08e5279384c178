// DSOAL's dsound.dll as the fix loads it from QuennetFix\sound: DirectSoundCreate8 notes the call
// and the ALSOFT_CONF it was started with in sound_calls.txt of the current folder, then makes a
// device (0xD50A) or, built with DSOAL_FAILS, fails as a system without a sound device does.
#include <windows.h>

HRESULT WINAPI DirectSoundCreate8(const GUID* guid, void** out, void* outer) {
  (void)guid;
  (void)outer;
  char line[MAX_PATH + 16] = "dsoal ";
  GetEnvironmentVariableA("ALSOFT_CONF", line + 6, MAX_PATH);
  HANDLE f = CreateFileA("sound_calls.txt", FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    WriteFile(f, line, lstrlenA(line), &done, NULL);
    WriteFile(f, "\n", 1, &done, NULL);
    CloseHandle(f);
  }
#ifdef DSOAL_FAILS
  return (HRESULT)0x88780078;  // DSERR_NODRIVER
#else
  if (out) *out = (void*)0xD50A;
  return S_OK;
#endif
}
