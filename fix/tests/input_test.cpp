// The keyboard and mouse hooks on the system's DirectInput through the fix's wrapper, with real
// input events (movement keys as Enter during a movie, mod hotkeys, the key functions, one
// table for both devices); and button pictures for fonts that can't take them.
#include "standin/di_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <vector>

#include "entry_points.h"
#include "fix.h"
#include "game.h"
#include "graphics.h"
#include "icons.h"
#include "keys.h"
#include "log.h"
#include "test_device.h"
#include "test_files.h"

namespace {

void Settle() {
  for (int i = 0; i < 8; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

void Key(WORD scan, bool down) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan;
  in.ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP);
  SendInput(1, &in, sizeof in);
}

std::string Pressed(IDirectInputDevice8A* keyboard) {
  uint8_t s[256];
  if (FAILED(keyboard->GetDeviceState(sizeof s, s))) return "error";
  std::string keys;
  for (int c = 0; c < 256; ++c)
    if (s[c] & 0x80) keys += (keys.empty() ? "" : ",") + std::to_string(c);
  return keys;
}

std::string Events(IDirectInputDevice8A* keyboard) {
  DIDEVICEOBJECTDATA data[32];
  DWORD n = 32;
  if (FAILED(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0))) return "error";
  std::string events;
  for (DWORD i = 0; i < n; ++i)
    events += (events.empty() ? "" : ",") + std::to_string(data[i].dwOfs) + (data[i].dwData & 0x80 ? "+" : "-");
  return events;
}

int Count(const std::vector<std::string>& lines, const std::string& pattern) {
  int n = 0;
  for (const std::string& l : lines) n += std::regex_match(l, std::regex(pattern));
  return n;
}

}  // namespace

TEST(Keys, MovieKeysHotkeysAndOneTableForBoth) {
  Settings saved = g_settings;
  g_settings.graphics.enabled = true;
  g_settings.graphics.displayMode = DisplayMode::Windowed;
  std::wstring log = FreshFolderW(L"keys") + L"\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(log.c_str()));
  HWND window = CreateWindowExW(0, L"STATIC", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 320, 240, nullptr,
                                nullptr, nullptr, nullptr);
  SetForegroundWindow(window);
  Settle();

  IDirectInput8A* input = nullptr;
  ASSERT_EQ(QF_DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&input), nullptr),
            DI_OK);
  IDirectInputDevice8A *keyboard = nullptr, *mouse = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  EXPECT_EQ(KeysKeyboardSeen(), 1);
  DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 32};
  KeyboardFormat keys;
  MouseFormat mice;
  keyboard->SetDataFormat(&keys.format);
  keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
  EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY), DI_OK);
  // Read in the background: other test programs' windows may take the focus on this display.
  EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  mouse->SetDataFormat(&mice.format);
  EXPECT_EQ(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  Settle();
  Events(keyboard);

  // While a movie shows, W reaches the game as Enter, and its release as Enter's release.
  GraphicsNoteMoviePicture();
  Key(0x11, true);
  Settle();
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Pressed(keyboard), "28");
  EXPECT_EQ(KeysIsDown(0x11), 1);
  Key(0x11, false);
  Settle();
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Events(keyboard), "28+,28-");
  EXPECT_EQ(KeysIsDown(0x11), 0);
  // Once the movie is gone, W is W again.
  Sleep(200);
  Key(0x11, true);
  Key(0x11, false);
  Settle();
  EXPECT_EQ(Events(keyboard), "17+,17-");

  // A mod's hotkey never reaches the game; each press is counted, and taken once.
  KeysRegisterHotkey(0x1E);
  KeysTakePress(0x1E);
  for (int i = 0; i < 2; ++i) {
    Key(0x1E, true);
    Key(0x1E, false);
  }
  Key(0x20, true);
  Key(0x20, false);
  Settle();
  EXPECT_EQ(Events(keyboard), "32+,32-");
  EXPECT_EQ(KeysTakePress(0x1E), 2);
  EXPECT_EQ(KeysTakePress(0x1E), 0);
  KeysSimulatePress(0x1E);
  EXPECT_EQ(KeysTakePress(0x1E), 1);
  EXPECT_EQ(KeysTakePress(0x20), 1);
  EXPECT_EQ(KeysTakePress(300), 0);

  // The keyboard's and the mouse's hooks share the system's one table: both still work.
  DIMOUSESTATE m;
  EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  Key(0x1E, true);
  Settle();
  EXPECT_EQ(Pressed(keyboard), "");
  Key(0x1E, false);
  Settle();

  keyboard->Release();
  mouse->Release();
  input->Release();
  DestroyWindow(window);
  LogClose(false);
  g_settings = saved;
  std::vector<std::string> lines = LogMessages(log);
  EXPECT_EQ(Count(lines, R"(keyboard: sharing the keyboard so the Windows key and system hotkeys work \(game asked 0x16\))"), 1)
      << testing::PrintToString(lines);
  EXPECT_EQ(Count(lines, R"(mouse: windowed mode - sharing the mouse so the Windows cursor can leave the game)"), 1);
  EXPECT_EQ(Count(lines, R"(input: registered dynamic mod hotkey \(DIK 0x1e\))"), 1);
  EXPECT_EQ(Count(lines, R"(keyboard: hotkey \(code 0x1e\) pressed)"), 3);
}

