// Parts of the renderer side on the test process: the fix's folder, DXVK's configuration file,
// and the fade report on a device of the system's Direct3D 8.
#include <windows.h>

#include <d3d8.h>
#include <gtest/gtest.h>

#include <cstring>

#include "device_hooks.h"
#include "draw_hooks.h"
#include "files.h"
#include "fix.h"
#include "graphics.h"
#include "log.h"
#include "screen_copies.h"
#include "test_device.h"
#include "test_files.h"

// The result is the folder without its closing backslash, cut at the last one, and the characters
// are wide so that a Japanese path comes through unchanged.
TEST(FixFolder, TheFixsFilesMustFitBesideTheGame) {
  wchar_t folder[MAX_PATH];
  EXPECT_TRUE(FixFolderOf(L"C:\\Games\\Quennet\\quennet.exe", folder));
  EXPECT_STREQ(folder, L"C:\\Games\\Quennet");
  EXPECT_TRUE(FixFolderOf(L"D:\\\x30B2\x30FC\x30E0\\quennet.exe", folder));
  EXPECT_STREQ(folder, L"D:\\\x30B2\x30FC\x30E0");
  EXPECT_FALSE(FixFolderOf(L"quennet.exe", folder));
  // A bare file name has no folder to cut off. The buffer still held the path of the call before,
  // so this also checks that a failure empties it.
  EXPECT_STREQ(folder, L"");
  // "\QuennetFix.ini" is 15 characters: a folder of 244 leaves room for it, 245 doesn't.
  std::wstring fits = L"C:\\" + std::wstring(241, L'f'), over = fits + L"f";
  // 244 characters of folder, 15 of file name and the terminating null make 260, exactly MAX_PATH.
  EXPECT_TRUE(FixFolderOf((fits + L"\\quennet.exe").c_str(), folder));
  EXPECT_FALSE(FixFolderOf((over + L"\\quennet.exe").c_str(), folder));
  // At 303 characters the folder alone is longer than the buffer, so the length has to be checked
  // before anything is copied.
  EXPECT_FALSE(FixFolderOf((L"C:\\" + std::wstring(300, L'x') + L"\\quennet.exe").c_str(), folder));
}

