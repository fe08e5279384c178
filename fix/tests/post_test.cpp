// The post pass on Wine's Direct3D 9: this test program imports Direct3DCreate9 by name as DXVK's
// d3d8.dll does, so the fix attaches to it, brightens the frames drawn here and saves screenshots.
#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "achievements.h"
#include "fix.h"
#include "log.h"
#include "notices.h"
#include "post.h"
#include "screenshot.h"
#include "test_files.h"

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
  // rfind with position 0 tests the start of the line alone, so callers can leave out a varying
  // tail.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

int PostLines(const std::vector<std::string>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("post:", 0) == 0; }));
}

// The centre pixel's red of the back buffer after one present of a frame cleared to `grey`.
int PresentGrey(IDirect3DDevice9* device, int grey) {
  // Present is where the pass changes the frame, so the back buffer is read after it. Each failure
  // on the way leaves -1, which no expected grey matches.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(grey, grey, grey), 1.0f, 0);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* memory = nullptr;
  int red = -1;
  // GetRenderTargetData needs a system-memory surface of the back buffer's size and format, so the
  // devices used with this helper must be 64 x 64 X8R8G8B8.
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
      SUCCEEDED(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(back, memory))) {
    D3DLOCKED_RECT rect;
    if (SUCCEEDED(memory->LockRect(&rect, nullptr, D3DLOCK_READONLY))) {
      // X8R8G8B8 lies in memory as blue, green, red, unused, so red is byte 2 of the pixel at row
      // 32, column 32. Rows are Pitch bytes apart, which may be more than 64 * 4.
      red = static_cast<const uint8_t*>(rect.pBits)[32 * rect.Pitch + 32 * 4 + 2];
      memory->UnlockRect();
    }
  }
  if (memory) memory->Release();
  if (back) back->Release();
  return red;
}

}  // namespace