namespace {

// A font object as the game's loader leaves it, over a real texture.
struct TestFont {
  std::vector<uint8_t> object = std::vector<uint8_t>(kFontObjectSize, 0);
  uint8_t metrics[64] = {};
  IDirect3DTexture8* texture = nullptr;
  TestFont(IDirect3DDevice8* device, int texW, int texH, int usedW, int usedH, D3DFORMAT format = D3DFMT_A4R4G4B4,
           int realW = 0, int realH = 0) {
    if (!realW) realW = texW, realH = texH;
    device->CreateTexture(realW, realH, 1, 0, format, D3DPOOL_MANAGED, &texture);
    if (texture && format == D3DFMT_A4R4G4B4) {
      D3DLOCKED_RECT r;
      if (SUCCEEDED(texture->LockRect(0, &r, nullptr, 0))) {
        for (int y = 0; y < usedH && y < realH; ++y)
          for (int x = 0; x < usedW && x < realW; ++x) reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = 0xFFFF;
        texture->UnlockRect(0);
      }
    }
    metrics[kFontMetricsPart + 2] = 16;
    metrics[kFontMetricsPart + 3] = 10;
    metrics[kFontMetricsPart + 10] = 12;
    const float references[2] = {16, 16};
    std::memcpy(metrics + kFontMetricsPart + 12, references, 8);
    Put<void*>(kFontMetrics, metrics);
    Put<uint16_t>(kFontUsedWidth, static_cast<uint16_t>(usedW));
    Put<uint16_t>(kFontUsedHeight, static_cast<uint16_t>(usedH));
    Put<IDirect3DTexture8*>(kFontTexture, texture);
    Put<int32_t>(kFontTextureWidth, texW);
    Put<int32_t>(kFontTextureHeight, texH);
  }
  ~TestFont() {
    if (texture) texture->Release();
  }
  template <typename T>
  void Put(uint32_t offset, T value) {
    std::memcpy(object.data() + offset, &value, sizeof value);
  }
  void* Glyph(int code) const {
    void* p;
    std::memcpy(&p, object.data() + kFontGlyphs + 4 * code, 4);
    return p;
  }
  int Pictures() const {
    int n = 0;
    for (int c = 16; c < 32; ++c) n += Glyph(c) != nullptr;
    return n;
  }
  void* font() { return object.data(); }
};

}  // namespace

TEST(Icons, FontsThatCantTakePictures) {
  std::wstring log = FreshFolderW(L"icons") + L"\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(log.c_str()));
  TestDevice t;
  ASSERT_NE(t.device, nullptr);

  // Room: 16 pictures, known to the renderer side, letters white; freed: nothing left.
  TestFont good(t.device, 256, 256, 256, 200);
  IconsOnFontLoaded(good.font());
  EXPECT_EQ(good.Pictures(), 16);
  EXPECT_EQ(IconsIsFontTexture(good.texture), 1);
  EXPECT_EQ(IconsLettersWhite(good.texture), 1);
  EXPECT_FLOAT_EQ(IconsIconRowV(good.texture), 200.5f / 256);
  IconsOnFontFreed(good.font());
  EXPECT_EQ(good.Pictures(), 0);
  EXPECT_EQ(IconsIsFontTexture(good.texture), 0);
  EXPECT_EQ(IconsIconRowV(good.texture), 0.0f);

  // A font that has a character 16..31 of its own is left alone.
  TestFont own(t.device, 256, 256, 256, 200);
  uint8_t mine[44];
  own.Put<void*>(kFontGlyphs + 4 * 20, mine);
  IconsOnFontLoaded(own.font());
  EXPECT_EQ(own.Pictures(), 1);
  EXPECT_EQ(IconsIsFontTexture(own.texture), 1);
  IconsOnFontFreed(own.font());
  EXPECT_EQ(own.Glyph(20), mine);

  // A texture of another format, or smaller than the font says: not drawn into.
  TestFont other(t.device, 128, 64, 128, 20, D3DFMT_A8R8G8B8);
  IconsOnFontLoaded(other.font());
  TestFont small(t.device, 256, 256, 256, 200, D3DFMT_A4R4G4B4, 64, 64);
  IconsOnFontLoaded(small.font());
  EXPECT_EQ(other.Pictures() + small.Pictures(), 0);
  IconsOnFontFreed(other.font());
  IconsOnFontFreed(small.font());

  // Metrics that can't be read, and a font object that can't: nothing happens.
  TestFont lost(t.device, 64, 64, 64, 20);
  lost.Put<void*>(kFontMetrics, reinterpret_cast<void*>(0x10));
  IconsOnFontLoaded(lost.font());
  EXPECT_EQ(lost.Pictures(), 0);
  void* none = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  IconsOnFontLoaded(none);
  IconsOnFontFreed(none);
  VirtualFree(none, 0, MEM_RELEASE);

  // Sixteen fonts with pictures at once; a seventeenth gets none.
  std::vector<TestFont*> many;
  for (int i = 0; i < 17; ++i) {
    many.push_back(new TestFont(t.device, 128, 64, 128, 20));
    IconsOnFontLoaded(many.back()->font());
  }
  EXPECT_EQ(many[15]->Pictures(), 16);
  EXPECT_EQ(many[16]->Pictures(), 0);
  for (TestFont* f : many) {
    IconsOnFontFreed(f->font());
    EXPECT_EQ(f->Pictures(), 0);
    delete f;
  }
  LogClose(false);

  std::vector<std::string> lines = LogMessages(log);
  SCOPED_TRACE(testing::PrintToString(lines));
  EXPECT_EQ(Count(lines, R"(icons: font [0-9A-F]{8} \(256x200, capital 10px\): 13 px icons, letters white)"), 1);
  EXPECT_EQ(Count(lines, R"(icons: font [0-9A-F]{8} already uses character 0x14; left alone)"), 1);
  EXPECT_EQ(Count(lines, R"(icons: could not draw into font [0-9A-F]{8})"), 2);
  EXPECT_EQ(Count(lines, R"(icons: too many fonts)"), 1);
}
