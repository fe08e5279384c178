#include "device_hooks.h"

#include <cstring>

#include "camera.h"
#include "display.h"
#include "display_mode.h"
#include "draw_hooks.h"
#include "files.h"
#include "fix.h"
#include "graphics.h"
#include "icons.h"
#include "limiter.h"
#include "log.h"
#include "patch.h"
#include "screen_copies.h"
#include "textures.h"

DrawBookkeeping g_draw;
FogState g_fog;
FrameState g_frame;

namespace {

// The real functions of the hooked slots.
void* g_realPresent = nullptr;
void* g_realCreateTexture = nullptr;
void* g_realCreateVertexBuffer = nullptr;
void* g_realSetRenderState = nullptr;
void* g_realSetVertexShader = nullptr;
void* g_realSetTexture = nullptr;
void* g_realSetStreamSource = nullptr;
void* g_realSetIndices = nullptr;
void* g_realTextureRelease = nullptr;
void* g_realBufferRelease = nullptr;
void* g_realBufferLock = nullptr;
void* g_realBufferUnlock = nullptr;

template <typename Fn>
Fn Real(void* p) {
  return reinterpret_cast<Fn>(p);
}

void** Table(const void* object) { return *reinterpret_cast<void** const*>(object); }

// Render-target and screen-copy textures.
void* g_renderTargets[kRenderTargetsMax];
int g_renderTargetCount = 0;

// CPU copies of the game's 2D vertex buffers.
constexpr int kWatchedMax = 512;
constexpr UINT kWatchedSizeMax = 4u << 20;
struct Watched {
  IDirect3DVertexBuffer8* buffer;
  UINT size;
  BYTE* copy;
  BYTE* pending;  // the real pointer of a lock the game writes into the copy instead
  UINT pendingOffset, pendingLength;
};
Watched g_watched[kWatchedMax];
int g_watchedCount = 0;
bool g_watchNoted = false;
// Statistics of the copies back, once a minute.
DWORD g_copies = 0;
ULONGLONG g_copiedBytes = 0;
DWORD g_copyClock = 0;
bool g_copyClockRunning = false;

// The present work.
constexpr uintptr_t kGameCursor = 0x4A5160;
constexpr uint8_t kGameCursorBytes[18] = {0xA0, 0x72, 0x23, 0x5C, 0x00, 0x8B, 0x0D, 0x74, 0x23,
                                          0x5C, 0x00, 0xF6, 0xD8, 0x1B, 0xC0, 0x23, 0xC1, 0xC3};
int g_gameCursor = -1;  // -1 not checked, 0 not recognised, 1 callable
HWND g_inFront = nullptr;
bool g_shellNoted = false;
bool g_minimizedNoted = false;
LONG g_levelsSeen = 0;
int g_levelCountdown = 0;
int g_hudReports = 0;
DWORD g_hudClock = 0;
bool g_hudClockRunning = false;

Watched* FindWatched(const void* buffer) {
  for (int i = 0; i < g_watchedCount; ++i)
    if (g_watched[i].buffer == buffer) return &g_watched[i];
  return nullptr;
}

float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
DWORD AsBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

HRESULT WINAPI SetVertexShaderHook(IDirect3DDevice8* device, DWORD handle) {
  g_draw.vertexShader = handle;
  return Real<HRESULT(WINAPI*)(IDirect3DDevice8*, DWORD)>(g_realSetVertexShader)(device, handle);
}

HRESULT WINAPI SetStreamSourceHook(IDirect3DDevice8* device, UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  if (stream == 0) g_draw.stream0 = buffer, g_draw.stride0 = stride;
  return Real<HRESULT(WINAPI*)(IDirect3DDevice8*, UINT, IDirect3DVertexBuffer8*, UINT)>(g_realSetStreamSource)(
      device, stream, buffer, stride);
}

HRESULT WINAPI SetIndicesHook(IDirect3DDevice8* device, IDirect3DIndexBuffer8* indices, UINT baseVertex) {
  g_draw.baseVertex = baseVertex;
  return Real<HRESULT(WINAPI*)(IDirect3DDevice8*, IDirect3DIndexBuffer8*, UINT)>(g_realSetIndices)(device, indices,
                                                                                                   baseVertex);
}

HRESULT WINAPI SetTextureHook(IDirect3DDevice8* device, DWORD stage, IDirect3DBaseTexture8* texture) {
  IDirect3DBaseTexture8* bound = texture;
  // Screen copies and the fonts (with their button pictures) are the game's own business.
  if (texture) bound = TexturesResolve(device, texture, GraphicsIsRenderTarget(texture) || IconsIsFontTexture(texture));
  if (stage == 0) g_draw.gameTexture0 = texture, g_draw.boundTexture0 = bound;
  return Real<HRESULT(WINAPI*)(IDirect3DDevice8*, DWORD, IDirect3DBaseTexture8*)>(g_realSetTexture)(device, stage,
                                                                                                    bound);
}

HRESULT WINAPI SetRenderStateHook(IDirect3DDevice8* device, D3DRENDERSTATETYPE state, DWORD value) {
  const GraphicsSettings& g = g_settings.graphics;
  float d = g.drawDistance / 100.0f;
  switch (state) {
    case D3DRS_FOGENABLE: g_fog.enable = value; break;
    case D3DRS_FOGCOLOR: g_fog.colour = value; break;
    case D3DRS_FOGTABLEMODE: g_fog.tableMode = value; break;
    case D3DRS_RANGEFOGENABLE: g_fog.range = value; break;
    case D3DRS_FOGVERTEXMODE: g_fog.vertexMode = value; break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
      (state == D3DRS_FOGSTART ? g_fog.start : g_fog.end) = AsFloat(value);
      if (d != 1.0f) value = AsBits(AsFloat(value) * d);
      break;
    case D3DRS_FOGDENSITY:
      g_fog.density = AsFloat(value);
      if (d != 1.0f) value = AsBits(AsFloat(value) / d);
      break;
    case D3DRS_MULTISAMPLEANTIALIAS:
      if (g.msaa) value = 1;
      break;
    default: break;
  }
  return Real<HRESULT(WINAPI*)(IDirect3DDevice8*, D3DRENDERSTATETYPE, DWORD)>(g_realSetRenderState)(device, state,
                                                                                                    value);
}

ULONG WINAPI TextureReleaseHook(IDirect3DTexture8* texture) {
  ULONG left = Real<ULONG(WINAPI*)(IDirect3DTexture8*)>(g_realTextureRelease)(texture);
  if (left == 0) {
    auto* base = reinterpret_cast<IDirect3DBaseTexture8*>(texture);
    if (g_draw.gameTexture0 == base) g_draw.gameTexture0 = nullptr;
    if (g_draw.boundTexture0 == base) g_draw.boundTexture0 = nullptr;
    TexturesForget(texture);
    for (int i = 0; i < g_renderTargetCount; ++i)
      if (g_renderTargets[i] == texture) {
        g_renderTargets[i] = g_renderTargets[--g_renderTargetCount];
        break;
      }
  }
  return left;
}

HRESULT WINAPI CreateTextureHook(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) {
  HRESULT hr = Real<HRESULT(WINAPI*)(IDirect3DDevice8*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                     IDirect3DTexture8**)>(g_realCreateTexture)(device, width, height, levels, usage,
                                                                                format, pool, texture);
  InterlockedIncrement(&g_frameCounters.newTextures);
  if (FAILED(hr) || !texture || !*texture) return hr;
  GraphicsHookSlot(Table(*texture), 2, reinterpret_cast<void*>(&TextureReleaseHook), &g_realTextureRelease);
  TexturesInstallHooks(device, g_realCreateTexture, *texture);
  if ((usage & D3DUSAGE_RENDERTARGET) && GraphicsAddRenderTarget(*texture) && g_settings.logDetailed)
    LogPrint("graphics: game created a %ux%u render-target texture (format %d)", width, height,
             static_cast<int>(format));
  return hr;
}

ULONG WINAPI BufferReleaseHook(IDirect3DVertexBuffer8* buffer) {
  ULONG left = Real<ULONG(WINAPI*)(IDirect3DVertexBuffer8*)>(g_realBufferRelease)(buffer);
  if (left == 0) {
    if (Watched* w = FindWatched(buffer)) {
      HeapFree(GetProcessHeap(), 0, w->copy);
      *w = g_watched[--g_watchedCount];
    }
    if (g_draw.stream0 == buffer) g_draw.stream0 = nullptr;
  }
  return left;
}

HRESULT WINAPI BufferLockHook(IDirect3DVertexBuffer8* buffer, UINT offset, UINT size, BYTE** data, DWORD flags) {
  HRESULT hr = Real<HRESULT(WINAPI*)(IDirect3DVertexBuffer8*, UINT, UINT, BYTE**, DWORD)>(g_realBufferLock)(
      buffer, offset, size, data, flags);
  if (FAILED(hr) || !data || !*data) return hr;
  Watched* w = FindWatched(buffer);
  // The copy only for a range inside the buffer whole (the copy is no larger than the buffer):
  // anything else gets the real pointer.
  const bool inside = w && offset < w->size && (size == 0 || static_cast<ULONGLONG>(offset) + size <= w->size);
  if (inside && !w->pending && !(flags & D3DLOCK_READONLY)) {
    UINT length = size == 0 ? w->size - offset : size;
    w->pending = *data;
    w->pendingOffset = offset;
    w->pendingLength = length;
    *data = w->copy + offset;
  }
  return hr;
}

HRESULT WINAPI BufferUnlockHook(IDirect3DVertexBuffer8* buffer) {
  Watched* w = FindWatched(buffer);
  if (w && w->pending) {
    std::memcpy(w->pending, w->copy + w->pendingOffset, w->pendingLength);
    w->pending = nullptr;
    ++g_copies;
    g_copiedBytes += w->pendingLength;
    InterlockedExchangeAdd(&g_frameCounters.kilobytes2D, static_cast<LONG>(w->pendingLength / 1024));
    DWORD now = GetTickCount();
    if (!g_copyClockRunning) {
      g_copyClockRunning = true;
      g_copyClock = now;
    } else if (now - g_copyClock >= 60000) {
      LogPrint("graphics: 2D vertex copies: %lu locks, %I64u KB in %lu s", g_copies, g_copiedBytes / 1024,
               (now - g_copyClock) / 1000);
      g_copyClock = now;
      g_copies = 0;
      g_copiedBytes = 0;
    }
  }
  return Real<HRESULT(WINAPI*)(IDirect3DVertexBuffer8*)>(g_realBufferUnlock)(buffer);
}

HRESULT WINAPI CreateVertexBufferHook(IDirect3DDevice8* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer8** buffer) {
  HRESULT hr = Real<HRESULT(WINAPI*)(IDirect3DDevice8*, UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**)>(
      g_realCreateVertexBuffer)(device, length, usage, fvf, pool, buffer);
  InterlockedIncrement(&g_frameCounters.newVertexBuffers);
  if (SUCCEEDED(hr) && buffer && *buffer && fvf == kFvfGame2D) GraphicsWatchBuffer(*buffer);
  return hr;
}

// The game's own cursor while the pointer is over its window.
void ShowGameCursor(HWND window) {
  if (g_gameCursor < 0) g_gameCursor = PatchMatches(kGameCursor, kGameCursorBytes, sizeof kGameCursorBytes) ? 1 : 0;
  if (!g_gameCursor || !window || GetForegroundWindow() != window) return;
  POINT p;
  RECT client;
  if (!GetCursorPos(&p) || WindowFromPoint(p) != window || !ScreenToClient(window, &p) ||
      !GetClientRect(window, &client) || !PtInRect(&client, p))
    return;
  HCURSOR cursor = reinterpret_cast<HCURSOR(*)()>(kGameCursor)();
  if (cursor != GetCursor()) SetCursor(cursor);
}

// The Start menu or the taskbar in front of a borderless game on its monitor minimizes it.
void WatchWindowInFront(HWND window) {
  if (g_display.mode != DisplayMode::Borderless) {
    g_inFront = nullptr;
    return;
  }
  if (!window || IsIconic(window)) return;
  HWND front = GetForegroundWindow();
  if (front == window) {
    g_inFront = window;
    return;
  }
  if (!g_inFront || !front) return;
  g_inFront = nullptr;
  char className[128] = "";
  GetClassNameA(front, className, sizeof className);
  char image[MAX_PATH] = "";
  DWORD pid = 0;
  GetWindowThreadProcessId(front, &pid);
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    DWORD size = sizeof image;
    if (!QueryFullProcessImageNameA(process, 0, image, &size)) image[0] = 0;
    CloseHandle(process);
  }
  if (!IsShellOverWindow(className, image)) return;
  if (MonitorFromWindow(front, MONITOR_DEFAULTTONEAREST) != MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)) return;
  if (!g_shellNoted) {
    g_shellNoted = true;
    LogPrint("graphics: Start menu or taskbar in front - borderless window minimized (#60)");
  }
  ShowWindow(window, SW_MINIMIZE);
}

