// standin_play.dll: the rest of the stand-in game, in C++. The generated quennet.exe calls
// StandInPlay once its own start is done; it plays the scene that play.ini beside it describes
// through the game's own import slots and functions, and writes what it saw into played.txt as
// "key=value" lines. Keys of [Play] (all optional):
//   Open=path|path...         files opened and read through the game's CreateFileA and ReadFile
//   Unbuffered=1              ... with FILE_FLAG_NO_BUFFERING
//   Movies=path|path...       movies started through the game's movie start
//   MovieClock=n              n frames of 0.1 s of a movie's clock
//   Device=1                  a device made through Direct3DCreate8 with the game's parameters:
//     GameWindowed, GameWidth, GameHeight, GameFormat, GameSwap, GameBackBuffers, DeviceType
//   Frames=n                  frames: the frame function, then (with a device) Clear and Present
//   StallFrame=k, StallMs=m   frame k spins m ms in game code
//   PresentOnly=n             presents without the frame function
//   Buffers=1                 the 2D vertex-buffer copies
//   RenderTarget=1, Copies=n  a render-target texture, then n screen copies into textures
//   Reset=1                   Reset with the same parameters, then with other ones, then again
//   Cursor=1                  the game's cursor over its window
//   Picture=name              after the frames, the window's picture as the screen shows it:
//                             name.png beside the game, picture.name=WxH
// and the input scenes of play_input.cpp, the draw scenes of play_draw.cpp and the post scenes of
// play_post.cpp.
#include <windows.h>

#include <d3d8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "play_draw.h"
#include "play_input.h"
#include "play_post.h"
#include "quennet_standin.h"

namespace {

// The name comes from the running program, not from this DLL, and is cut before the last
// backslash, so callers add their own: C:\t\quennet.exe gives C:\t.
std::wstring Folder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\'));
}

// What each scene needs, passed by reference. It doesn't own the handle: StandInPlay opens it
// before the first scene and closes it after the last.
struct Player {
  const StandInTable* t;
  StandInReport* report;
  std::wstring ini;
  HANDLE out;  // played.txt, written line by line so that what was seen stays if the game dies

