// The probe's debug aids: keyboard-simulated pads and F9 with real key events that xdotool sends
// to a window of the stand-in's process, read back from the game's pad records.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "coop.h"
#include "audio.h"
#include "debug_aids.h"
#include "game_memory.h"
#include "stats_hooks.h"
#include "mod_log.h"

namespace {

constexpr uintptr_t kPadRecords = 0x99CBA0, kPadRecordSize = 88, kMode = 0x562AC0, kLevelEnds = 0x5B2180;

void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (static_cast<int32_t>(GetTickCount() - end) < 0);
}

void Xdotool(const std::string& arguments) {
  std::string command = "/usr/bin/xdotool " + arguments;
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA("Z:\\usr\\bin\\xdotool", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ModLog("probe: sim: xdotool not started (%lu)", GetLastError());
    return;
  }
  // The window's messages go on while xdotool waits for its focus.
  while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump(0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  Pump(150);
}

// Holds `keys` (xdotool names) down, or lets them go.
void Keys(const char* verb, const char* keys) { Xdotool(std::string(verb) + " " + keys); }

// A simulated player's record: the left stick and the buttons word.
std::string Record(int slot) {
  uint8_t* r = reinterpret_cast<uint8_t*>(kPadRecords + slot * kPadRecordSize);
  float lx, ly;
  uint32_t word;
  std::memcpy(&lx, r + 0x10, 4);
  std::memcpy(&ly, r + 0x14, 4);
  std::memcpy(&word, r + 0x40, 4);
  char text[64];
  wsprintfA(text, "x %d y %d buttons %04X", static_cast<int>(lx), static_cast<int>(ly),
            static_cast<unsigned>(word & 0xFFFF));
  return text;
}

void Mark(int slot) {
  uint8_t* r = reinterpret_cast<uint8_t*>(kPadRecords + slot * kPadRecordSize);
  uint32_t word = 0xBEEF;
  std::memcpy(r + 0x40, &word, 4);
}

bool PlayerThreeHasPad(int index) { return index == 2; }

LRESULT CALLBACK WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

}  // namespace

void ProbeSimPads() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuennetProbeKeys";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"QuennetProbeKeys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                150, nullptr, nullptr, wc.hInstance, nullptr);
  Pump(300);
  Xdotool("search --sync --onlyvisible --name ^QuennetProbeKeys$ windowfocus --sync");
  ModLog("probe: sim: window in front %d", GetForegroundWindow() == window ? 1 : 0);
  // Player four's keys are the number pad's digits.
  if (!(GetKeyState(VK_NUMLOCK) & 1)) Xdotool("key Num_Lock");
  SimPadsInstall(true);
  HeroChoiceInstall(true);
  Game<int32_t>(kMode) = 0;

  // Player three's own pad: players two and four are simulated (four only with four players).
  for (int players : {3, 4}) {
    MenuSetPlayers(players);
    for (int slot = 1; slot < 4; ++slot) Mark(slot);
    Keys("keydown", "Up KP_8");
    SimPadsPoll(&PlayerThreeHasPad);
    ModLog("probe: sim: %d players, player 3's pad: 2 [%s] 3 [%s] 4 [%s]", players, Record(1).c_str(),
           Record(2).c_str(), Record(3).c_str());
    Keys("keyup", "Up KP_8");
  }
  // Up and Down together for player three.
  MenuSetPlayers(3);
  Keys("keydown", "i k");
  SimPadsPoll(nullptr);
  ModLog("probe: sim: up and down: 3 [%s]", Record(2).c_str());
  // F9 held ends the level once; pressed again, once more.
  Game<uint32_t>(kLevelEnds) = 0;
  Keys("keydown", "F9");
  for (int i = 0; i < 3; ++i) DebugFrame();
  ModLog("probe: sim: F9 held: %u level ends", Game<uint32_t>(kLevelEnds));
  Keys("keyup", "F9");
  DebugFrame();
  Keys("keydown", "F9");
  DebugFrame();
  DebugFrame();
  Keys("keyup", "F9");
  DebugFrame();
  ModLog("probe: sim: F9 pressed again: %u level ends", Game<uint32_t>(kLevelEnds));
  // The window gone from the front while the keys are still held: every record is cleared.
  MenuSetPlayers(4);
  Keys("keydown", "Up KP_8");
  SimPadsPoll(nullptr);
  ModLog("probe: sim: in front: 2 [%s] 3 [%s] 4 [%s]", Record(1).c_str(), Record(2).c_str(), Record(3).c_str());
  DestroyWindow(window);
  Pump(300);
  HWND front = GetForegroundWindow();
  DWORD process = 0;
  if (front) GetWindowThreadProcessId(front, &process);
  SimPadsPoll(nullptr);
  ModLog("probe: sim: in the background (ours %d): 2 [%s] 3 [%s] 4 [%s]", process == GetCurrentProcessId() ? 1 : 0,
         Record(1).c_str(), Record(2).c_str(), Record(3).c_str());
  Keys("keyup", "Up KP_8 i k");
}

