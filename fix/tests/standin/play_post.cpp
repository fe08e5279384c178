// Keys of [Play] (with Device=1; all optional):
//   Brightness=g,c,b     the game's gamma, contrast and brightness floats (text "nan" gives NaN;
//                        1.0,1.0,0.5 when not given), set before the device is made; the game's
//                        ramp builder works from them:
//                        entry j of each channel = clamp(pow(j/255, 1/g) x c + b - 0.5) x 65535
//   PostFrames=n         n frames
//   Bands=1              frames of four coloured bands (else one colour, Colour=0xAARRGGBB)
//   Phases=hold|run:ms|...   frames the test drives with real keys, one phase after another: the
//                        game signals the event QuennetStandInReady and waits (up to 30 s) for
//                        QuennetStandInGo, both made by the test; then "hold" takes the input that
//                        came in 300 ms in one frame (one keyboard read, one present), "run:ms"
//                        presents frames, each with a keyboard read, for ms milliseconds
//   PostPicture=name     after all, the window's picture as name.png (picture.name=WxH)
// Each frame reads the game's keyboard (buffered, made through the game's DirectInput import) and
// presents. played.txt gets post.frames, post.phases, memory.phase.N.kb (the process's committed
// memory as phase N starts), memory.highest.N.kb (the highest seen after a present in it),
// memory.before.kb (the same before the phases) and
// memory.peak.before.kb / memory.peak.kb (its peak before and after them).
#include "play_post.h"

#include <psapi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "di_formats.h"
#include "play_draw.h"