  // Moves an address given relative to kReleaseBase to where the game is loaded now: kReleaseBase
  // + 0x1234 becomes base + 0x1234. The slots in the table are used without this step.
  uint32_t At(uint32_t gameAddress) const { return t->base + (gameAddress - kReleaseBase); }
  template <typename Fn>
  Fn Slot(uint32_t slot) const {
    // The pointer is read from the slot at each use, so a call goes to whatever the slot holds at
    // that moment, replaced imports included.
    return reinterpret_cast<Fn>(*reinterpret_cast<void**>(slot));
  }
  // The ini file is asked anew for each key. A negative fallback such as -1 survives the trip
  // through the API's unsigned result.
  int Int(const wchar_t* key, int fallback) const { return GetPrivateProfileIntW(L"Play", key, fallback, ini.c_str()); }
  // A missing key and an empty one both give an empty string, which callers take as "not asked
  // for". The text comes back in the ANSI code page, as the game's A functions expect.
  std::string Text(const wchar_t* key) const {
    wchar_t value[2048];
    DWORD n = GetPrivateProfileStringW(L"Play", key, L"", value, 2048, ini.c_str());
    char utf8[4096];
    // n doesn't count the terminator, so none is converted and the string must be built from the
    // length m. An empty value makes this call return 0.
    int m = WideCharToMultiByte(CP_ACP, 0, value, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, m > 0 ? m : 0);
  }
  void Put(const std::string& key, const std::string& value) {
    std::string line = key + "=" + value + "\n";
    DWORD done = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  }
  // Also takes the bool results of the scenes, which are written as 1 or 0.
  void Put(const std::string& key, long long value) { Put(key, std::to_string(value)); }
  void PutHex(const std::string& key, unsigned long value) {
    char text[16];
    // The # flag adds 0x to nonzero values only: S_OK is written as 0, E_NOINTERFACE as
    // 0x80004002.
    std::snprintf(text, sizeof text, "%#lx", value);
    Put(key, text);
  }
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  // Empty text gives no parts, but empty parts within text are kept. For "a|" the first pass sets
  // at to 2, equal to the size, so a second pass adds "". "a||b" gives three parts.
  while (!text.empty() && at <= text.size()) {
    size_t bar = text.find('|', at);
    if (bar == std::string::npos) bar = text.size();
    parts.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  return parts;
}

LONGLONG Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

// Multiplying before dividing keeps the fractions of a tick. It also limits the input: at 10 MHz
// the product fits in 64 bits for about ten days of ticks, so pass differences, not raw counter
// values.
LONGLONG Microseconds(LONGLONG ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return ticks * 1000000 / f.QuadPart;
}

// Kernel and user time of the whole process, so work on other threads counts too. FILETIME counts
// units of 100 ns, hence the division by 10.
LONGLONG CpuMicroseconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto v = [](FILETIME f) { return (static_cast<LONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 10; };
  return v(kernel) + v(user);
}

// Returns as soon as the calling thread's queue is empty. The scene's window belongs to that
// thread and has no other message loop here, so scenes call this between presents.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Files(Player& p) {
  using CreateFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  using ReadFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  using CloseFn = BOOL(WINAPI*)(HANDLE);
  // On an unbuffered handle the system wants reads in whole sectors. The read below asks for 63
  // bytes, so the result shows whether such a read is served all the same.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (p.Int(L"Unbuffered", 0) ? FILE_FLAG_NO_BUFFERING : 0);
  int i = 0;
  for (const std::string& path : Split(p.Text(L"Open"))) {
    HANDLE file = p.Slot<CreateFn>(p.t->createFile)(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, flags, nullptr);
    std::string text = "(none)";
    if (file != INVALID_HANDLE_VALUE) {
      char data[64] = {};
      DWORD got = 0;
      // The three outcomes stay apart: "(none)" for a file that didn't open, "(unreadable)" for a
      // failed read, otherwise up to 63 bytes from its start. An empty file gives an empty value.
      text = p.Slot<ReadFn>(p.t->readFile)(file, data, sizeof data - 1, &got, nullptr) ? std::string(data, got)
                                                                                       : "(unreadable)";
      // Closed through the game's slot as well, so that a handle meets the same set of imports
      // from open to close.
      p.Slot<CloseFn>(p.t->closeHandle)(file);
    }
    p.Put("open." + std::to_string(i++), text);
  }
}

void Movies(Player& p) {
  auto play = reinterpret_cast<int(__cdecl*)(const char*)>(p.At(kStandInPlayMovie));
  int i = 0;
  for (const std::string& path : Split(p.Text(L"Movies"))) {
    play(path.c_str());
    // Written from the report after the call, not from the path passed in, so a path changed on
    // the way shows up.
    p.Put("movie." + std::to_string(i++), p.report->moviePath);
  }
  // Asked only after at least one movie; without Movies the key is absent.
  if (i) p.Put("skip.accepted", reinterpret_cast<int(__cdecl*)(int)>(p.At(kStandInSkipAccepted))(0));
  int frames = p.Int(L"MovieClock", 0);
  if (frames > 0) {
    // A zeroed block stands for the movie object. The same block goes to each tick, so the clock
    // carries on from frame to frame.
    std::vector<unsigned char> movie(0x1200, 0);
    auto tick = reinterpret_cast<void(__cdecl*)(void*, float)>(p.At(kStandInMovieTick));
    std::string clock;
    for (int f = 0; f < frames; ++f) {
      tick(movie.data(), 0.1f);
      float value;
      // The clock is read after the tick, so MovieClock=3 gives three values, the first one
      // already a step on.
      std::memcpy(&value, movie.data() + kStandInMovieClock, 4);
      char text[32];
      std::snprintf(text, sizeof text, "%s%.3f", f ? "," : "", value);
      clock += text;
    }
    p.Put("clock", clock);
  }
}

