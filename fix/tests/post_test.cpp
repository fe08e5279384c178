// The post pass on Wine's Direct3D 9: this test program imports Direct3DCreate9 by name as DXVK's
// d3d8.dll does, so the fix attaches to it and brightens a frame drawn here.
#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fix.h"
#include "log.h"
#include "post.h"
#include "test_files.h"

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

int PostLines(const std::vector<std::string>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("post:", 0) == 0; }));
}

// The centre pixel's red of the back buffer after one present of a frame cleared to `grey`.
int PresentGrey(IDirect3DDevice9* device, int grey) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(grey, grey, grey), 1.0f, 0);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* memory = nullptr;
  int red = -1;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
      SUCCEEDED(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(back, memory))) {
    D3DLOCKED_RECT rect;
    if (SUCCEEDED(memory->LockRect(&rect, nullptr, D3DLOCK_READONLY))) {
      red = static_cast<const uint8_t*>(rect.pBits)[32 * rect.Pitch + 32 * 4 + 2];
      memory->UnlockRect();
    }
  }
  if (memory) memory->Release();
  if (back) back->Release();
  return red;
}

}  // namespace

TEST(Post, AttachesOnlyToTheImportAndBrightensTheFrame) {
  std::string log = FreshFolder("post_attach") + "\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(Wide(log).c_str()));
  GraphicsSettings saved = g_settings.graphics;
  g_settings.graphics.postProcessing = false;
  EXPECT_FALSE(PostAttach(GetModuleHandleA(nullptr)));
  g_settings.graphics.postProcessing = true;
  EXPECT_FALSE(PostAttach(GetModuleHandleA("kernel32.dll")));
  g_settings.graphics.brightness = 2.0;
  g_settings.graphics.useGameBrightness = false;
  g_settings.graphics.sharpening = 0;
  ASSERT_TRUE(PostAttach(GetModuleHandleA(nullptr)));

  HWND window = CreateWindowExA(0, "STATIC", "post", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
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
  // A quarter grey comes out as half: the square root of 0.25.
  EXPECT_NEAR(PresentGrey(device, 64), 128, 3);
  EXPECT_NEAR(PresentGrey(device, 255), 255, 1);
  EXPECT_NEAR(PresentGrey(device, 0), 0, 1);
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  g_settings.graphics = saved;
  LogClose(false);

  std::vector<std::string> lines = LogMessages(log);
  EXPECT_TRUE(HasLine(lines, "post: d3d8.dll does not import Direct3DCreate9; post-processing unavailable"));
  EXPECT_TRUE(HasLine(lines, "post: attached to DXVK's Direct3D 9 layer"));
  EXPECT_TRUE(HasLine(lines, "post: Direct3D 9 device ready for post-processing"));
  EXPECT_TRUE(HasLine(lines, "post: running at 64x64 (format 22, multisample 0), sharpening 0%"));
  EXPECT_EQ(PostLines(lines), 4);  // nothing from the attempt with PostProcessing = 0
}