TEST(DxvkConfig, WrittenFromTheSettings) {
  struct Case {
    int anisotropy;
    double bias;
    bool vsync, showFps;
    const char* hudBefore;  // null: not set
    const char* text;
    const char* hud;
  };
  // An anisotropy or bias of 0 leaves its line out of the file, while vsync is written either way,
  // as 1 or 0.
  const Case cases[] = {
      {16, -2.0, true, false, nullptr,
       "# Written by Quennet Fix at every launch from QuennetFix.ini - edit QuennetFix.ini instead.\r\n"
       "d3d9.samplerAnisotropy = 16\r\nd3d9.samplerLodBias = -2.00\r\nd3d9.presentInterval = 1\r\n"
       "d3d9.maxFrameLatency = 1\r\n",
       ""},
      {0, 0, true, true, nullptr,
       "# Written by Quennet Fix at every launch from QuennetFix.ini - edit QuennetFix.ini instead.\r\n"
       "d3d9.presentInterval = 1\r\nd3d9.maxFrameLatency = 1\r\n",
       "fps"},
      {4, 0.25, false, true, "devinfo",
       "# Written by Quennet Fix at every launch from QuennetFix.ini - edit QuennetFix.ini instead.\r\n"
       "d3d9.samplerAnisotropy = 4\r\nd3d9.samplerLodBias = 0.25\r\nd3d9.presentInterval = 0\r\n"
       "d3d9.maxFrameLatency = 1\r\n",
       "devinfo"},
  };
  // The loop overwrites the process-wide settings, so they are put back at the end. Only EXPECT
  // checks are used in between, and these don't leave the test early.
  Settings saved = g_settings;
  for (const Case& c : cases) {
    std::wstring folder = FreshFolderW(L"dxvk_conf");
    g_settings.graphics.anisotropicFiltering = c.anisotropy;
    g_settings.graphics.textureLodBias = c.bias;
    g_settings.graphics.vsync = c.vsync;
    g_settings.graphics.showFps = c.showFps;
    // A null value deletes the variable, which clears the "fps" or other value an earlier case
    // left in the process. In the last case "devinfo" is already set and must survive although
    // showFps is on.
    SetEnvironmentVariableA("DXVK_HUD", c.hudBefore);
    GraphicsWriteDxvkConfig(folder);
    EXPECT_EQ(ReadText(folder + L"\\dxvk.conf"), c.text);
    char value[MAX_PATH] = "";
    GetEnvironmentVariableA("DXVK_HUD", value, MAX_PATH);
    EXPECT_STREQ(value, c.hud);
    wchar_t path[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"DXVK_CONFIG_FILE", path, MAX_PATH);
    EXPECT_EQ(std::wstring(path), folder + L"\\dxvk.conf");
    GetEnvironmentVariableW(L"DXVK_LOG_PATH", path, MAX_PATH);
    EXPECT_EQ(std::wstring(path), folder + L"\\logs");
    GetEnvironmentVariableA("DXVK_LOG_LEVEL", value, MAX_PATH);
    EXPECT_STREQ(value, "warn");
  }
  // A folder that isn't there: no file, nothing set.
  SetEnvironmentVariableW(L"DXVK_CONFIG_FILE", nullptr);
  GraphicsWriteDxvkConfig(FreshFolderW(L"dxvk_conf") + L"\\missing");
  // With no buffer the call returns the size needed, which is at least 1 for a variable that
  // exists, so 0 means it isn't set.
  EXPECT_EQ(GetEnvironmentVariableW(L"DXVK_CONFIG_FILE", nullptr, 0), 0u);
  g_settings = saved;
}

namespace {

// The layout has to match D3DFVF_XYZ | D3DFVF_DIFFUSE (0x42): three floats, then the colour with
// alpha in its top byte, 16 bytes in all.
struct Vertex {
  float x, y, z;
  DWORD colour;
};

}  // namespace