// Without a device only the frame function runs: nothing is cleared or presented and no messages
// are pumped.
void Frames(Player& p, IDirect3DDevice8* device) {
  auto frame = reinterpret_cast<void(__cdecl*)(uint32_t)>(p.At(kStandInFrameFunction));
  int frames = p.Int(L"Frames", 0), stallFrame = p.Int(L"StallFrame", -1), stallMs = p.Int(L"StallMs", 0);
  std::string times;
  LONGLONG first = 0, last = 0, cpu = CpuMicroseconds();
  for (int i = 0; i < frames; ++i) {
    // Set just before the frame function runs, so that the stall falls into frame k. The default
    // of -1 matches no frame.
    if (i == stallFrame) p.report->stallMs = stallMs;
    frame(0x12340100 + i);
    // Stamped after the frame function but before Present, so an interval holds the previous
    // pass's Present and message pump plus this pass's frame function.
    LONGLONG now = Now();
    // The first frame has no predecessor: Frames=3 gives two intervals, and the elapsed time below
    // spans the same two.
    if (i) times += (i > 1 ? "," : "") + std::to_string(Microseconds(now - last));
    if (!i) first = now;
    last = now;
    if (device) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
      device->BeginScene();
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
      Pump();
    }
  }
  if (frames) {
    p.Put("frames.elapsed.us", Microseconds(last - first));
    p.Put("frames.us", times);
    // Unlike the elapsed time, this starts before the first frame and ends after the last Present.
    p.Put("frames.cpu.us", CpuMicroseconds() - cpu);
  }
  int presents = p.Int(L"PresentOnly", 0);
  // first and last are used again here. The first stamp comes after the first Present, so n
  // presents measure n - 1 intervals and PresentOnly=1 gives 0.
  for (int i = 0; device && i < presents; ++i) {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    LONGLONG now = Now();
    if (!i) first = now;
    last = now;
    Pump();
  }
  if (presents && device) p.Put("presents.elapsed.us", Microseconds(last - first));
}

// Tells a copy from the buffer's own memory by comparing the pointers that Lock returns. The
// address from a read-only lock is the reference for the others.
void Buffers(Player& p, IDirect3DDevice8* device) {
  IDirect3DVertexBuffer8* vb = nullptr;
  if (FAILED(device->CreateVertexBuffer(4096, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &vb))) return;
  BYTE *real = nullptr, *w = nullptr, *r = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
  vb->Lock(0, 0, &real, D3DLOCK_READONLY);
  vb->Unlock();
  // Size 0 locks from the offset to the end: 4096 - 1024 = 3072 bytes, the amount filled below.
  // vb.copy is 1 when the pointer lies elsewhere than real + 1024.
  vb->Lock(1024, 0, &w, 0);
  p.Put("vb.copy", w != real + 1024);
  std::memset(w, 0xAB, 3072);
  vb->Unlock();
  vb->Lock(0, 0, &r, D3DLOCK_READONLY);
  bool copied = true;
  // Bytes 0 to 1023 were not written and must still be 0; bytes 1024 to 4095 must be 0xAB. A write
  // that lands at the wrong offset, or spills over, gives 0.
  for (int i = 0; i < 4096; ++i) copied = copied && r[i] == (i < 1024 ? 0 : 0xAB);
  p.Put("vb.copied", copied);
  p.Put("vb.readonly.real", r == real);
  vb->Unlock();
  vb->Lock(0, 0, &a, 0);
  // Taken while the first lock is still open, to see which memory a nested lock gets. The two
  // unlocks below pair with the two locks.
  vb->Lock(0, 0, &b, 0);
  p.Put("vb.second.real", b == real);
  vb->Unlock();
  vb->Unlock();
  // Where offset 0 of the copy lies, worked back from the lock at 1024. The two checks below
  // compare with it, so a 1 there means "not in the copy".
  BYTE* copyBase = w - 1024;
  // Offset 5000 lies past the 4096 bytes. The runtime may refuse such a lock, and then no key is
  // written.
  if (SUCCEEDED(vb->Lock(5000, 16, &c, 0))) {
    p.Put("vb.past.real", c != copyBase + 5000);
    vb->Unlock();
  }
  BYTE* d = nullptr;
  // 4000 + 200 = 4200, which is 104 bytes more than the buffer has.
  if (SUCCEEDED(vb->Lock(4000, 200, &d, 0))) {  // starts inside, runs past the end
    p.Put("vb.overlong.real", d != copyBase + 4000);
    vb->Unlock();
  }
  vb->Release();
  // Both sides of a 4 MiB boundary: 4194304 and 4194305 bytes, each reported under its own size.
  for (UINT size : {4u << 20, (4u << 20) + 1}) {
    IDirect3DVertexBuffer8* big = nullptr;
    if (FAILED(device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &big))) continue;
    BYTE *x = nullptr, *y = nullptr;
    big->Lock(0, 0, &x, D3DLOCK_READONLY);
    big->Unlock();
    big->Lock(0, 0, &y, 0);
    p.Put("vb." + std::to_string(size) + ".copy", y != x);
    big->Unlock();
    big->Release();
  }
}