// On screens wider than 16:9 the game's 2D is narrowed to a centred 16:9 area: what was drawn
// beside it is blanked, unless the frame is a 3D scene or a screen copy covered the whole width.
void ClearSideBars(IDirect3DDevice8* device) {
  if (g_frame.draws3D > 39 || g_frame.fullWidthCopy) return;
  int b = SideBarWidth(DisplayRenderWidth(), DisplayRenderHeight());
  if (b <= 0) return;
  LONG w = static_cast<LONG>(DisplayRenderWidth()), h = static_cast<LONG>(DisplayRenderHeight());
  const D3DRECT bars[2] = {{0, 0, b, h}, {w - b, 0, w, h}};
  device->Clear(2, bars, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
}

const char* FogWord() {
  return !g_fog.enable ? "off" : g_fog.tableMode ? "table" : g_fog.vertexMode ? "vertex" : "on";
}

// A new level: its limits start again, and its view is logged once the game shows it.
void WatchLevel() {
  LONG levels = FilesLevelChanges();
  if (levels != g_levelsSeen) {
    g_levelsSeen = levels;
    GraphicsResetHudStatistics();
    g_hudReports = 0;
    GraphicsCameraNewLevel();
    g_levelCountdown = 300;
  }
  const Camera& c = g_camera.camera;
  bool scene = g_frame.draws3D > 39 && c.gameFov > 0;
  if (g_levelCountdown > 0 && scene && !GraphicsMoviePlaying() && --g_levelCountdown == 0)
    LogPrint("level view: game camera %.1f deg vertical at %.3f -> shown %.1f deg at %.3f; near %.2f far %.0f -> %.0f "
             "(draw distance %d%%); fog %s start %.0f end %.0f density %.5f; %d 3D draws",
             c.gameFov, c.gameAspect, c.shownFov, c.shownAspect, c.nearPlane, c.farPlane, c.newFar,
             g_settings.graphics.drawDistance, FogWord(), g_fog.start, g_fog.end, g_fog.density,
             static_cast<int>(g_frame.draws3D));
  if (g_frame.presents % 600 == 0 && scene && g_settings.logDetailed) {
    LogPrint("graphics: live camera: game %.1f deg vertical at %.4f aspect -> shown %.1f deg at %.4f aspect; depth "
             "terms _33=%.6f _43=%.4f",
             c.gameFov, c.gameAspect, c.shownFov, c.shownAspect, c.z33, c.z43);
    LogPrint("graphics: live scene: draw distance %d%%, near %.2f far %.1f -> %.1f, 3D draws this frame %d, fog "
             "enable=%lu table=%lu vertex=%lu range=%lu start %.1f end %.1f density %.5f color %08lx",
             g_settings.graphics.drawDistance, c.nearPlane, c.farPlane, c.newFar, static_cast<int>(g_frame.draws3D),
             g_fog.enable, g_fog.tableMode, g_fog.vertexMode, g_fog.range, g_fog.start, g_fog.end, g_fog.density,
             g_fog.colour);
  }
}

// Once a minute, at most three times a level, what became of the HUD pictures.
void ReportHud() {
  if (!g_settings.graphics.sharpening || g_hudReports >= 3) return;
  DWORD now = GetTickCount();
  if (!g_hudClockRunning) {
    g_hudClockRunning = true;
    g_hudClock = now;
    return;
  }
  if (now - g_hudClock < 60000) return;
  ++g_hudReports;
  for (const std::string& line : HudStatisticsLines(g_hud)) LogPrint("%s", line.c_str());
  GraphicsResetHudStatistics();
  g_hudClock = now;
}

HRESULT WINAPI PresentHook(IDirect3DDevice8* device, const RECT* source, const RECT* destination, HWND override,
                           const RGNDATA* dirty) {
  ++g_frame.presents;
  ClearSideBars(device);
  WatchLevel();
  ShowGameCursor(g_display.window);
  g_frame.draws3D = 0;
  g_frame.fullWidthCopy = false;
  HWND window = override ? override : g_display.window;
  WatchWindowInFront(window);
  if (window && IsIconic(window)) {
    if (!g_minimizedNoted) {
      g_minimizedNoted = true;
      LogPrint("graphics: window minimized - not presenting until it is restored");
    }
    Sleep(16);
    return D3D_OK;
  }
  LimiterPresentFallback();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  HRESULT hr = Real<HRESULT(WINAPI*)(IDirect3DDevice8*, const RECT*, const RECT*, HWND, const RGNDATA*)>(g_realPresent)(
      device, source, destination, override, dirty);
  QueryPerformanceCounter(&end);
  LimiterNotePresent(start.QuadPart, end.QuadPart);
  ReportHud();
  return hr;
}

struct SlotHook {
  int slot;
  void* hook;
  void** real;
};

}  // namespace