// The reports are checked only through the log: each draw has its own primitive count where it
// must be told apart, and the lines are read back after the log is closed.
TEST(FadeReport, TextureFactorMaterialAndVertexAlpha) {
  std::wstring log = FreshFolderW(L"fade") + L"\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(log.c_str()));
  TestDevice t;
  ASSERT_NE(t.device, nullptr);
  IDirect3DDevice8* d = t.device;
  // The object at (1, 2, 3), the camera at the origin.
  D3DMATRIX world = {}, view = {};
  // Direct3D keeps the translation in the fourth row. The distance is the square root of 1 + 4 +
  // 9, logged as 3.74.
  world._11 = world._22 = world._33 = world._44 = 1, world._41 = 1, world._42 = 2, world._43 = 3;
  view._11 = view._22 = view._33 = view._44 = 1;
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetTransform(D3DTS_VIEW, &view);

  // Blending off: nothing is examined.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  GraphicsFadeReport(d, 2, 0, 4);
  // The texture factor's alpha on stage 0.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  // SELECTARG1 passes the first argument through alone, so from here ALPHAARG1 decides where the
  // alpha comes from.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  GraphicsFadeReport(d, 2, 0, 4);
  GraphicsFadeReport(d, 2, 0, 4);  // the same states: no second state line
  // The material's alpha with lighting.
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  D3DMATERIAL8 material = {};
  // 0.25 of 255 is 63.75, which is logged as 64.
  material.Diffuse.a = 0.25f;
  d->SetMaterial(&material);
  GraphicsFadeReport(d, 6, 0, 8);

  // Vertex alpha, once a level (not a "cas" scene) is loaded.
  FilesHookOpens();
  HANDLE none = FilesCreateFileHook("data\\game\\forest01.scw", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The file needn't exist: the test wants only the level line that the open call logs.
  if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
  // Without lighting, the diffuse colour comes from the vertices and no longer from the material.
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb), D3D_OK);
  Vertex* v = nullptr;
  vb->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0);
  // The alphas are 0x64 = 100 and 0x78 = 120, average 110. The quad's centre (1, 1, 0) is moved by
  // the world matrix to (2, 3, 3), and the square root of 22 gives 4.69.
  const Vertex quad[4] = {{0, 0, 0, 0x64FFFFFF}, {2, 0, 0, 0x64FFFFFF}, {0, 2, 0, 0x78FFFFFF}, {2, 2, 0, 0x78FFFFFF}};
  std::memcpy(v, quad, sizeof quad);
  vb->Unlock();
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d->SetStreamSource(0, vb, sizeof(Vertex));
  GraphicsFadeReport(d, 2, 0, 4);
  GraphicsFadeReport(d, 2, 0, 4);  // the same draw, the same alpha: nothing new
  // Ranges that lie past the buffer, also where 32-bit byte offsets would wrap into it: not read.
  GraphicsFadeReport(d, 3, 0x10000000, 4);
  // 0x10000001 vertices of 16 bytes are 0x100000010 bytes, which 32 bits would cut to 16, well
  // inside the 64-byte buffer.
  GraphicsFadeReport(d, 5, 0, 0x10000001);
  // Vertices 3 and 4 are asked for, but 3 is the last: the range ends at byte 80 of 64.
  GraphicsFadeReport(d, 7, 3, 2);
  vb->Release();
  LogClose(false);

  std::vector<std::string> lines = LogMessages(log);
  auto has = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
  EXPECT_EQ(has("fade frame 0: alpha 128 (texture factor) | object at (1.0, 2.0, 3.0), 3.74 from the camera | prims 2"),
            2);
  EXPECT_EQ(has("fade frame 0: alpha 64 (material) | object at (1.0, 2.0, 3.0), 3.74 from the camera | prims 6"), 1);
  EXPECT_EQ(has("level: loading forest01.scw"), 1);
  EXPECT_EQ(has("fade frame 0: vertex alpha 100-120 (avg 110) | centre (2.0, 3.0, 3.0), 4.69 from the camera at "
                "(-0.0, -0.0, -0.0) | zwrite=1 alphatest=0 ref=0 | fvf=0x42 prims=2 verts=4"),
            1)
      << testing::PrintToString(lines);
  // The space after the number keeps "prims=3" from also matching a longer number such as 30.
  for (const char* prims : {"prims=3 ", "prims=5 ", "prims=7 "})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find("vertex alpha") != std::string::npos &&
                                                               l.find(prims) != std::string::npos; }),
              0)
        << prims;
  int states = 0;
  // Searching backwards from position 0 can match only at the start of the line, so this counts
  // lines that begin with the prefix.
  for (const std::string& l : lines) states += l.rfind("fade: blend ", 0) == 0;
  EXPECT_EQ(states, 3);  // texture factor, material, vertex alpha: three combinations
}

TEST(HudStatistics, TheMinuteLines) {
  HudStatistics h;
  // Each counter gets a different number, so two of them swapped in the text would show.
  h.sharpened = 120, h.otherVertexType = 1, h.untextured = 2, h.screenCopies = 3, h.text = 4, h.ownShader = 5,
  h.otherBlending = 6, h.otherProjection = 7;
  // Only the second slot is filled, and just one blending line is expected: the slots left at
  // their defaults must print nothing.
  h.blending[1] = {{4, 2, 0, 2, 2, 0, 1}, 6};
  EXPECT_EQ(HudStatisticsLines(h),
            (std::vector<std::string>{
                "graphics: HUD pictures in the last minute: 120 sharpened; not: 1 other vertex type, 2 untextured, 3 "
                "screen copies, 4 text, 5 own shader, 6 other blending, 7 other projection",
                "graphics:   blending not sharpened: colour op 4 (2,0) alpha op 2 (2,0) stage 2 op 1 - 6 draws"}));
}