// Counts the copies from the back buffer that succeed. With Copies=3 and no failure copies.ok is
// 6: three in the loop, the repeat, the replacement texture and the plain surface. With Copies=0
// it is 0.
void Copies(Player& p, IDirect3DDevice8* device) {
  IDirect3DSurface8* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  std::vector<IDirect3DTexture8*> textures;
  IDirect3DTexture8* target = nullptr;
  // Kept until the end, so that it exists while the textures are made and filled. Nothing is
  // copied into it.
  if (p.Int(L"RenderTarget", 0))
    device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT, &target);
  RECT rect = {0, 0, 64, 64};
  POINT at = {0, 0};
  int ok = 0;
  // GetSurfaceLevel adds a reference, so the surface is released here while the texture stays with
  // the caller. A texture without a surface just isn't counted.
  auto copyInto = [&](IDirect3DTexture8* texture) {
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &surface))) return;
    ok += SUCCEEDED(device->CopyRects(back, &rect, 1, surface, &at));
    surface->Release();
  };
  int copies = p.Int(L"Copies", 0);
  for (int i = 0; i < copies; ++i) {
    IDirect3DTexture8* texture = nullptr;
    // The first failure ends the loop; the textures made so far are still used and released below.
    if (FAILED(device->CreateTexture(64, 64, 1, 0, desc.Format, D3DPOOL_DEFAULT, &texture))) break;
    textures.push_back(texture);
    copyInto(texture);
  }
  if (!textures.empty()) {
    copyInto(textures.back());  // a second copy into the same texture
    textures.front()->Release();  // one place free again
    // The released texture must leave the list too, or the loop at the end would release it a
    // second time.
    textures.erase(textures.begin());
    IDirect3DTexture8* texture = nullptr;
    if (SUCCEEDED(device->CreateTexture(64, 64, 1, 0, desc.Format, D3DPOOL_DEFAULT, &texture))) {
      textures.push_back(texture);
      copyInto(texture);
    }
    // An image surface lies in system memory and belongs to no texture, so this is a copy with
    // another kind of target.
    IDirect3DSurface8* plain = nullptr;
    if (SUCCEEDED(device->CreateImageSurface(64, 64, desc.Format, &plain))) {
      ok += SUCCEEDED(device->CopyRects(back, &rect, 1, plain, &at));
      plain->Release();
    }
  }
  p.Put("copies.ok", ok);
  // Everything has to go before the function returns: Reset, which may come next, fails while
  // resources of the default pool are still held.
  for (IDirect3DTexture8* texture : textures) texture->Release();
  if (target) target->Release();
  back->Release();
}

