#include "screenshot.h"

#include <d3d9.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "fix.h"
#include "log.h"
#include "png_file.h"
#include "text.h"

namespace {

struct SaveJob {
  std::unique_ptr<uint8_t[]> rgb;  // width x height x 3, rows top to bottom
  UINT width = 0, height = 0;
  std::wstring path;
};

constexpr int kMostPending = 2;

struct Screenshots {
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* memory = nullptr;
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // The save thread and its queue, guarded by `lock`.
  CRITICAL_SECTION lock;
  bool lockReady = false;
  HANDLE wake = nullptr;  // a semaphore counting the queued jobs
  bool threadStarted = false;
  SaveJob* pending[kMostPending] = {};
  int count = 0;
};
Screenshots g_shots;

void Save(SaveJob* job) {
  bool ok = PngWriteFile(job->path, static_cast<int>(job->width), static_cast<int>(job->height), 3, job->rgb.get(),
                         static_cast<int>(job->width * 3));
  LogPrint("screenshot: %s %s", ok ? "saved" : "could not save", Utf8(job->path.c_str()).c_str());
  delete job;
}

DWORD WINAPI ScreenshotSaveThread(void*) {
  for (;;) {
    WaitForSingleObject(g_shots.wake, INFINITE);
    EnterCriticalSection(&g_shots.lock);
    SaveJob* job = g_shots.count ? g_shots.pending[0] : nullptr;
    if (job) {
      for (int i = 1; i < g_shots.count; ++i) g_shots.pending[i - 1] = g_shots.pending[i];
      g_shots.pending[--g_shots.count] = nullptr;
    }
    LeaveCriticalSection(&g_shots.lock);
    if (job) Save(job);
  }
}

// Whether another shot may be queued now.
bool Room() {
  if (!g_shots.lockReady) {
    InitializeCriticalSection(&g_shots.lock);
    g_shots.lockReady = true;
  }
  EnterCriticalSection(&g_shots.lock);
  bool room = g_shots.count < kMostPending;
  LeaveCriticalSection(&g_shots.lock);
  return room;
}

// Hands the job to the save thread; saves it here when there is no thread.
void Queue(SaveJob* job) {
  if (!g_shots.threadStarted) {
    g_shots.wake = CreateSemaphoreW(nullptr, 0, kMostPending, nullptr);
    HANDLE thread = g_shots.wake ? CreateThread(nullptr, 0, ScreenshotSaveThread, nullptr, 0, nullptr) : nullptr;
    if (thread) {
      CloseHandle(thread);
      g_shots.threadStarted = true;
    } else if (g_shots.wake) {
      CloseHandle(g_shots.wake);
      g_shots.wake = nullptr;
    }
  }
  if (!g_shots.threadStarted) {
    Save(job);
    return;
  }
  EnterCriticalSection(&g_shots.lock);
  g_shots.pending[g_shots.count++] = job;
  LeaveCriticalSection(&g_shots.lock);
  ReleaseSemaphore(g_shots.wake, 1, nullptr);
}

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

void ScreenshotReleaseSurfaces() {
  Release(g_shots.target);
  Release(g_shots.memory);
  g_shots.width = g_shots.height = 0;
  g_shots.format = D3DFMT_UNKNOWN;
}

void ScreenshotCapture(IDirect3DDevice9* device) {
  if (!Room()) {
    LogPrint("screenshot: two screenshots are still being saved; this one was dropped");
    return;
  }
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc;
  if (FAILED(back->GetDesc(&desc))) {
    back->Release();
    return;
  }
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
    LogPrint("screenshot: unsupported back buffer format %d", static_cast<int>(desc.Format));
    back->Release();
    return;
  }
  if ((g_shots.target || g_shots.memory) &&
      (g_shots.width != desc.Width || g_shots.height != desc.Height || g_shots.format != desc.Format))
    ScreenshotReleaseSurfaces();
  if (!g_shots.target || !g_shots.memory) {
    ScreenshotReleaseSurfaces();
    if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &g_shots.target, nullptr)) ||
        FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &g_shots.memory, nullptr))) {
      LogPrint("screenshot: could not create the capture surfaces");
      ScreenshotReleaseSurfaces();
      back->Release();
      return;
    }
    g_shots.width = desc.Width, g_shots.height = desc.Height, g_shots.format = desc.Format;
  }
  HRESULT hr = device->StretchRect(back, nullptr, g_shots.target, nullptr, D3DTEXF_NONE);
  if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(g_shots.target, g_shots.memory);
  back->Release();
  if (FAILED(hr)) {
    LogPrint("screenshot: could not read the frame (%#lx)", static_cast<unsigned long>(hr));
    return;
  }
  D3DLOCKED_RECT rect;
  if (FAILED(g_shots.memory->LockRect(&rect, nullptr, D3DLOCK_READONLY))) return;
  // An allocation that fails means no file, never a game that stops.
  SaveJob* job = new (std::nothrow) SaveJob;
  if (job) {
    job->width = desc.Width, job->height = desc.Height;
    job->rgb.reset(new (std::nothrow) uint8_t[size_t(desc.Width) * desc.Height * 3]);
  }
  if (!job || !job->rgb) {
    g_shots.memory->UnlockRect();
    delete job;
    LogPrint("screenshot: not enough memory for a %ux%u picture", desc.Width, desc.Height);
    return;
  }
  for (UINT y = 0; y < desc.Height; ++y) {
    const uint8_t* from = static_cast<const uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch;
    uint8_t* to = job->rgb.get() + size_t(y) * desc.Width * 3;
    for (UINT x = 0; x < desc.Width; ++x, from += 4, to += 3) to[0] = from[2], to[1] = from[1], to[2] = from[0];
  }
  g_shots.memory->UnlockRect();

  wchar_t folder[MAX_PATH];
  if (!FixPath(folder, MAX_PATH, L"Screenshots")) {
    delete job;
    return;
  }
  CreateDirectoryW(folder, nullptr);
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t path[MAX_PATH];
  int n = _snwprintf(path, MAX_PATH, L"%ls\\QUENNET_%04u-%02u-%02u_%02u-%02u-%02u_%03u.png", folder, t.wYear,
                     t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  if (n < 0 || n >= MAX_PATH) {
    LogPrint("screenshot: the game's folder is too deep for the picture's name");
    delete job;
    return;
  }
  job->path = path;
  Queue(job);
}
