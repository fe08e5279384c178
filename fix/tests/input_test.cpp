// The keyboard and mouse hooks on the system's DirectInput through the fix's wrapper, with real
// input events (movement keys as Enter during a movie, mod hotkeys, the key functions, one
// table for both devices, the logo skipper's Enter); the virtual pad's methods as DirectInput
// specifies them; A as Start during movies with an SDL3 virtual joystick; the game's saved pad
// layout; and button pictures for fonts that can't take them.
#include "standin/di_formats.h"
#include "standin/virtual_joystick.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <vector>

#include "entry_points.h"
#include "files.h"
#include "gamepad.h"
#include "fix.h"
#include "game.h"
#include "graphics.h"
#include "icons.h"
#include "keys.h"
#include "log.h"
#include "movies.h"
#include "test_device.h"
#include "test_files.h"

namespace {

// Drains the thread's message queue eight times with 10 ms between rounds, about 80 ms in all, so
// injected input has time to arrive before a check reads it. That wait counts against the movie
// signal too, which is why the movie tests call GraphicsNoteMoviePicture again after it.
void Settle() {
  for (int i = 0; i < 8; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

// Sends the key by scan code, which for these plain keys equals DirectInput's offset: Key(0x11)
// turns up as 17 in Pressed and Events. The extended-key flag is not set, so keys that need it
// can't be sent this way.
void Key(WORD scan, bool down) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan;
  in.ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP);
  SendInput(1, &in, sizeof in);
}

// Gives the offsets of all keys held now, in decimal, ascending and separated by commas. Only the
// high bit of a state byte means down. A failed read gives "error", which no expected text
// matches, so it can't pass for "no key".
std::string Pressed(IDirectInputDevice8A* keyboard) {
  uint8_t s[256];
  if (FAILED(keyboard->GetDeviceState(sizeof s, s))) return "error";
  std::string keys;
  for (int c = 0; c < 256; ++c)
    if (s[c] & 0x80) keys += (keys.empty() ? "" : ",") + std::to_string(c);
  return keys;
}

// Gives the buffered events in order, "+" for a press and "-" for a release, so Enter tapped once
// is "28+,28-". With flags 0 the read also removes what it returns: each call covers only the time
// since the last, and a bare call serves to empty the buffer.
std::string Events(IDirectInputDevice8A* keyboard) {
  DIDEVICEOBJECTDATA data[32];
  // On input the room in data, on output the number of events copied, which bounds the loop below.
  DWORD n = 32;
  if (FAILED(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0))) return "error";
  std::string events;
  for (DWORD i = 0; i < n; ++i)
    events += (events.empty() ? "" : ",") + std::to_string(data[i].dwOfs) + (data[i].dwData & 0x80 ? "+" : "-");
  return events;
}

// SDL3.dll is looked for in the game folder: the one the launcher installs.
void GameFolderWithSdl() {
  std::wstring folder = BinDirW() + L"fix_sdl3";
  lstrcpynW(g_gameFolder, folder.c_str(), MAX_PATH);
}

// The result is null if creation failed. Otherwise the caller owns the reference and releases it.
IDirectInput8A* WrappedInput() {
  IDirectInput8A* input = nullptr;
  QF_DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                        reinterpret_cast<void**>(&input), nullptr);
  return input;
}

// The pattern must match the whole line, not a part of it, so parentheses, dots and backslashes in
// the expected text have to be escaped.
int Count(const std::vector<std::string>& lines, const std::string& pattern) {
  int n = 0;
  for (const std::string& l : lines) n += std::regex_match(l, std::regex(pattern));
  return n;
}

}  // namespace