// Works on copies, as Reset may write into the structure it is given.
void Resets(Player& p, IDirect3DDevice8* device, const D3DPRESENT_PARAMETERS& game) {
  D3DPRESENT_PARAMETERS same = game, other = game;
  p.PutHex("reset.same", static_cast<unsigned long>(device->Reset(&same)));
  // The only field that differs from the device's parameters. Device sets it to TRUE, so this
  // turns the automatic depth buffer off.
  other.EnableAutoDepthStencil = !other.EnableAutoDepthStencil;
  p.PutHex("reset.other", static_cast<unsigned long>(device->Reset(&other)));
  // Copied after the second Reset, so it includes whatever that call wrote back. reset.kept is
  // then 1 only if the third Reset leaves every byte as it was.
  D3DPRESENT_PARAMETERS again = other;
  p.PutHex("reset.again", static_cast<unsigned long>(device->Reset(&again)));
  p.Put("reset.kept", std::memcmp(&again, &other, sizeof other) == 0);
}

void Cursor(Player& p, IDirect3DDevice8* device, HWND window) {
  HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
  *reinterpret_cast<HCURSOR*>(p.At(kStandInCursor)) = cross;
  *reinterpret_cast<BYTE*>(p.At(kStandInCursorShown)) = 1;
  // The system's cursor starts as an arrow while the game's is the cross, so a cross read back
  // below was set after this line.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  device->Present(nullptr, nullptr, nullptr, nullptr);
  POINT pointer;
  GetCursorPos(&pointer);
  // The condition under which cursor.game is to be read: the window is in front and under the
  // pointer. With a 0 here, the other value says little about the game's cursor.
  p.Put("cursor.over", GetForegroundWindow() == window && WindowFromPoint(pointer) == window);
  p.Put("cursor.game", GetCursor() == cross);
}