TEST(Post, AttachesBrightensAndTakesScreenshots) {
  std::string log = FreshFolder("post_attach") + "\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(Wide(log).c_str()));
  // The settings are global to the process, so the test puts them back once it has finished
  // drawing.
  GraphicsSettings saved = g_settings.graphics;
  // Switched off, PostAttach returns false without logging; the count of post lines at the end
  // relies on that.
  g_settings.graphics.postProcessing = false;
  EXPECT_FALSE(PostAttach(GetModuleHandleA(nullptr)));
  g_settings.graphics.postProcessing = true;
  // kernel32.dll does not import Direct3DCreate9, so this attempt fails and logs the first of the
  // expected lines.
  EXPECT_FALSE(PostAttach(GetModuleHandleA("kernel32.dll")));
  g_settings.graphics.brightness = 2.0;
  g_settings.graphics.useGameBrightness = false;
  g_settings.graphics.sharpening = 0;
  // This has to come before the call to Direct3DCreate9 below, so that the device is created with
  // the fix already attached.
  ASSERT_TRUE(PostAttach(GetModuleHandleA(nullptr)));

  HWND window = CreateWindowExA(0, "STATIC", "post", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  // The copy swap effect keeps the back buffer's contents across Present; with a discarding one
  // PresentGrey would read undefined pixels.
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  // A quarter grey comes out as half: the square root of 0.25.
  EXPECT_NEAR(PresentGrey(device, 64), 128, 3);
  // The brightness curve leaves both ends of the range in place, so white stays white and black
  // stays black.
  EXPECT_NEAR(PresentGrey(device, 255), 255, 1);
  EXPECT_NEAR(PresentGrey(device, 0), 0, 1);
  // Without sharpening and with a neutral curve the frame stays as drawn; the game's ramps shape
  // the curve, but only those of swap chain 0.
  g_settings.graphics.brightness = 1.0;
  g_settings.graphics.useGameBrightness = true;
  D3DGAMMARAMP identity, half;
  for (int i = 0; i < 256; ++i) {
    identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<WORD>(i * 257);
    // Entry 255 is 32640, about half of full scale, so this ramp halves what it is applied to.
    half.red[i] = half.green[i] = half.blue[i] = static_cast<WORD>(i * 128);
  }
  device->SetGammaRamp(0, 0, &identity);
  // Were this ramp taken, the grey of 64 below would come out near 32.
  device->SetGammaRamp(1, 0, &half);
  // No tolerance here: a frame that needs no correction must come back unchanged.
  EXPECT_EQ(PresentGrey(device, 64), 64);
  device->SetGammaRamp(0, 0, &half);
  // 200 * 128 / 65535 * 255 is about 99.6.
  EXPECT_NEAR(PresentGrey(device, 200), 100, 2);

  // Screenshots: the frame as drawn, as RGB, in the game folder's Screenshots; a burst keeps to
  // the save queue.
  std::wstring game = FreshFolderW(L"post_game");
  wcscpy(g_gameFolder, game.c_str());
  // There is no Present after this Clear, so the captures see the colour before the pass touches
  // it. Three different channel values would reveal swapped red and blue.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 100, 200), 1.0f, 0);
  ScreenshotCapture(device);
  const int burst = 20;
  for (int i = 0; i < burst; ++i) ScreenshotCapture(device);
  // Saves may still be running when the device goes away; the loop below waits for their log lines
  // and needs no device.
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  g_settings.graphics = saved;
  // Each capture logs one line whether it is saved or dropped, so the count shows when the burst
  // has been dealt with.
  auto shots = [&] {
    std::vector<std::string> now = LogMessages(log);
    return std::count_if(now.begin(), now.end(), [](const std::string& l) { return l.rfind("screenshot:", 0) == 0; });
  };
  // Waits at most 100 * 50 ms, five seconds, for the 21 lines.
  for (int wait = 0; wait < 100 && shots() < 1 + burst; ++wait) Sleep(50);
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((game + L"\\Screenshots\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    // The wildcard also finds the folder's own dot entries; they are directories and are skipped.
    do
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The folder is global and is cleared after the wait, as saves still need it until then.
  g_gameFolder[0] = 0;
  LogClose(false);
  // This has to stop the test, because files[0] is read further down.
  ASSERT_FALSE(files.empty());
  EXPECT_LT(files.size(), 1u + burst);  // shots beyond the two waiting are dropped
  for (const std::wstring& name : files) {
    EXPECT_TRUE(std::regex_match(Utf8Of(name), std::regex(R"(QUENNET_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.png)")))
        << Utf8Of(name);
  }
  int w = 0, h = 0, n = 0;
  std::string first = Utf8Of(game + L"\\Screenshots\\" + files[0]);
  // The final 0 asks for the channels the file really has, so n tells an RGB image from one with
  // alpha. The shots show the same frame, so it does not matter which one comes first.
  uint8_t* pixels = stbi_load(first.c_str(), &w, &h, &n, 0);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(n, 3);
  // The first pixel, row 32 column 17, and the last pixel; a wrong row length or a shifted image
  // would miss at least the end.
  for (int i : {0, 64 * 32 + 17, 64 * 64 - 1}) {
    EXPECT_EQ(pixels[i * 3], 10);
    EXPECT_EQ(pixels[i * 3 + 1], 100);
    EXPECT_EQ(pixels[i * 3 + 2], 200);
  }
  stbi_image_free(pixels);

  std::vector<std::string> lines = LogMessages(log);
  EXPECT_TRUE(HasLine(lines, "post: d3d8.dll does not import Direct3DCreate9; post-processing unavailable"));
  EXPECT_TRUE(HasLine(lines, "post: attached to DXVK's Direct3D 9 layer"));
  EXPECT_TRUE(HasLine(lines, "post: Direct3D 9 device ready for post-processing"));
  // Format 22 is D3DFMT_X8R8G8B8, as set in the present parameters.
  EXPECT_TRUE(HasLine(lines, "post: running at 64x64 (format 22, multisample 0), sharpening 0%"));
  // Not the game: its brightness code is not found here.
  EXPECT_TRUE(HasLine(lines, "post: game brightness code not recognised (game's brightness option unavailable)"));
  // The five lines checked above are the whole output, so the later changes of brightness and ramp
  // log nothing under this prefix.
  EXPECT_EQ(PostLines(lines), 5);  // nothing from the attempt with PostProcessing = 0
  int written = 0, dropped = 0;
  for (const std::string& l : lines) {
    // Saved lines go on after this text and are matched by their start; the dropped message is
    // compared whole. Together they must account for each capture.
    written += l.rfind("screenshot: saved ", 0) == 0;
    dropped += l == "screenshot: two screenshots are still being saved; this one was dropped";
  }
  EXPECT_EQ(written + dropped, 1 + burst);
  EXPECT_GT(dropped, 0);  // twenty shots in one frame are more than the queue holds
}

TEST(Post, NoticesQueueAndShowInTheCorner) {
  std::string log = FreshFolder("post_notices") + "\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(Wide(log).c_str()));
  const bool notify = g_settings.notify;
  g_settings.notify = true;
  // Nine at once: the ninth is dropped; once the head mod notice has been shown for 600 ms, a
  // new one takes its place.
  for (int i = 0; i < 9; ++i) NotifyQueue("Mod", ("notice " + std::to_string(i)).c_str(), "", 5000);
  EXPECT_EQ(NotifyWaiting(), 8);
  Notification head;
  uint32_t serial = 0;
  DWORD shown = 0;
  ASSERT_TRUE(NotifyHead(&head, &serial, &shown));
  EXPECT_STREQ(head.line1, "notice 0");
  // The queue is full and the head has only just been shown, so this one is dropped and the count
  // stays at 8.
  NotifyQueue("Mod", "late", "", 5000);
  EXPECT_EQ(NotifyWaiting(), 8);
  Sleep(650);
  NotifyQueue("Mod", "later", "", 5000);
  // The head has left and the new notice has come in, so the count is 8 again; the head shows that
  // it was the oldest that went.
  EXPECT_EQ(NotifyWaiting(), 8);
  ASSERT_TRUE(NotifyHead(&head, &serial, &shown));
  EXPECT_STREQ(head.line1, "notice 1");

  // On a 1080-line frame the panel is 480 x 120, 27 pixels from the bottom-right corner.
  HWND window = CreateWindowExA(0, "STATIC", "notices", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 1920;
  pp.BackBufferHeight = 1080;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  // Black everywhere, so a non-zero pixel can come from nothing but the overlay.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  Sleep(350);  // past the fade-in
  NotifyDrawOverlay(device);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(1920, 1080, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
            D3D_OK);
  ASSERT_EQ(device->GetRenderTargetData(back, memory), D3D_OK);
  D3DLOCKED_RECT rect;
  ASSERT_EQ(memory->LockRect(&rect, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto pixel = [&](int x, int y) {
    // The top byte of X8R8G8B8 is unused and may hold anything, so it is masked off.
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch + x * 4) &
           0xFFFFFF;
  };
  // The panel's dark fill and its gold frame inside; nothing around it.
  const int left = 1920 - 27 - 480, top = 1080 - 27 - 120;
  EXPECT_NE(pixel(left + 240, top + 110), 0u);
  EXPECT_NE(pixel(left + 240, top + 2), 0u);
  EXPECT_EQ(pixel(left - 2, top + 60), 0u);
  EXPECT_EQ(pixel(left + 240, top + 122), 0u);
  EXPECT_EQ(pixel(1920 - 25, top + 60), 0u);
  EXPECT_EQ(pixel(left + 240, top - 2), 0u);
  EXPECT_EQ(pixel(left + 1, top + 1), 0u);  // the rounded corner
  memory->UnlockRect();
  memory->Release();
  back->Release();
  // Done before the device's own Release, since Direct3D 9 resources hold a reference to the
  // device that made them.
  NotifyReleaseDevice();
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  while (NotifyHead(&head, &serial, &shown)) NotifyDropHead(serial);
  // The queue outlives the test as well; the loop above empties it head by head so that no notice
  // is left for a later test.
  g_settings.notify = notify;
  LogClose(false);
}

namespace {

// Takes the place of CreateVolumeTexture, so calling convention and parameters must match that
// method exactly. The output is set to null so the caller is not left with a stale pointer.
HRESULT WINAPI RefuseVolume(IDirect3DDevice9*, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                            IDirect3DVolumeTexture9** out, HANDLE*) {
  *out = nullptr;
  return D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace

// Last of these tests: it switches post-processing off for the process.
TEST(Post, GivesUpOnALookupTheDeviceRefuses) {
  std::string log = FreshFolder("post_refused") + "\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(Wide(log).c_str()));
  GraphicsSettings saved = g_settings.graphics;
  // A brightness of 2.0 bends the curve, so the pass cannot do without its lookup texture.
  g_settings.graphics.brightness = 2.0;
  g_settings.graphics.useGameBrightness = false;
  HWND window = CreateWindowExA(0, "STATIC", "refused", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  // No PostAttach here: the test relies on the attachment made by the first one in the same
  // process.
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &device),
            D3D_OK);
  // A COM object begins with the pointer to its method table. Slot 24 of IDirect3DDevice9 is
  // CreateVolumeTexture.
  void** table = *reinterpret_cast<void***>(device);
  DWORD old = 0;
  // The table can lie in read-only memory, so the page is made writable for the swap and gets its
  // old protection back afterwards.
  ASSERT_TRUE(VirtualProtect(&table[24], sizeof(void*), PAGE_EXECUTE_READWRITE, &old));
  void* real = table[24];
  table[24] = reinterpret_cast<void*>(&RefuseVolume);
  // Nine failures with waits of 120, 240, ... presents between them, then the tenth.
  const int presents = 120 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9) + 10;
  for (int i = 0; i < presents; ++i) device->Present(nullptr, nullptr, nullptr, nullptr);
  // With the curve applied this would be about 128.
  EXPECT_EQ(PresentGrey(device, 64), 64);  // the frame as drawn
  table[24] = real;
  VirtualProtect(&table[24], sizeof(void*), old, &old);
  // The real method is back in the table, so a pass that still retried could succeed now; an
  // unchanged 64 shows that it has stopped.
  EXPECT_EQ(PresentGrey(device, 64), 64);  // off for good
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  g_settings.graphics = saved;
  LogClose(false);
  std::vector<std::string> lines = LogMessages(log);
  // Compares whole lines, so the different message of the tenth failure is not counted.
  int retries = static_cast<int>(std::count(lines.begin(), lines.end(),
                                            "post: creating the colour curve texture failed; trying again shortly"));
  EXPECT_EQ(retries, 9);
  EXPECT_TRUE(HasLine(lines, "post: creating the colour curve texture kept failing; post-processing off"));
}