namespace {

// The game's ramp builder's work (cdecl, one argument: 3 x 256 words).
void __cdecl BuildRamp(uint16_t* ramp) {
  const float* v = reinterpret_cast<const float*>(static_cast<uintptr_t>(kStandInBrightness));
  for (int j = 0; j < 256; ++j) {
    double x = std::pow(j / 255.0, 1.0 / v[0]) * v[1] + v[2] - 0.5;
    if (!(x > 0)) x = 0;  // NaN too
    if (x > 1) x = 1;
    for (int c = 0; c < 3; ++c) ramp[c * 256 + j] = static_cast<uint16_t>(x * 65535.0 + 0.5);
  }
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The process's committed memory, now or at its peak, in KiB.
SIZE_T Committed(bool peak) {
  PROCESS_MEMORY_COUNTERS counters = {sizeof counters};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return (peak ? counters.PeakPagefileUsage : counters.PagefileUsage) / 1024;
}

struct Post {
  const PlayOut& o;
  IDirect3DDevice8* d;
  HWND window;
  IDirectInput8A* di = nullptr;
  IDirectInputDevice8A* keyboard = nullptr;
  KeyboardFormat format;
  int frames = 0;
  SIZE_T highest = 0;  // the committed memory seen after a present, highest in this phase

  void Keyboard() {
    if (!o.p.table->directInput8Create) return;
    auto create = *reinterpret_cast<HRESULT(WINAPI**)(HINSTANCE, DWORD, REFIID, void**, IUnknown*)>(
        static_cast<uintptr_t>(o.p.table->directInput8Create));
    if (FAILED(create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                      reinterpret_cast<void**>(&di), nullptr)) ||
        !di || FAILED(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)))
      return;
    DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 256};
    keyboard->SetDataFormat(&format.format);
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    keyboard->Acquire();
  }

  void ReadKeys() {
    if (!keyboard) return;
    DIDEVICEOBJECTDATA data[256];
    DWORD n = 256;
    if (keyboard->GetDeviceData(sizeof data[0], data, &n, 0) == DIERR_INPUTLOST) keyboard->Acquire();
  }

  void Frame() {
    Pump();
    ReadKeys();
    RECT client;
    GetClientRect(window, &client);
    if (o.Int(L"Bands", 0)) {
      // Four bands across the back buffer: grey, red, green, blue, each at a quarter.
      IDirect3DSurface8* back = nullptr;
      D3DSURFACE_DESC desc = {};
      if (SUCCEEDED(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&desc);
        back->Release();
      }
      const D3DCOLOR colours[4] = {0xFF404040, 0xFFC03020, 0xFF20A040, 0xFF3040C0};
      for (LONG i = 0; i < 4; ++i) {
        D3DRECT band = {static_cast<LONG>(desc.Width) * i / 4, 0, static_cast<LONG>(desc.Width) * (i + 1) / 4,
                        static_cast<LONG>(desc.Height)};
        d->Clear(1, &band, D3DCLEAR_TARGET, colours[i], 1.0f, 0);
      }
    } else {
      d->Clear(0, nullptr, D3DCLEAR_TARGET, static_cast<D3DCOLOR>(std::strtoul(o.Text(L"Colour").c_str(), nullptr, 0)) | 0xFF000000u,
               1.0f, 0);
    }
    d->BeginScene();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    ++frames;
    SIZE_T now = Committed(false);
    if (now > highest) highest = now;
  }

  void Phases() {
    std::string phases = o.Text(L"Phases");
    if (phases.empty()) return;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"QuennetStandInReady");
    HANDLE go = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"QuennetStandInGo");
    int done = 0;
    size_t at = 0;
    while (at <= phases.size()) {
      size_t bar = phases.find('|', at);
      if (bar == std::string::npos) bar = phases.size();
      std::string phase = phases.substr(at, bar - at);
      at = bar + 1;
      o.Put("memory.phase." + std::to_string(done) + ".kb", std::to_string(Committed(false)));
      highest = 0;
      if (ready) SetEvent(ready);
      // Waiting, the window keeps answering; no frame and no keyboard read.
      DWORD start = GetTickCount();
      while (go && GetTickCount() - start < 30000 &&
             MsgWaitForMultipleObjects(1, &go, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0)
        Pump();
      if (phase.rfind("run:", 0) == 0) {
        DWORD ms = std::strtoul(phase.c_str() + 4, nullptr, 10);
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < ms;) Frame();
      } else {
        for (DWORD begin = GetTickCount(); GetTickCount() - begin < 300;) {
          Pump();
          Sleep(10);
        }
        Frame();
      }
      o.Put("memory.highest." + std::to_string(done) + ".kb", std::to_string(highest));
      ++done;
    }
    o.Put("post.phases", std::to_string(done));
    if (ready) CloseHandle(ready);
    if (go) CloseHandle(go);
  }

  ~Post() {
    if (keyboard) keyboard->Unacquire(), keyboard->Release();
    if (di) di->Release();
  }
};

}  // namespace

void PlayPostReady(const InputPlay& play) {
  PlayOut o{play};
  std::string values = o.Text(L"Brightness");
  if (values.empty()) values = "1.0,1.0,0.5";  // the game's defaults: its ramp is the identity
  float* game = reinterpret_cast<float*>(static_cast<uintptr_t>(o.At(kStandInBrightness)));
  const char* at = values.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    game[i] = std::strtof(at, &end);
    at = *end == ',' ? end + 1 : end;
  }
  play.report->rampBuilder = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&BuildRamp));
}

void PlayPost(const InputPlay& play, IDirect3DDevice8* device, HWND window) {
  PlayOut o{play};
  int frames = o.Int(L"PostFrames", 0);
  if (!frames && o.Text(L"Phases").empty()) return;
  Post post{o, device, window};
  SetForegroundWindow(window);
  post.Keyboard();
  for (int i = 0; i < frames; ++i) post.Frame();
  SIZE_T before = Committed(false), peakBefore = Committed(true);
  post.Phases();
  o.Put("memory.before.kb", std::to_string(before));
  o.Put("memory.peak.before.kb", std::to_string(peakBefore));
  o.Put("memory.peak.kb", std::to_string(Committed(true)));
  o.Put("post.frames", std::to_string(post.frames));
  std::string picture = o.Text(L"PostPicture");
  if (!picture.empty()) o.Put("picture." + picture, PlayPicture(window, picture, device));
}