// Carries the device through all its scenes in a fixed order. Each result is written as it comes,
// so a failure leaves the keys before it in place.
void Device(Player& p) {
  // A table without this slot skips the scene without writing any key.
  if (!p.t->direct3DCreate8) return;
  auto create = p.Slot<IDirect3D8*(WINAPI*)(UINT)>(p.t->direct3DCreate8);
  IDirect3D8* d3d = create(D3D_SDK_VERSION);
  p.Put("d3d", d3d != nullptr);
  if (!d3d) return;
  p.Put("modes", d3d->GetAdapterModeCount(0));
  // Three modes are asked for whatever the count above was. A refused index shows as its error
  // code with zeros for the rest, since m is cleared each time.
  for (UINT i = 0; i < 3; ++i) {
    D3DDISPLAYMODE m = {};
    HRESULT hr = d3d->EnumAdapterModes(0, i, &m);
    char text[64];
    std::snprintf(text, sizeof text, "%#lx %ux%u@%u fmt=%d", static_cast<unsigned long>(hr), m.Width, m.Height,
                  m.RefreshRate, static_cast<int>(m.Format));
    p.Put("mode" + std::to_string(i), text);
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuennetStandIn";
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  // 800x600 is the outer size, borders and title included, so the client area starts out smaller
  // than the default back buffer.
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Quennet", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600,
                                nullptr, nullptr, wc.hInstance, nullptr);
  Pump();
  D3DPRESENT_PARAMETERS game = {};
  game.BackBufferWidth = p.Int(L"GameWidth", 800);
  game.BackBufferHeight = p.Int(L"GameHeight", 600);
  game.BackBufferFormat = static_cast<D3DFORMAT>(p.Int(L"GameFormat", D3DFMT_X8R8G8B8));
  game.BackBufferCount = p.Int(L"GameBackBuffers", 1);
  game.SwapEffect = static_cast<D3DSWAPEFFECT>(p.Int(L"GameSwap", D3DSWAPEFFECT_FLIP));
  game.hDeviceWindow = window;
  game.Windowed = p.Int(L"GameWindowed", 0);
  game.EnableAutoDepthStencil = TRUE;
  game.AutoDepthStencilFormat = D3DFMT_D16;
  // Direct3D 8 wants both fields to be 0 for a windowed device, so they are filled in only for
  // full screen.
  if (!game.Windowed) {
    game.FullScreen_RefreshRateInHz = 60;
    game.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  }
  // CreateDevice gets this copy, so game stays as the scene set it, both for the params.kept
  // comparison and for Resets.
  D3DPRESENT_PARAMETERS given = game;
  // Must come before CreateDevice; the scene's other calls follow once there is a device.
  PlayPostReady({p.t, p.report, p.ini.c_str(), p.out});
  IDirect3DDevice8* device = nullptr;
  HRESULT hr = d3d->CreateDevice(0, static_cast<D3DDEVTYPE>(p.Int(L"DeviceType", D3DDEVTYPE_HAL)), window,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &given, &device);
  p.PutHex("create", static_cast<unsigned long>(hr));
  p.Put("params.kept", std::memcmp(&given, &game, sizeof game) == 0);
  if (SUCCEEDED(hr) && device) {
    *reinterpret_cast<IDirect3DDevice8**>(p.At(kStandInDevice)) = device;
    // Handles the messages that making the device has queued before the window's style and size
    // are read.
    Pump();
    char text[96];
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    p.PutHex("window.style", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)));
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    std::snprintf(text, sizeof text, "%ldx%ld", client.right, client.bottom);
    p.Put("window.client", text);
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", frame.left, frame.top, frame.right, frame.bottom);
    p.Put("window.rect", text);
    IDirect3DSurface8* back = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      D3DSURFACE_DESC desc;
      back->GetDesc(&desc);
      std::snprintf(text, sizeof text, "%ux%u fmt=%d", desc.Width, desc.Height, static_cast<int>(desc.Format));
      p.Put("backbuffer", text);
      back->Release();
    }
    D3DDISPLAYMODE first = {};
    d3d->EnumAdapterModes(0, 0, &first);
    uint32_t label = 0, width = first.Width, labelAt = p.At(kStandInModeLabel);
    // The routine takes the width in edi and answers in eax, which no C++ calling convention
    // offers. edi is saved around the call by hand, and ecx and edx are in-out operands because
    // the routine may change them.
    asm volatile("pushl %%edi\n movl %%ecx, %%edi\n call *%%edx\n popl %%edi"
                 : "=a"(label), "+c"(width), "+d"(labelAt) : : "memory");
    p.Put("label", label);

    Frames(p, device);
    // Comes straight after the frames, before the later scenes can change what the window shows.
    if (!p.Text(L"Picture").empty()) p.Put("picture." + p.Text(L"Picture"), PlayPicture(window, p.Text(L"Picture"), device));
    if (p.Int(L"Buffers", 0)) Buffers(p, device);
    // Runs without a switch of its own, so copies.ok is written even when Copies isn't set.
    Copies(p, device);
    if (p.Int(L"Reset", 0)) Resets(p, device, game);
    if (p.Int(L"Cursor", 0)) Cursor(p, device, window);
    PlayInput({p.t, p.report, p.ini.c_str(), p.out}, device, window);
    PlayDraws({p.t, p.report, p.ini.c_str(), p.out}, device, window);
    PlayPost({p.t, p.report, p.ini.c_str(), p.out}, device, window);
    // Gives back the reference from CreateDevice, so the scenes above must leave it alone.
    device->Release();
  }
  d3d->Release();
  // The window goes with the process, as the game's does.
}