// The audio diagnostics on DirectSound buffers of Wine's dsound.dll and on input they must
// survive: a stream list that loops, one that points at freed memory, a buffer whose calls all
// fail, a buffer pointer into nothing, and the level script's commands at 100,000 addresses.
namespace {

constexpr uintptr_t kStreams = 0x5A1650, kVoices = 0x5A0950;

// A buffer whose every call fails.
HRESULT __stdcall Fail() { return E_FAIL; }
ULONG __stdcall Count(void*) { return 1; }
struct FailingBuffer {
  void* const* vtable;
};
void* g_failingTable[32];

void SetVoiceBuffer(int voice, uintptr_t buffer) {
  Game<uint32_t>(kVoices + 48 * voice) = 0;
  Game<uint32_t>(kVoices + 48 * voice + 0x24) = static_cast<uint32_t>(buffer);
}

}  // namespace

void ProbeAudioVoices() {
  AudioLogInstall(true);
  for (int v = 0; v < 10; ++v) SetVoiceBuffer(v, 0);
  // A buffer of Wine's DirectSound, played, its cursor held at the start.
  using Create = HRESULT(WINAPI*)(const GUID*, void**, void*);
  HMODULE dsound = LoadLibraryA("dsound.dll");
  Create create = dsound ? reinterpret_cast<Create>(GetProcAddress(dsound, "DirectSoundCreate")) : nullptr;
  void* device = nullptr;
  HRESULT made = create ? create(nullptr, &device, nullptr) : E_FAIL;
  ModLog("probe: audio: DirectSound %s (%08lX)", SUCCEEDED(made) ? "made" : "not made", static_cast<unsigned long>(made));
  IDirectSoundBuffer* buffer = nullptr;
  if (SUCCEEDED(made)) {
    auto* ds = static_cast<IDirectSound8*>(device);
    ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    DSBUFFERDESC desc = {sizeof desc, DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS, 44100 * 4, 0, &format, {}};
    if (SUCCEEDED(ds->CreateSoundBuffer(&desc, &buffer, nullptr))) buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  SetVoiceBuffer(0, reinterpret_cast<uintptr_t>(buffer));
  for (int i = 0; i < 32; ++i) g_failingTable[i] = reinterpret_cast<void*>(&Fail);
  g_failingTable[1] = g_failingTable[2] = reinterpret_cast<void*>(&Count);
  static FailingBuffer failing = {g_failingTable};
  SetVoiceBuffer(1, reinterpret_cast<uintptr_t>(&failing));
  SetVoiceBuffer(2, 0xDEAD0000);
  // A stream that is its own next one.
  static uint32_t loop[64];
  loop[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loop));
  Game<uint32_t>(kStreams) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loop));
  for (int frame = 0; frame < 5; ++frame) {
    if (buffer) buffer->SetCurrentPosition(0);
    AudioFrame();
    Sleep(520);
  }
  // A stream list whose first stream was freed.
  void* freed = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  Game<uint32_t>(kStreams) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(freed));
  VirtualFree(freed, 0, MEM_RELEASE);
  AudioFrame();
  Game<uint32_t>(kStreams) = 0;
  for (int v = 0; v < 3; ++v) SetVoiceBuffer(v, 0);
  if (buffer) buffer->Release();
  if (device) static_cast<IDirectSound8*>(device)->Release();
  ModLog("probe: audio: voices done");
  // The level script's commands at 100,000 addresses.
  for (uint32_t i = 0; i < 100000; ++i) TraceScript(1 + i % 40, 0x45DB30 + i, i);
  ModLog("probe: traces: 100000 script calls done");
}