TEST(Keys, MovieKeysHotkeysAndOneTableForBoth) {
  // The settings are global to the test program, so they are put back at the end for the tests
  // that follow.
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
  // Room for 32 events, as many as one call of Events can fetch. Without a buffer size the device
  // keeps no events at all, and on a system device it has to be set before Acquire.
  DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 32};
  KeyboardFormat keys;
  MouseFormat mice;
  keyboard->SetDataFormat(&keys.format);
  keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
  // These flags are 0x2, 0x4 and 0x10, which add up to the 0x16 in the log line checked at the
  // end. The second call passes other flags and so can't be the line that is counted there.
  EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY), DI_OK);
  // Read in the background: other test programs' windows may take the focus on this display.
  EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  mouse->SetDataFormat(&mice.format);
  EXPECT_EQ(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  Settle();
  // Throws away whatever was buffered since Acquire, so the first check sees only its own key.
  Events(keyboard);

  // While a movie shows, W reaches the game as Enter, and its release as Enter's release.
  GraphicsNoteMoviePicture();
  // The movie signal wears off by itself, so it is given before the press and again after each
  // wait. If it lapsed between press and release, the two could reach the game as different keys.
  Key(0x11, true);
  Settle();
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Pressed(keyboard), "28");
  // KeysIsDown goes by the physical key: it reports W as down while the game's state shows only
  // Enter (28).
  EXPECT_EQ(KeysIsDown(0x11), 1);
  Key(0x11, false);
  Settle();
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Events(keyboard), "28+,28-");
  EXPECT_EQ(KeysIsDown(0x11), 0);
  // Once the movie is gone, W is W again.
  Sleep(200);
  // Both events are sent before any message is pumped, so only the buffer can show this tap; a
  // state read after the wait would find the key up again.
  Key(0x11, true);
  Key(0x11, false);
  Settle();
  EXPECT_EQ(Events(keyboard), "17+,17-");

  // A mod's hotkey never reaches the game; each press is counted, and taken once.
  KeysRegisterHotkey(0x1E);
  // Presses are counted from before the registration too, so this takes what is there and the
  // count below starts from zero.
  KeysTakePress(0x1E);
  for (int i = 0; i < 2; ++i) {
    Key(0x1E, true);
    Key(0x1E, false);
  }
  // An ordinary key as the control: its 32 must come through while both hotkey presses before it
  // are missing from the same buffer.
  Key(0x20, true);
  Key(0x20, false);
  Settle();
  EXPECT_EQ(Events(keyboard), "32+,32-");
  EXPECT_EQ(KeysTakePress(0x1E), 2);
  EXPECT_EQ(KeysTakePress(0x1E), 0);
  // A simulated press adds to the count without any key event, and so is not among the presses
  // logged at the end.
  KeysSimulatePress(0x1E);
  EXPECT_EQ(KeysTakePress(0x1E), 1);
  // This key was never registered as a hotkey, yet its press was counted: registering decides what
  // is hidden from the game, not what is counted.
  EXPECT_EQ(KeysTakePress(0x20), 1);
  // A code beyond the 256 keys must give 0 and not index past the table.
  EXPECT_EQ(KeysTakePress(300), 0);

  // The logo skipper presses Enter while the opening logos play, in the state and as events.
  Settings before = g_settings;
  // Only this field is changed, and it is put back before the hotkey check below, so no made-up
  // Enter can mix with the real keys there.
  g_settings.skipOpeningLogos = true;
  // Empties the buffer first; the next events must all come from the logo skipper.
  Events(keyboard);
  MoviesOnOpen("data\\movies\\LOGOS.bik");
  Sleep(250);
  GraphicsNoteMoviePicture();
  // The order of these two reads matters. The state read finds Enter down, and the event read
  // after it returns just the release, so the press the game saw in the state is not repeated as
  // an event.
  EXPECT_EQ(Pressed(keyboard), "28");
  EXPECT_EQ(Events(keyboard), "28-");
  Sleep(260);
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Events(keyboard), "28+");
  MoviesOnOpen("data\\movies\\intro_fmv.bik");  // another movie stops it
  // Enter was down when the other movie opened, so a release must still be delivered, or the game
  // would go on seeing it held. The empty read after another 260 ms shows that no new press
  // follows.
  EXPECT_EQ(Events(keyboard), "28-");
  Sleep(260);
  GraphicsNoteMoviePicture();
  EXPECT_EQ(Events(keyboard), "");
  g_settings.skipOpeningLogos = before.skipOpeningLogos;

  // The keyboard's and the mouse's hooks share the system's one table: both still work.
  DIMOUSESTATE m;
  // The mouse read goes first, then the keyboard must still hide the hotkey. If one device's hook
  // had displaced the other's, one of the two checks would fail.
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
  // The log is closed before it is read back, so that all its lines are there.
  LogClose(false);
  g_settings = saved;
  std::vector<std::string> lines = LogMessages(log);
  EXPECT_EQ(Count(lines, R"(keyboard: sharing the keyboard so the Windows key and system hotkeys work \(game asked 0x16\))"), 1)
      << testing::PrintToString(lines);
  EXPECT_EQ(Count(lines, R"(mouse: windowed mode - sharing the mouse so the Windows cursor can leave the game)"), 1);
  EXPECT_EQ(Count(lines, R"(input: registered dynamic mod hotkey \(DIK 0x1e\))"), 1);
  // Two presses from the loop and one from the shared-table check make three.
  EXPECT_EQ(Count(lines, R"(keyboard: hotkey \(code 0x1e\) pressed)"), 3);
}