// Script=step|step|... (Characters=p and e letters: players and enemies, each 0x100 bytes):
//   open:path              a file opened through the game's CreateFileA (and closed)
//   hero:h:solo:coop:level the progress of hero h (masks in hex, level a float)
//   wait:ms
//   delete:path            a file deleted
//   hit:victim:attacker:damage[:health]   the game's damage routine, the victim's health set first
//                          (default 1000): hit.N=damage the routine took,health left,calls
//   kills:n                n enemies of health 1 defeated by the first player
//   sound[:system]         the game's sound device: sound.result, sound.device
//   rule:n                 what the game's character-select rule answers (0 at first)
//   select:hero:level:flag the character-select rule: select.N=answer
//   bench:n                n hits through the damage routine, each a kill: bench.ns per call
void Script(Player& p) {
  std::string script = p.Text(L"Script");
  if (script.empty()) return;
  using CreateFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  using CloseFn = BOOL(WINAPI*)(HANDLE);
  using DamageFn = int(__cdecl*)(void*, int, void*);
  using SelectFn = int(__cdecl*)(int, int, int);
  auto damage = reinterpret_cast<DamageFn>(p.At(kStandInDamage));
  auto select = reinterpret_cast<SelectFn>(p.At(kStandInHeroSelect));
  std::string kinds = p.Text(L"Characters");
  std::vector<std::vector<uint8_t>> characters;
  for (char kind : kinds) {
    // Each character has a block of its own, and the list is complete before the first step, so
    // the pointers handed out below stay valid throughout.
    characters.emplace_back(0x100, 0);
    // Any letter other than p makes an enemy.
    uint16_t marker = kind == 'p' ? kPlayerMarker : 1;
    std::memcpy(characters.back().data() + kCharacterMarker, &marker, 2);
  }
  // An index outside the list gives a null pointer, so a step can pass "no attacker" or "no
  // victim" to the damage routine with -1.
  auto character = [&](int i) -> uint8_t* { return i >= 0 && i < int(characters.size()) ? characters[i].data() : nullptr; };
  auto setHealth = [](uint8_t* c, int32_t health) { if (c) std::memcpy(c + kCharacterHealth, &health, 4); };
  auto health = [](uint8_t* c) { int32_t h = 0; if (c) std::memcpy(&h, c + kCharacterHealth, 4); return h; };
  int hits = 0, selects = 0;
  for (const std::string& step : Split(script)) {
    std::vector<std::string> a;
    size_t at = 0;
    // Gives at least one field even for an empty step, so a[0] exists and such a step matches no
    // branch. "hit:0:1:25" gives four fields.
    while (at <= step.size()) {
      size_t colon = step.find(':', at);
      if (colon == std::string::npos) colon = step.size();
      a.push_back(step.substr(at, colon - at));
      at = colon + 1;
    }
    // Base 0 takes decimal and 0x numbers, and reads a leading 0 as octal. The fallback applies
    // only to a missing field; one that isn't a number gives 0.
    auto n = [&](size_t i, long fallback = 0) { return i < a.size() ? std::strtol(a[i].c_str(), nullptr, 0) : fallback; };
    if (a[0] == "open" && a.size() > 1) {
      // Taken from the whole step, not from a[1], because a path such as C:\x has a colon of its
      // own and was split there.
      std::string path = step.substr(5);
      HANDLE file = p.Slot<CreateFn>(p.t->createFile)(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) p.Slot<CloseFn>(p.t->closeHandle)(file);
    } else if (a[0] == "hero" && a.size() >= 5) {
      // Entries are 60 bytes apart, so hero 2 starts 120 bytes in. The solo mask is at 0, the coop
      // mask at 4 and the level at 0x18.
      uint8_t* entry = reinterpret_cast<uint8_t*>(p.At(kStandInHeroes + n(1) * 60));
      uint32_t solo = std::strtoul(a[2].c_str(), nullptr, 16), coop = std::strtoul(a[3].c_str(), nullptr, 16);
      float level = std::strtof(a[4].c_str(), nullptr);
      std::memcpy(entry, &solo, 4);
      std::memcpy(entry + 4, &coop, 4);
      std::memcpy(entry + 0x18, &level, 4);
    } else if (a[0] == "delete" && a.size() > 1) {
      // Calls the system directly, not through one of the game's slots.
      DeleteFileA(step.substr(7).c_str());
    } else if (a[0] == "sound") {
      // The game's sound start: eax.dll's EAXDirectSoundCreate8, found through the game's
      // GetProcAddress import (or the system's, when that slot holds another import).
      HMODULE eax = LoadLibraryA("eax.dll");
      using FindFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
      using CreateFn = HRESULT(WINAPI*)(const GUID*, void**, void*);
      FindFn find = a.size() > 1 && a[1] == "system" ? &GetProcAddress
                                                     : p.Slot<FindFn>(p.At(kReleaseGetProcAddressSlot));
      auto create = eax ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(find(eax, "EAXDirectSoundCreate8")))
                        : nullptr;
      void* device = nullptr;
      // A missing eax.dll and a missing export both end here as E_NOINTERFACE, with a null device.
      HRESULT hr = create ? create(nullptr, &device, nullptr) : E_NOINTERFACE;
      p.PutHex("sound.result", static_cast<unsigned long>(hr));
      p.PutHex("sound.device", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(device)));
    } else if (a[0] == "rule") {
      *reinterpret_cast<int32_t*>(p.At(kStandInHeroRuleAnswer)) = n(1);
    } else if (a[0] == "wait") {
      Sleep(static_cast<DWORD>(n(1)));
    } else if (a[0] == "hit") {
      uint8_t* victim = character(n(1, -1));
      // Set before every hit, so hits on the same victim don't add up.
      setHealth(victim, n(4, 1000));
      uint32_t calls = p.report->damageCalls;
      // Together with the saved count this shows whether the routine was reached. One call that
      // took 25 and left 975 gives "25,975,1"; if none was counted, the first value is -1 and the
      // last 0.
      p.report->lastDamage = -1;
      int left = damage(victim, n(3), character(n(2, -1)));
      char text[64];
      std::snprintf(text, sizeof text, "%d,%d,%u", p.report->damageCalls != calls ? p.report->lastDamage : -1, left,
                    p.report->damageCalls - calls);
      p.Put("hit." + std::to_string(hits++), text);
    } else if (a[0] == "kills") {
      // An enemy of its own, so the step works without an e in Characters and leaves the listed
      // characters' health alone.
      std::vector<uint8_t> enemy(0x100, 0);
      uint16_t marker = 1;
      std::memcpy(enemy.data() + kCharacterMarker, &marker, 2);
      uint8_t* player = nullptr;
      for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i] == 'p' && !player) player = characters[i].data();
      for (long i = 0; i < n(1); ++i) {
        // Health goes back to 1 before each hit of 5, so one block serves for n defeats.
        setHealth(enemy.data(), 1);
        damage(enemy.data(), 5, player);
      }
      p.Put("kills.health", health(enemy.data()));
    } else if (a[0] == "bench") {
      // n hits, each defeating an enemy of health 1: bench.ns = nanoseconds per call.
      std::vector<uint8_t> enemy(0x100, 0);
      uint16_t marker = 1;
      std::memcpy(enemy.data() + kCharacterMarker, &marker, 2);
      // The attacker is the first character of either kind, whereas kills looks for the first
      // player.
      uint8_t* player = characters.empty() ? nullptr : characters[0].data();
      long count = n(1, 100000);
      LONGLONG begin = Now();
      for (long i = 0; i < count; ++i) {
        setHealth(enemy.data(), 1);
        damage(enemy.data(), 5, player);
      }
      // The ticks are multiplied by 1000 first, which turns the microseconds into nanoseconds. A
      // count of 0 divides by 1 instead.
      p.Put("bench.ns", Microseconds((Now() - begin) * 1000) / (count ? count : 1));
    } else if (a[0] == "select") {
      p.Put("select." + std::to_string(selects++), select(n(1), n(2), n(3)));
    }
  }
}

}  // namespace

// Runs all scenes one after another on the calling thread and returns when they are done. Files
// and Script come first, so what they set up is in place for the movies and the device.
extern "C" __declspec(dllexport) void StandInPlay(const StandInTable* table) {
  std::wstring played = Folder() + L"\\played.txt";
  // Starts from an empty file each time, and lets others read it while the game is still running.
  HANDLE out = CreateFileW(played.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  // The ini needs its full path: the profile functions look for a bare file name in the Windows
  // folder.
  Player p{table, reinterpret_cast<StandInReport*>(table->report), Folder() + L"\\play.ini", out};
  Files(p);
  Script(p);
  Movies(p);
  // Without a device, frames and input still run, with null for device and window; the draw and
  // post scenes are left out.
  if (p.Int(L"Device", 0)) {
    Device(p);
  } else {
    Frames(p, nullptr);
    PlayInput({p.t, p.report, p.ini.c_str(), p.out}, nullptr, nullptr);
  }
  // Written last, so a played.txt without it comes from a run that didn't get through all its
  // scenes.
  p.Put("end", "1");
  CloseHandle(out);
}