int GraphicsHookSlot(void** table, int slot, void* hook, void** real) {
  if (table[slot] == hook) return 1;
  if (*real && table[slot] != *real) {
    if (g_settings.logDetailed) LogPrint("graphics: vtable slot %d already hooked on another vtable, skipped", slot);
    return 0;
  }
  DWORD old = 0;
  if (!VirtualProtect(&table[slot], sizeof(void*), PAGE_EXECUTE_READWRITE, &old)) return 0;
  *real = table[slot];
  table[slot] = hook;
  DWORD ignored = 0;
  VirtualProtect(&table[slot], sizeof(void*), old, &ignored);
  return 1;
}

void GraphicsClearDrawBookkeeping() { g_draw = DrawBookkeeping(); }

void GraphicsHookDevice(IDirect3DDevice8* device) {
  const SlotHook hooks[] = {
      {14, reinterpret_cast<void*>(&GraphicsResetHook), &g_realReset},
      {15, reinterpret_cast<void*>(&PresentHook), &g_realPresent},
      {20, reinterpret_cast<void*>(&CreateTextureHook), &g_realCreateTexture},
      {23, reinterpret_cast<void*>(&CreateVertexBufferHook), &g_realCreateVertexBuffer},
      {28, reinterpret_cast<void*>(&GraphicsCopyRectsHook), &g_realCopyRects},
      {37, reinterpret_cast<void*>(&GraphicsSetTransformHook), &g_realSetTransform},
      {50, reinterpret_cast<void*>(&SetRenderStateHook), &g_realSetRenderState},
      {76, reinterpret_cast<void*>(&SetVertexShaderHook), &g_realSetVertexShader},
      {61, reinterpret_cast<void*>(&SetTextureHook), &g_realSetTexture},
      {70, reinterpret_cast<void*>(&GraphicsDrawPrimitiveHook), &g_realDrawPrimitive},
      {71, reinterpret_cast<void*>(&GraphicsDrawIndexedPrimitiveHook), &g_realDrawIndexedPrimitive},
      {83, reinterpret_cast<void*>(&SetStreamSourceHook), &g_realSetStreamSource},
      {85, reinterpret_cast<void*>(&SetIndicesHook), &g_realSetIndices},
  };
  void** table = Table(device);
  for (const SlotHook& h : hooks) GraphicsHookSlot(table, h.slot, h.hook, h.real);
}