namespace {

// A font object as the game's loader leaves it, over a real texture.
struct TestFont {
  // Zeroed, so every glyph pointer starts as null and a font has no characters until a test puts
  // one in.
  std::vector<uint8_t> object = std::vector<uint8_t>(kFontObjectSize, 0);
  // The object stores a raw pointer to this member, and the destructor releases the texture. A
  // TestFont must therefore never be copied or moved, which is why the list of many fonts holds
  // pointers.
  uint8_t metrics[64] = {};
  IDirect3DTexture8* texture = nullptr;
  // texW and texH are what the font object claims, usedW and usedH the part its letters fill.
  // realW and realH give the texture another true size; left at zero, it is as large as claimed.
  TestFont(IDirect3DDevice8* device, int texW, int texH, int usedW, int usedH, D3DFORMAT format = D3DFMT_A4R4G4B4,
           int realW = 0, int realH = 0) {
    if (!realW) realW = texW, realH = texH;
    device->CreateTexture(realW, realH, 1, 0, format, D3DPOOL_MANAGED, &texture);
    if (texture && format == D3DFMT_A4R4G4B4) {
      D3DLOCKED_RECT r;
      if (SUCCEEDED(texture->LockRect(0, &r, nullptr, 0))) {
        // 0xFFFF is full alpha and full colour in A4R4G4B4, which is what makes the letters count
        // as white. The loop is also bounded by the real size, as a font may claim more than its
        // texture has.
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
  // Copies exactly sizeof(T) bytes, so callers name T to fix the width of the field: a plain int
  // passed for a 16-bit field would overwrite its neighbour. memcpy also spares any concern about
  // alignment.
  template <typename T>
  void Put(uint32_t offset, T value) {
    std::memcpy(object.data() + offset, &value, sizeof value);
  }
  // Glyph pointers lie 4 bytes apart and are 4 bytes long, so this holds for a 32-bit build only.
  void* Glyph(int code) const {
    void* p;
    std::memcpy(&p, object.data() + kFontGlyphs + 4 * code, 4);
    return p;
  }
  // Counts every non-null glyph in 16..31, whoever put it there: a font with one such character of
  // its own gives 1 with no picture added.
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
  // The letters fill rows 0 to 199, so the icons begin at row 200. The half aims at the middle of
  // that texel row, and 256 is the texture's height.
  EXPECT_FLOAT_EQ(IconsIconRowV(good.texture), 200.5f / 256);
  IconsOnFontFreed(good.font());
  EXPECT_EQ(good.Pictures(), 0);
  EXPECT_EQ(IconsIsFontTexture(good.texture), 0);
  EXPECT_EQ(IconsIconRowV(good.texture), 0.0f);

  // A font that has a character 16..31 of its own is left alone.
  TestFont own(t.device, 256, 256, 256, 200);
  // Only the address matters. It goes in as character 20, the 0x14 of the log line, and must still
  // be there after the font is freed.
  uint8_t mine[44];
  own.Put<void*>(kFontGlyphs + 4 * 20, mine);
  IconsOnFontLoaded(own.font());
  EXPECT_EQ(own.Pictures(), 1);
  // Getting no pictures doesn't make the font unknown: its texture is still recognised as a
  // font's.
  EXPECT_EQ(IconsIsFontTexture(own.texture), 1);
  IconsOnFontFreed(own.font());
  EXPECT_EQ(own.Glyph(20), mine);

  // A texture of another format, or smaller than the font says: not drawn into.
  TestFont other(t.device, 128, 64, 128, 20, D3DFMT_A8R8G8B8);
  IconsOnFontLoaded(other.font());
  // Claims 256x256 over a texture of 64x64, so drawing below row 200 would write past the locked
  // memory. This font and the one before it are the two "could not draw" lines.
  TestFont small(t.device, 256, 256, 256, 200, D3DFMT_A4R4G4B4, 64, 64);
  IconsOnFontLoaded(small.font());
  EXPECT_EQ(other.Pictures() + small.Pictures(), 0);
  IconsOnFontFreed(other.font());
  IconsOnFontFreed(small.font());

  // Metrics that can't be read, and a font object that can't: nothing happens.
  TestFont lost(t.device, 64, 64, 64, 20);
  // The lowest 64 KB of a Windows process are never mapped, so reading the metrics through this
  // pointer faults.
  lost.Put<void*>(kFontMetrics, reinterpret_cast<void*>(0x10));
  IconsOnFontLoaded(lost.font());
  EXPECT_EQ(lost.Pictures(), 0);
  // The page is committed but forbids every access, so even the first read of the font object
  // faults, on loading as well as on freeing.
  void* none = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  IconsOnFontLoaded(none);
  IconsOnFontFreed(none);
  VirtualFree(none, 0, MEM_RELEASE);

  // Sixteen fonts with pictures at once; a seventeenth gets none.
  std::vector<TestFont*> many;
  // The fonts loaded earlier take none of the sixteen places: those registered were freed, and the
  // one with unreadable metrics got no pictures.
  for (int i = 0; i < 17; ++i) {
    many.push_back(new TestFont(t.device, 128, 64, 128, 20));
    IconsOnFontLoaded(many.back()->font());
  }
  EXPECT_EQ(many[15]->Pictures(), 16);
  EXPECT_EQ(many[16]->Pictures(), 0);
  // The seventeenth font is freed as well, which must do no harm although it was turned away.
  // Freeing comes before delete because it still works on the font object.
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

namespace {

// The two GUIDs differ in one byte, 2A against 2C. The first is also written out as text in the
// saved layout of the last test, so the two must be changed together.
const GUID kPad1 = {0x6B1F3C2A, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}};
const GUID kPad2 = {0x6B1F3C2C, 0x8E4D, 0x4F61, {0x9A, 0x2C, 0x51, 0x7E, 0x0D, 0x33, 0xA4, 0x10}};

BOOL CALLBACK CountDevice(const DIDEVICEINSTANCEA* device, void* ref) {
  auto* names = static_cast<std::vector<std::string>*>(ref);
  names->push_back(device->tszInstanceName);
  return DIENUM_CONTINUE;
}

// Passed through the enumeration as its user pointer: it collects the results and tells the
// callback whether to stop.
struct Objects {
  std::vector<std::string> names;
  bool stopAfterFirst = false;
};
BOOL CALLBACK ListObject(const DIDEVICEOBJECTINSTANCEA* object, void* ref) {
  auto* o = static_cast<Objects*>(ref);
  o->names.push_back(std::string(object->tszName) + "@" + std::to_string(object->dwOfs));
  return o->stopAfterFirst ? DIENUM_STOP : DIENUM_CONTINUE;
}

// Keeps only names that begin with the virtual pad's, so keyboards, mice and real controllers
// attached to the machine don't change the result.
std::vector<std::string> Enumerate(IDirectInput8A* input, DWORD type, DWORD flags) {
  std::vector<std::string> names;
  input->EnumDevices(type, &CountDevice, &names, flags);
  std::vector<std::string> pads;
  for (const std::string& n : names)
    if (n.rfind("Quennet Fix Gamepad", 0) == 0) pads.push_back(n);
  return pads;
}

}  // namespace

TEST(VirtualPad, MethodsAnswerAsDirectInputDoes) {
  GameFolderWithSdl();
  Settings saved = g_settings;
  IDirectInput8A* input = WrappedInput();
  ASSERT_NE(input, nullptr);
  using Names = std::vector<std::string>;
  EXPECT_EQ(Enumerate(input, DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY),
            (Names{"Quennet Fix Gamepad", "Quennet Fix Gamepad 2"}));
  EXPECT_EQ(Enumerate(input, DI8DEVTYPE_GAMEPAD, 0), (Names{"Quennet Fix Gamepad", "Quennet Fix Gamepad 2"}));
  EXPECT_EQ(Enumerate(input, DI8DEVCLASS_GAMECTRL, DIEDFL_FORCEFEEDBACK), Names{});
  EXPECT_EQ(Enumerate(input, DI8DEVCLASS_KEYBOARD, 0), Names{});
  EXPECT_EQ(input->GetDeviceStatus(kPad2), DI_OK);
  // Without the second pad, its GUID goes to the system's DirectInput, which knows no such device.
  g_settings.secondController = false;
  EXPECT_EQ(Enumerate(input, DI8DEVCLASS_ALL, 0), Names{"Quennet Fix Gamepad"});
  IDirectInputDevice8A* none = nullptr;
  EXPECT_NE(input->CreateDevice(kPad2, &none, nullptr), DI_OK);
  EXPECT_EQ(none, nullptr);
  g_settings.secondController = saved.secondController;
  EXPECT_EQ(input->CreateDevice(kPad1, nullptr, nullptr), E_INVALIDARG);

  IDirectInputDevice8A* pad = nullptr;
  ASSERT_EQ(input->CreateDevice(kPad1, &pad, nullptr), DI_OK);
  IUnknown* same = nullptr;
  // The pointer is the device itself with one more reference, which the Release below gives back.
  // Without that, the final count of 0 could not be reached.
  EXPECT_EQ(pad->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, static_cast<IUnknown*>(pad));
  same->Release();
  // The device is the ANSI one, so the wide interface is refused and the out pointer, still set
  // from the call before, must be cleared.
  EXPECT_EQ(pad->QueryInterface(IID_IDirectInputDevice8W, reinterpret_cast<void**>(&same)), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);

  // Acquiring needs a format; the format can't change while acquired.
  JoyFormat joy;
  EXPECT_EQ(pad->Acquire(), E_INVALIDARG);
  EXPECT_EQ(pad->SetDataFormat(nullptr), E_INVALIDARG);
  EXPECT_EQ(pad->SetDataFormat(&joy.format), DI_OK);
  uint8_t state[80];
  EXPECT_EQ(pad->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Acquire(), DI_OK);
  EXPECT_EQ(pad->Acquire(), S_FALSE);
  EXPECT_EQ(pad->SetDataFormat(&joy.format), DIERR_ACQUIRED);
  EXPECT_EQ(pad->GetDeviceState(sizeof state, nullptr), E_INVALIDARG);
  DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 4};
  EXPECT_EQ(pad->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), DI_OK);
  EXPECT_EQ(pad->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(pad->Unacquire(), DI_OK);
  EXPECT_EQ(pad->Unacquire(), S_FALSE);

  DIDEVCAPS caps = {};
  // Matches neither the current structure nor the older one below. The size field is how the pad
  // knows which of them it may fill.
  caps.dwSize = 10;
  EXPECT_EQ(pad->GetCapabilities(&caps), E_INVALIDARG);
  DIDEVCAPS_DX3 old = {};
  old.dwSize = sizeof old;
  EXPECT_EQ(pad->GetCapabilities(reinterpret_cast<DIDEVCAPS*>(&old)), DI_OK);
  // The low byte 0x15 is DirectInput's gamepad type and the 0x2 above it the standard subtype.
  EXPECT_EQ(old.dwDevType, 0x215u);
  EXPECT_EQ(old.dwButtons, 16u);
  DIDEVICEINSTANCEA info = {};
  info.dwSize = 100;
  EXPECT_EQ(pad->GetDeviceInfo(&info), E_INVALIDARG);

  // Objects: all 23 in order, by kind, and the game's offsets once mapped.
  struct Filter {
    // The kinds add up: 6 axes, 16 buttons and 1 POV make the 23. The offsets are those of
    // DIJOYSTATE, with axes from 0, POVs from 32 and buttons from 48.
    DWORD flags;
    size_t count;
    const char* first;
  };
  for (const Filter& f : {Filter{DIDFT_ALL, 23, "Left Stick X@0"}, Filter{DIDFT_AXIS, 6, "Left Stick X@0"},
                          Filter{DIDFT_BUTTON, 16, "A@48"}, Filter{DIDFT_POV, 1, "D-pad@32"}}) {
    Objects o;
    EXPECT_EQ(pad->EnumObjects(&ListObject, &o, f.flags), DI_OK);
    ASSERT_EQ(o.names.size(), f.count) << f.flags;
    EXPECT_EQ(o.names[0], f.first) << f.flags;
  }
  Objects first;
  first.stopAfterFirst = true;
  pad->EnumObjects(&ListObject, &first, DIDFT_ALL);
  EXPECT_EQ(first.names.size(), 1u);
  EXPECT_EQ(pad->EnumObjects(nullptr, nullptr, 0), E_INVALIDARG);
  DIDEVICEOBJECTINSTANCEA object = {};
  object.dwSize = sizeof object;
  EXPECT_EQ(pad->GetObjectInfo(&object, 12, DIPH_BYOFFSET), DI_OK);
  EXPECT_STREQ(object.tszName, "Right Stick X");
  EXPECT_EQ(object.dwFlags, static_cast<DWORD>(DIDOI_ASPECTPOSITION));
  // Looked up by kind and instance instead of offset: button 3 lies at 48 + 3 = 51.
  EXPECT_EQ(pad->GetObjectInfo(&object, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3), DIPH_BYID), DI_OK);
  EXPECT_STREQ(object.tszName, "Y");
  EXPECT_EQ(object.dwOfs, 51u);
  EXPECT_EQ(pad->GetObjectInfo(&object, 999, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);

  // Properties.
  DIPROPRANGE range = {{sizeof range, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0, 0};
  EXPECT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(range.lMin, 0);
  EXPECT_EQ(range.lMax, 65535);
  DIPROPDWORD dead = {{sizeof dead, sizeof(DIPROPHEADER), 20, DIPH_BYOFFSET}, 20000};
  EXPECT_EQ(pad->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
  // Cleared so that the 10000 read next can only have come from the pad, which cut the 20000 down
  // to the limit.
  dead.dwData = 0;
  EXPECT_EQ(pad->GetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
  EXPECT_EQ(dead.dwData, 10000u);  // at most 10000
  DIPROPDWORD onButton = {{sizeof onButton, sizeof(DIPROPHEADER), 48, DIPH_BYOFFSET}, 100};
  // A dead zone set on a button is accepted but not kept, so asking for it finds nothing. An
  // offset with no object at all fails already on setting.
  EXPECT_EQ(pad->SetProperty(DIPROP_DEADZONE, &onButton.diph), DI_OK);
  EXPECT_EQ(pad->GetProperty(DIPROP_DEADZONE, &onButton.diph), DIERR_OBJECTNOTFOUND);
  DIPROPDWORD nowhere = {{sizeof nowhere, sizeof(DIPROPHEADER), 999, DIPH_BYOFFSET}, 100};
  EXPECT_EQ(pad->SetProperty(DIPROP_DEADZONE, &nowhere.diph), DIERR_OBJECTNOTFOUND);
  DIPROPDWORD small = {{8, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
  EXPECT_EQ(pad->GetProperty(DIPROP_GRANULARITY, &small.diph), E_INVALIDARG);  // no room for the value
  // Starts at 7, a value no property here returns. The granularity then makes it 1 and the axis
  // mode 0, so each read shows that it wrote.
  DIPROPDWORD value = {{sizeof value, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 7};
  EXPECT_EQ(pad->GetProperty(DIPROP_GRANULARITY, &value.diph), DI_OK);
  EXPECT_EQ(value.dwData, 1u);
  EXPECT_EQ(pad->GetProperty(DIPROP_AXISMODE, &value.diph), DI_OK);
  EXPECT_EQ(value.dwData, static_cast<DWORD>(DIPROPAXISMODE_ABS));
  EXPECT_EQ(pad->GetProperty(DIPROP_FFGAIN, &value.diph), E_NOTIMPL);
  EXPECT_EQ(pad->SetProperty(DIPROP_FFGAIN, &value.diph), DI_OK);
  DIPROPSTRING name = {{sizeof name, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, {}};
  EXPECT_EQ(pad->GetProperty(DIPROP_PRODUCTNAME, &name.diph), DI_OK);
  EXPECT_STREQ(name.wsz, L"Quennet Fix Gamepad");

  // Force feedback: none.
  IDirectInputEffect* effect = reinterpret_cast<IDirectInputEffect*>(1);
  EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), E_NOTIMPL);
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(pad->EnumEffects(nullptr, nullptr, DIEFT_ALL), DI_OK);
  DIEFFECTINFOA effectInfo = {};
  effectInfo.dwSize = sizeof effectInfo;
  EXPECT_EQ(pad->GetEffectInfo(&effectInfo, GUID_ConstantForce), DIERR_DEVICENOTREG);
  EXPECT_EQ(pad->Escape(nullptr), E_NOTIMPL);
  EXPECT_EQ(pad->RunControlPanel(nullptr, 0), DI_OK);

  // Both counts must end at 0, which shows that no call above left a reference behind.
  EXPECT_EQ(pad->Release(), 0u);
  EXPECT_EQ(input->Release(), 0u);
  g_settings = saved;
}

TEST(Gamepad, AStartsDuringMoviesAndTheSavedLayout) {
  GameFolderWithSdl();
  std::wstring log = FreshFolderW(L"gamepad") + L"\\QuennetFix.log";
  ASSERT_TRUE(LogOpen(log.c_str()));
  IDirectInput8A* input = WrappedInput();
  ASSERT_NE(input, nullptr);
  IDirectInputDevice8A* pad = nullptr;
  ASSERT_EQ(input->CreateDevice(kPad1, &pad, nullptr), DI_OK);
  JoyFormat joy;
  pad->SetDataFormat(&joy.format);
  pad->Acquire();
  DIJOYSTATE s;
  pad->GetDeviceState(sizeof s, &s);  // SDL3 from the game folder, now
  VirtualJoysticks sdl;
  sdl.Bind();
  ASSERT_TRUE(sdl.ok());
  Joystick j;
  ASSERT_TRUE(sdl.Plug(&j, "Movie Pad", ""));
  // Sets the joystick, then polls for up to about 1.5 s until the pad's buttons follow. Start
  // (0x80) is left out of the comparison, so A giving 0x81 counts as arrived and the caller judges
  // the extra bit; asking for 0x80 itself would wait the full time. Mask 0xF3FF drops bits 10 and
  // 11, which the joystick's buttons don't set. On a timeout the last state is returned, so the
  // check shows what was really there.
  auto buttons = [&](unsigned physical) {
    sdl.Set(j, 0, 0, 0, 0, -32768, -32768, physical);
    unsigned mask = 0;
    for (int wait = 0; wait < 150; ++wait) {  // the first scan may take half a second
      pad->GetDeviceState(sizeof s, &s);
      mask = 0;
      for (int b = 0; b < 16; ++b) mask |= (s.rgbButtons[b] & 0x80 ? 1u : 0u) << b;
      if ((mask & ~0x80u) == (physical & 0xF3FF)) break;
      Sleep(10);
    }
    return mask;
  };
  EXPECT_EQ(buttons(0x4), 0x4u);  // X: the pad is player 1's
  EXPECT_EQ(buttons(0x1), 0x1u);  // A without a movie
  GraphicsNoteMoviePicture();
  EXPECT_EQ(buttons(0x1), 0x1u);  // held from before the movie: not Start
  EXPECT_EQ(buttons(0x0), 0x0u);
  // Signalled again because the wait for the release may have outlasted the first signal. A must
  // go down while a movie is showing to count as Start.
  GraphicsNoteMoviePicture();
  EXPECT_EQ(buttons(0x1), 0x81u);  // pressed during the movie: A and Start
  Sleep(200);                      // the movie ended, A still down
  // Start stays until A is let go, even with the movie over, so the game sees one whole press and
  // not a release in the middle.
  EXPECT_EQ(buttons(0x1), 0x81u);
  EXPECT_EQ(buttons(0x0), 0x0u);
  sdl.Unplug(&j);
  pad->Release();
  input->Release();

  // The game's own settings file in Documents names its pad layout.
  char documents[MAX_PATH];
  ASSERT_TRUE(FilesAnsiFolder(0x0005, documents, sizeof documents));
  std::string ini = std::string(documents) + "\\Quennet.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("input0", "map", "QuennetFixPad", ini.c_str()));
  WritePrivateProfileStringA("input_JS_BASE_0", "JOYSTICK_ID", "{6B1F3C2A-8E4D-4F61-9A2C-517E0D33A410}", ini.c_str());
  GamepadLogGameLayout();
  // Only the map is replaced. The controller's id stays in the file, so the second report names
  // the same controller and is marked for its layout alone.
  WritePrivateProfileStringA("input0", "map", "Keyboard", ini.c_str());
  GamepadLogGameLayout();
  DeleteFileA(ini.c_str());
  LogClose(false);
  std::vector<std::string> lines = LogMessages(log);
  SCOPED_TRACE(testing::PrintToString(lines));
  EXPECT_EQ(Count(lines, R"(gamepad: player 1 uses "Movie Pad" \(1 controller\(s\) connected\))"), 1);
  EXPECT_EQ(Count(lines, R"(gamepad: player settings file: .*\\Documents\\Quennet\.ini)"), 2);
  EXPECT_EQ(Count(lines, R"(gamepad: player 1 saved layout: map=QuennetFixPad, controller="\{6B1F3C2A-8E4D-4F61-9A2C-517E0D33A410\}")"), 1);
  EXPECT_EQ(Count(lines, R"(gamepad: player 1 saved layout: map=Keyboard, controller="\{6B1F3C2A-8E4D-4F61-9A2C-517E0D33A410\}"  <- not the Quennet Fix Gamepad layout)"), 1);
}