bool GraphicsWatchBuffer(IDirect3DVertexBuffer8* buffer) {
  if (FindWatched(buffer)) return true;
  if (g_watchedCount >= kWatchedMax) return false;
  D3DVERTEXBUFFER_DESC desc = {};
  if (FAILED(buffer->GetDesc(&desc)) || desc.Size < 1 || desc.Size > kWatchedSizeMax) return false;
  auto* copy = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, desc.Size));
  if (!copy) return false;
  void** table = Table(buffer);
  GraphicsHookSlot(table, 2, reinterpret_cast<void*>(&BufferReleaseHook), &g_realBufferRelease);
  GraphicsHookSlot(table, 11, reinterpret_cast<void*>(&BufferLockHook), &g_realBufferLock);
  GraphicsHookSlot(table, 12, reinterpret_cast<void*>(&BufferUnlockHook), &g_realBufferUnlock);
  if (table[11] != reinterpret_cast<void*>(&BufferLockHook)) {
    HeapFree(GetProcessHeap(), 0, copy);
    return false;
  }
  BYTE* data = nullptr;
  auto lock = Real<HRESULT(WINAPI*)(IDirect3DVertexBuffer8*, UINT, UINT, BYTE**, DWORD)>(g_realBufferLock);
  if (SUCCEEDED(lock(buffer, 0, 0, &data, D3DLOCK_READONLY))) {
    if (data) std::memcpy(copy, data, desc.Size);
    Real<HRESULT(WINAPI*)(IDirect3DVertexBuffer8*)>(g_realBufferUnlock)(buffer);
  }
  g_watched[g_watchedCount++] = {buffer, desc.Size, copy, nullptr, 0, 0};
  if (!g_watchNoted) {
    g_watchNoted = true;
    LogPrint("graphics: watching the game's 2D vertex buffers (first %u bytes)", desc.Size);
  }
  return true;
}

bool GraphicsWatchedCopy(const void* buffer, const BYTE** copy, UINT* size) {
  const Watched* w = FindWatched(buffer);
  if (!w) return false;
  *copy = w->copy, *size = w->size;
  return true;
}

void* GraphicsRealSetTexture() { return g_realSetTexture; }
void* GraphicsRealSetStreamSource() { return g_realSetStreamSource; }

bool GraphicsIsRenderTarget(const void* texture) {
  for (int i = 0; i < g_renderTargetCount; ++i)
    if (g_renderTargets[i] == texture) return true;
  return false;
}

bool GraphicsAddRenderTarget(void* texture) {
  if (g_renderTargetCount >= kRenderTargetsMax || GraphicsIsRenderTarget(texture)) return false;
  g_renderTargets[g_renderTargetCount++] = texture;
  return true;
}

void GraphicsClearRenderTargets() { g_renderTargetCount = 0; }
