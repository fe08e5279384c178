// The probe's HUD part: working stand-ins of the game's HUD functions behind the slots of
// hud_sites.h, element trees laid out as the game keeps them, and the mod's HUD code driven on
// them. The element draw function records every element it draws (its text, place, scales,
// colour, the screen offsets and scales, the marker factor and the box float) and draws its text
// through the game's text-string and letter calls; the device counts DrawPrimitive calls.
#include <windows.h>
#include <d3d8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "coop.h"
#include "game_memory.h"
#include "hud.h"
#include "hud_sites.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_text.h"
#include "players.h"
#include "plus.h"
#include "portraits.h"
#include "portrait_reference.h"
#include "menu.h"
#include "versus.h"
#include "versus_hud.h"

namespace {

double D(float v) { return static_cast<double>(v); }

struct Drawn {
  std::string name, text;
  float x, y, sx, sy, red, green, blue, ox, oy, ssx, ssy, shrink, size, boxFloat;
  int visible;
};
std::vector<Drawn> g_drawn;
IDirect3DDevice8* g_real = nullptr;
IDirect3DVertexBuffer8* g_realBuffer = nullptr;
std::map<uint32_t, std::string> g_names;
int g_letters = 0, g_markerCalls = 0, g_boxCalls = 0;

std::string TextOf(uint32_t text) {
  if (!text || IsBadStringPtrA(reinterpret_cast<const char*>(static_cast<uintptr_t>(text)), 700)) return "";
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
}

extern "C" {

__attribute__((force_align_arg_pointer)) void __cdecl Draw(uint8_t* e) {
  if (!e) return;
  Drawn d;
  auto found = g_names.find(Address(e));
  d.text = TextOf(Field<uint32_t>(e, kElemText));
  d.name = found != g_names.end() ? found->second : "copy";
  d.x = Field<float>(e, kElemX);
  d.y = Field<float>(e, kElemY);
  d.sx = Field<float>(e, kElemScaleX);
  d.sy = Field<float>(e, kElemScaleY);
  d.red = Field<float>(e, kElemRed);
  d.green = Field<float>(e, kElemGreen);
  d.blue = Field<float>(e, kElemBlue);
  d.ox = Game<float>(0x8E2F40);
  d.oy = Game<float>(0x8E2F44);
  d.ssx = Game<float>(0x8E2F7C);
  d.ssy = Game<float>(0x8E2F80);
  d.shrink = Game<float>(0x56DC14);
  d.size = Field<float>(e, kElemSize);
  uint32_t bits = ModCallGame(kHudFloatReaders[0], 0, 0);
  std::memcpy(&d.boxFloat, &bits, 4);
  d.visible = Field<uint16_t>(e, kElemVisible);
  g_drawn.push_back(d);
  // The text through the game's text-string call, then the children through the draw function.
  if (!d.text.empty()) ModCallGame(kHudStringCaller, Address(e), Field<uint32_t>(e, kElemText));
  uint32_t list = Field<uint32_t>(e, kElemChildren);
  if (list) {
    int32_t n = Game<int32_t>(list);
    for (int32_t i = 0; i < n && i < 256; ++i)
      if (uint32_t child = Game<uint32_t>(list + 4 + 4 * i)) ModCallGame(0x4FD590, child, 0);
  }
}

__attribute__((force_align_arg_pointer)) float __cdecl Width(void*) { return 0.1f; }
__attribute__((force_align_arg_pointer)) float __cdecl Height(void*) { return 0.05f; }
__attribute__((force_align_arg_pointer)) int __cdecl FontQuery(uint32_t font) { return font != 0; }
float g_textX = 0;
__attribute__((force_align_arg_pointer)) void __cdecl TextSize(float x, float y) {
  g_textX = x;
  uint8_t* object = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Game<uint32_t>(0x56D628)));
  std::memcpy(object + 0xCC, &x, 4);
  std::memcpy(object + 0xD0, &y, 4);
}
// 40 pixels a letter at size 1.
__attribute__((force_align_arg_pointer)) float __cdecl Measure(const char* text) {
  uint8_t* object = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Game<uint32_t>(0x56D628)));
  Field<uint32_t>(object, 0xF0) = 0xDEAD;
  return static_cast<float>(std::strlen(text)) * 40.0f * g_textX;
}
__attribute__((force_align_arg_pointer)) void __cdecl Transform(const float*, const float* point, float* out) {
  std::memcpy(out, point, 16);
}
__attribute__((force_align_arg_pointer)) int __cdecl Sphere(void*, const float* sphere, int) {
  return sphere[0] > 0.9f ? 2 : 1;
}
__attribute__((force_align_arg_pointer)) void __cdecl Project(const float* point, float* out) {
  out[0] = point[0];
  out[1] = point[1];
}
__attribute__((force_align_arg_pointer)) void __cdecl Marker(void*) { ++g_markerCalls; }
__attribute__((force_align_arg_pointer)) void __cdecl CharacterBox(void*) { ++g_boxCalls; }
uint32_t g_waiting = 0;
__attribute__((force_align_arg_pointer)) int __cdecl State(uint32_t character) {
  return character && character == g_waiting ? 40 : 1;
}
std::vector<std::pair<float, float>> g_shifted;
__attribute__((force_align_arg_pointer)) void __cdecl Shift(uint32_t, float* point) {
  g_shifted.push_back({point[0], point[1]});
}
// The box update writes the character's kill count (at +0x10 of the probe's characters) into
// player 2's kill-count element.
uint8_t* g_count2 = nullptr;
char g_countTexts[4][8];
__attribute__((force_align_arg_pointer)) void __cdecl BoxUpdate(uint8_t* character) {
  static int next = 0;
  char* text = g_countTexts[next++ % 4];
  std::snprintf(text, 8, "@%d", Field<int32_t>(character, 0x10));
  Field<uint32_t>(g_count2, kElemText) = Address(text);
}
std::vector<std::pair<float, float>> g_boxDraws;
__attribute__((force_align_arg_pointer)) void __cdecl BoxDraw(uint8_t*, uint32_t) {
  float point[2] = {0.25f, 0.5f};
  ModCallGame(kHudShiftCaller, 0, Address(point));
}
// The text-string function: one letter a character after the "@", colour 0x80FF0000, 0.01 of
// the screen apart, glyphs 0.01 x 0.02.
struct Glyph6 {
  float w, h, ua, ub, va, vb;
};
Glyph6 g_glyph = {0.01f, 0.02f, 1, 2, 3, 4};
uint8_t g_font[0x450];
__attribute__((force_align_arg_pointer)) void __cdecl String(uint8_t* e, const char* text, uint32_t) {
  if (text[0] == '@') ++text;
  for (int i = 0; text[i]; ++i) {
    float x = Field<float>(e, kElemX) + 0.01f * static_cast<float>(i), y = Field<float>(e, kElemY);
    uint32_t args[9] = {Address(g_font), Address(&g_glyph), 0, 0, 0, 0, 0, 0, 0x80FF0000u};
    float floats[6] = {x, y, 0.0001f, 0.0f, 1.0f, 1.0f};
    std::memcpy(args + 2, floats, sizeof floats);
    ModCallGame(kHudLetterCaller, Address(args), 0);
  }
}
__attribute__((force_align_arg_pointer)) void __cdecl Letter(void*, void*, float, float, float, float, float, float,
                                                            uint32_t) {
  ++g_letters;
}
TextVertex g_vertices[6 * 600];
uint32_t g_locked = 0;
__attribute__((force_align_arg_pointer)) void* __cdecl Lock(int, uint32_t vertices) {
  g_locked = vertices;
  return vertices <= 6 * 600 ? g_vertices : nullptr;
}
// The batch is kept where the probe can read it and copied into the real buffer at the unlock.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Unlock() {
  BYTE* p = nullptr;
  if (g_realBuffer && g_locked <= 6 * 600 && SUCCEEDED(g_realBuffer->Lock(0, 0, &p, D3DLOCK_DISCARD))) {
    std::memcpy(p + 12 * 24, g_vertices, g_locked * 24);
    g_realBuffer->Unlock();
    g_real->SetStreamSource(0, g_realBuffer, 24);
  }
  return 0x50000 + 12;
}

}  // extern "C"

// Wine's Direct3D 8 device behind a table whose DrawPrimitive counts its calls, remembers
// what it was given and draws with the real device.
std::vector<std::pair<uint32_t, uint32_t>> g_primitives;
int g_drawsFailed = 0;
HRESULT __stdcall DrawPrimitive(void*, uint32_t type, uint32_t start, uint32_t count) {
  if (type == 4) g_primitives.push_back({start, count});
  HRESULT hr = g_real ? g_real->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(type), start, count) : E_FAIL;
  if (FAILED(hr)) ++g_drawsFailed;
  return hr;
}
void* g_deviceTable[120];
void* g_device[1] = {g_deviceTable};
HWND g_window = nullptr;

// The methods the pages' pictures need, passed on to Wine's device.
HRESULT __stdcall CreateTexture(void*, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture8** out) {
  return g_real ? g_real->CreateTexture(w, h, levels, usage, format, pool, out) : E_FAIL;
}
HRESULT __stdcall SetTexture(void*, DWORD stage, IDirect3DBaseTexture8* texture) {
  return g_real ? g_real->SetTexture(stage, texture) : E_FAIL;
}
HRESULT __stdcall GetTextureStageState(void*, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  return g_real ? g_real->GetTextureStageState(stage, type, value) : E_FAIL;
}
HRESULT __stdcall SetTextureStageState(void*, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return g_real ? g_real->SetTextureStageState(stage, type, value) : E_FAIL;
}

bool CreateRealDevice() {
  HWND window = g_window = CreateWindowExA(0, "STATIC", "hud", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  using Create8 = IDirect3D8*(WINAPI*)(UINT);
  auto create = reinterpret_cast<Create8>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("d3d8.dll"), "Direct3DCreate8")));
  IDirect3D8* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
  D3DPRESENT_PARAMETERS pp = {};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.hDeviceWindow = window;
  if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                       &g_real)))
    return false;
  if (FAILED(g_real->CreateVertexBuffer(6 * 600 * 24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                        D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, &g_realBuffer)))
    return false;
  g_real->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  g_real->SetRenderState(D3DRS_LIGHTING, FALSE);
  return true;
}

void Fill(HudSlot slot, const void* function) {
  uint32_t value = Address(function);
  ModPatchWrite(kHudSlots + 4 * slot, &value, 4);
}

// Elements: 0x100 bytes each, with their child lists.
struct Element {
  uint8_t bytes[0x100];
};
Element g_elements[24];
uint32_t g_lists[24][8];
int g_used = 0;
uint8_t* NewElement(const char* name, int type, const char* text, float x, float y) {
  uint8_t* e = g_elements[g_used++].bytes;
  std::memset(e, 0, 0x100);
  Field<uint16_t>(e, kElemType) = static_cast<uint16_t>(type);
  Field<uint16_t>(e, kElemVisible) = 1;
  Field<uint32_t>(e, kElemText) = text ? Address(text) : 0;
  Field<float>(e, kElemX) = x;
  Field<float>(e, kElemY) = y;
  Field<uint32_t>(e, kElemFont) = 7;
  Field<float>(e, kElemSize) = 1.0f;
  g_names[Address(e)] = name;
  return e;
}
void SetChildren(uint8_t* e, std::initializer_list<uint8_t*> children) {
  uint32_t* list = g_lists[(e - g_elements[0].bytes) / 0x100];
  list[0] = static_cast<uint32_t>(children.size());
  int i = 1;
  for (uint8_t* c : children) list[i++] = Address(c);
  Field<uint32_t>(e, kElemChildren) = Address(list);
}

void LogDrawn(const char* what) {
  for (const Drawn& d : g_drawn)
    ModLog("probe: %s: %s \"%s\" at (%.3f, %.3f) scale (%.2f, %.2f) offset (%.2f, %.2f) screen (%.2f, %.2f) colour (%.2f, "
           "%.2f, %.2f) size %.2f factor %.2f float %.1f visible %d",
           what, d.name.c_str(), d.text.c_str(), D(d.x), D(d.y), D(d.sx), D(d.sy), D(d.ox), D(d.oy), D(d.ssx), D(d.ssy),
           D(d.red), D(d.green), D(d.blue), D(d.size), D(d.shrink), D(d.boxFloat), d.visible);
  g_drawn.clear();
}

void Frame(uint8_t* r1, uint8_t* r2) {
  ModCallGame(0x4FD590, Address(r1), 0);
  ModCallGame(0x4FD590, Address(r2), 0);
}

void FillSlots() {
  Fill(kSlotDraw, reinterpret_cast<const void*>(&Draw));
  Fill(kSlotWidth, reinterpret_cast<const void*>(&Width));
  Fill(kSlotHeight, reinterpret_cast<const void*>(&Height));
  Fill(kSlotFontQuery, reinterpret_cast<const void*>(&FontQuery));
  Fill(kSlotTextSize, reinterpret_cast<const void*>(&TextSize));
  Fill(kSlotMeasure, reinterpret_cast<const void*>(&Measure));
  Fill(kSlotTransform, reinterpret_cast<const void*>(&Transform));
  Fill(kSlotSphere, reinterpret_cast<const void*>(&Sphere));
  Fill(kSlotProject, reinterpret_cast<const void*>(&Project));
  Fill(kSlotMarker, reinterpret_cast<const void*>(&Marker));
  Fill(kSlotCharacterBox, reinterpret_cast<const void*>(&CharacterBox));
  Fill(kSlotState, reinterpret_cast<const void*>(&State));
  Fill(kSlotShift, reinterpret_cast<const void*>(&Shift));
  Fill(kSlotBoxUpdate, reinterpret_cast<const void*>(&BoxUpdate));
  Fill(kSlotBoxDraw, reinterpret_cast<const void*>(&BoxDraw));
  Fill(kSlotLetter, reinterpret_cast<const void*>(&Letter));
  Fill(kSlotString, reinterpret_cast<const void*>(&String));
  Fill(kSlotLock, reinterpret_cast<const void*>(&Lock));
  Fill(kSlotUnlock, reinterpret_cast<const void*>(&Unlock));
}

}  // namespace

void ProbeHud() {
  FillSlots();
  g_deviceTable[70] = reinterpret_cast<void*>(&DrawPrimitive);
  HudInstallFastText(ModIniGetInt("General", "FastText", 1));
  ModLog("probe: Direct3D 8 device %d", CreateRealDevice() ? 1 : 0);
  Game<uint32_t>(0x5C2364) = Address(g_device);
  Field<float>(g_font, 0x444) = 0.5f;
  Field<float>(g_font, 0x448) = 0.25f;
  Game<uint16_t>(0x569C24) = 640;
  Game<uint16_t>(0x569C28) = 480;
  Game<int32_t>(0x562AC0) = 0;

  // The screen, the text object, co-op mode, heads shown and the camera.
  static uint8_t textObject[0x100], camera[0x10], view[0x80];
  static uint32_t holder[1];
  Game<uint32_t>(0x56D628) = Address(textObject);
  Game<float>(0x8E2F7C) = Game<float>(0x8E2F80) = 1.0f;
  Game<float>(0x8E2F40) = Game<float>(0x8E2F44) = 0.0f;
  Game<float>(0x56DC14) = 1.0f;
  Game<int32_t>(0x562A98) = 1;
  Game<uint8_t>(0x8E2FC8) = 1;
  holder[0] = Address(camera);
  Field<uint32_t>(camera, 4) = Address(view);
  Game<uint32_t>(0x565FA0) = Address(holder);
  for (int h = 0; h < 9; ++h) Game<float>(0x56DF08 + 4 * h) = 0.1f;

  // Player 1's and player 2's boxes: a root with a caption, a kill count and a hero element;
  // the caption 300 pixels across and at half the screen's height.
  static const char kills[] = "Kills", lower[] = "3 kills", none[] = "Score", two[] = "@2";
  uint8_t* r1 = NewElement("box1", 70, nullptr, 0.0f, 0.8f);
  uint8_t* c1 = NewElement("caption1", 130, kills, 300.0f, 0.5f);
  SetChildren(r1, {c1});
  uint8_t* r2 = NewElement("box2", 70, nullptr, 0.5f, 0.8f);
  uint8_t* c2 = NewElement("caption2", 130, kills, 300.0f, 0.5f);
  uint8_t* k2 = NewElement("count2", 130, two, 0.6f, 0.85f);
  uint8_t* h2 = NewElement("hero17", 80, nullptr, 0.7f, 0.85f);
  Field<uint16_t>(h2, kElemVisible) = 0;
  SetChildren(r2, {c2, k2, h2});
  g_count2 = k2;
  Game<uint32_t>(0x8E2984) = Address(r1);
  Game<uint32_t>(0x8E2A14) = Address(r2);
  Game<uint32_t>(0x8E2A14 + 4 * 13) = Address(k2);
  Game<uint32_t>(0x8E2A14 + 4 * 14) = Address(c2);
  Game<uint32_t>(0x8E2A14 + 4 * 17) = Address(h2);

  // The caption: "Kills", "kills", none.
  for (const char* text : {kills, lower, none}) {
    Field<uint32_t>(c2, kElemText) = Address(text);
    HudResetCaches();
    HudDrawNameText("Anna", true, 0.4f, 0.3f);
    ModLog("probe: caption \"%s\": found %d, a name drawn %d times", text, HudKillCounter() == Address(c2) ? 1 : 0,
           static_cast<int>(g_drawn.size()));
    g_drawn.clear();
  }
  Field<uint32_t>(c2, kElemText) = Address(kills);
  HudResetCaches();

  // Widths: 40 pixels a letter, the text object's fields as they were; without a font, 0.0115
  // a letter.
  Field<uint32_t>(textObject, 0xCC) = 1;
  Field<uint32_t>(textObject, 0xD0) = 2;
  Field<uint32_t>(textObject, 0xF0) = 3;
  float w = HudTextWidth(Address(c2), "Anna", 0.5f);
  ModLog("probe: width of Anna at 0.5: %.4f, text object %u %u %u", D(w), Field<uint32_t>(textObject, 0xCC),
         Field<uint32_t>(textObject, 0xD0), Field<uint32_t>(textObject, 0xF0));
  Field<uint32_t>(c2, kElemFont) = 0;
  ModLog("probe: width without a font: %.4f", D(HudTextWidth(Address(c2), "Anna", 0.5f)));
  Field<uint32_t>(c2, kElemFont) = 7;

  // A row 1.9 times too wide: shrunk once to 0.6.
  HudTextRow rows[3] = {{"AAAA", 0}, {"BBBB", 1}, {"CCCC", 3}};
  HudDrawTextRow(rows, 3, 0.5f, 0.1f, 1.0f, 0.014f, 0.5f);
  LogDrawn("row");

  // State snapshots: written back into the same tree only.
  static ElementState saved[kMaxSnapshot];
  int n = HudSnapshotStates(Address(r2), saved, 0);
  Field<uint16_t>(c2, kElemVisible) = 0;
  Field<float>(c2, kElemRed) = 0.9f;
  int same = HudRestoreStates(Address(r2), saved, n) ? 1 : 0;
  ModLog("probe: snapshot of %d: written back %d, caption visible %d red %.2f", n, same, Field<uint16_t>(c2, kElemVisible),
         D(Field<float>(c2, kElemRed)));
  Field<uint16_t>(c2, kElemVisible) = 0;
  SetChildren(r2, {c2, k2});
  int fewer = HudRestoreStates(Address(r2), saved, n) ? 1 : 0;
  SetChildren(r2, {c2, k2, h2});
  static ElementState other[kMaxSnapshot];
  int m = HudSnapshotStates(Address(r1), other, 0);
  int otherTree = HudRestoreStates(Address(r2), other, m) ? 1 : 0;
  ModLog("probe: snapshot written back with fewer elements %d, into another tree %d, caption visible %d", fewer,
         otherTree, Field<uint16_t>(c2, kElemVisible));
  Field<uint16_t>(c2, kElemVisible) = 1;

  // Child lists of 0 and 300 entries, one out of reach, and a loop.
  uint8_t* odd = NewElement("odd", 130, kills, 0, 0);
  static uint32_t zero[2] = {0, Address(c1)}, many[301] = {300};
  static uintptr_t out[kMaxChildren];
  Field<uint32_t>(odd, kElemChildren) = Address(zero);
  int c0 = HudChildList(Address(odd), out);
  Field<uint32_t>(odd, kElemChildren) = Address(many);
  int c300 = HudChildList(Address(odd), out);
  Field<uint32_t>(odd, kElemChildren) = 0x10;
  int cBad = HudChildList(Address(odd), out);
  uint8_t* loop = NewElement("loop", 70, none, 0, 0);
  SetChildren(loop, {loop, loop});
  static ElementState looped[kMaxSnapshot];
  int inLoop = HudSnapshotStates(Address(loop), looped, 0);
  static uintptr_t subtree[kMaxSubtree];
  int collected = 0;
  HudCollectSubtree(Address(loop), 0, subtree, &collected);
  ModLog("probe: children 0 -> %d, 300 -> %d, out of reach -> %d; a loop: %d states, %d in its subtree, caption %d", c0,
         c300, cBad, inLoop, collected, HudFindKillCounter(Address(loop), 0) ? 1 : 0);

  // The players: 1 and 2 the probe's, 3 and 4 the ones the co-op installer created; player 3
  // is of hero kind 30 and has 7 kills, player 2 has 2.
  static uint8_t one[0x800], twoPlayer[0x800];
  uint8_t* three = reinterpret_cast<uint8_t*>(0x5B0000);
  uint8_t* four = reinterpret_cast<uint8_t*>(0x5B0800);
  CoopSwapPlayer(0, Address(one));
  CoopSwapPlayer(1, Address(twoPlayer));
  CoopSwapPlayer(2, Address(three));
  CoopSwapPlayer(3, Address(four));
  Field<int32_t>(twoPlayer, 0x10) = 2;
  Field<int32_t>(three, 0x10) = 7;
  Field<int32_t>(four, 0x10) = 9;
  Field<uint16_t>(three, 0x78) = 30;
  Field<uint16_t>(four, 0x78) = 8;
  ModLog("probe: heroes of players 3 and 4: %d %d", CoopPlayerHero(2), CoopPlayerHero(3));
  ModLog("probe: names %s %s %s %s", PlayersName(0).c_str(), PlayersName(1).c_str(), PlayersName(2).c_str(),
         PlayersName(3).c_str());

  // The box updates: player 2's own, then player 3's on player 2's box.
  ModCallGame(0x4ED240, Address(twoPlayer), 0);
  ModCallGame(0x4ED240, Address(three), 0);
  ModLog("probe: after the updates player 2's box shows %s", TextOf(Field<uint32_t>(k2, kElemText)).c_str());
  ModCallGame(0x4ED4D0, Address(three), 5);
  ModCallGame(0x4ED4D0, Address(twoPlayer), 5);
  for (const auto& p : g_shifted) ModLog("probe: box point (%.2f, %.2f)", D(p.first), D(p.second));
  g_shifted.clear();

  // A frame: both boxes, then the extra boxes over them.
  Frame(r1, r2);
  LogDrawn("frame");
  ModLog("probe: boxes given to the game %d", g_boxCalls);

  // The markers: player 2's marker brings those of players 3 and 4; player 1's alone none.
  uint8_t* m1 = NewElement("marker1", 80, nullptr, 0.2f, 0.3f);
  uint8_t* m2 = NewElement("marker2", 80, nullptr, 0.6f, 0.3f);
  Game<uint32_t>(0x8E2904) = Address(m1);
  Game<uint32_t>(0x8E2908) = Address(m2);
  Field<float>(three, 0x30) = 0.3f;
  Field<float>(three, 0x34) = 0.4f;
  Field<float>(four, 0x30) = 0.7f;
  Field<float>(four, 0x34) = 0.6f;
  // The game's per-character calls give the heads of players 3 and 4 (and player 1's goes to
  // the game), then it draws the markers.
  uint32_t record[1] = {Address(three)};
  ModCallGame(kHudMarkerCallers[0], Address(record), 0);
  record[0] = Address(four);
  ModCallGame(kHudMarkerCallers[2], Address(record), 0);
  record[0] = Address(one);
  ModCallGame(kHudMarkerCallers[1], Address(record), 0);
  ModLog("probe: marker calls given to the game %d", g_markerCalls);
  ModCallGame(0x4FD590, Address(m1), 0);
  LogDrawn("marker 1 alone");
  ModCallGame(0x4FD590, Address(m2), 0);
  LogDrawn("marker 2");
  // A name whose middle falls over player 1's box is left out; the reduced marker stays.
  Field<float>(m1, kElemY) = 0.85f;
  ModCallGame(0x4FD590, Address(m1), 0);
  LogDrawn("marker 1 over the box");
  Field<float>(m1, kElemY) = 0.3f;
  // Player 4 out of the camera's sight; player 3's head computed at the draw.
  Field<float>(four, 0x30) = 0.95f;
  record[0] = Address(four);
  ModCallGame(kHudMarkerCallers[2], Address(record), 0);
  ModCallGame(0x4FD590, Address(m2), 0);
  LogDrawn("marker 2, player 4 unseen");

  // Player 3 waits to respawn: no box, a countdown from 10 to 0.
  static uint8_t respawn[0x200];
  Field<uint32_t>(three, 0xD0) = Address(respawn);
  g_waiting = Address(three);
  const float respawnAt = 110.0f;  // the game's clock of the respawn, in its read-only data
  ModPatchWrite(0x53618C, &respawnAt, 4);
  for (int t = 100; t <= 111; t += 1) {
    Field<float>(respawn, 0x104) = static_cast<float>(t);
    ModCallGame(0x4FD590, Address(r2), 0);
    for (const Drawn& d : g_drawn)
      if (d.name == "copy") ModLog("probe: waiting at %d: \"%s\" at (%.3f, %.3f) offset (%.2f, %.2f)", t, d.text.c_str(), D(d.x), D(d.y), D(d.ox), D(d.oy));
    ModLog("probe: waiting at %d: %d drawn", t, static_cast<int>(g_drawn.size()));
    g_drawn.clear();
  }
  g_waiting = 0;

  // Three players.
  CoopSwapPlayer(3, 0);
  Frame(r1, r2);
  LogDrawn("three players");
  CoopSwapPlayer(3, Address(four));

  // A new level's box for player 2, with one element more: player 3's box starts from its
  // current states (player 2's count) and keeps its own from then on.
  uint8_t* more = NewElement("more", 80, nullptr, 0.8f, 0.85f);
  SetChildren(r2, {c2, k2, h2, more});
  Frame(r1, r2);
  std::string counts;
  for (const Drawn& d : g_drawn)
    if (d.name == "count2") counts += " " + d.text;
  g_drawn.clear();
  ModCallGame(0x4ED240, Address(three), 0);
  Frame(r1, r2);
  for (const Drawn& d : g_drawn)
    if (d.name == "count2") counts += " " + d.text;
  g_drawn.clear();
  ModLog("probe: a new level's box: counts drawn%s", counts.c_str());

  // Texts drawn in one go: one of the mod's own of 600 letters, then the game's own.
  static char long600[602] = "@";
  std::memset(long600 + 1, 'x', 600);
  uint8_t* big = NewElement("long", 130, long600, 0.1234f, 0.2f);
  if (g_real) g_real->BeginScene();
  g_letters = 0;
  g_primitives.clear();
  HudDrawGameElement(Address(big));
  ModLog("probe: 600 letters of the mod's: %d draws, letters one at a time %d", static_cast<int>(g_primitives.size()),
         g_letters);
  for (const auto& p : g_primitives) ModLog("probe: draw from %u, %u triangles", p.first, p.second);
  long600[5] = 0;
  for (int mode : {0, 8}) {
    Game<int32_t>(0x562AC0) = mode;
    HudDrawGameElement(Address(big));
    ModLog("probe: screen mode %d: first vertex (%.5f, %.5f) colour %08X uv (%.2f, %.2f), second x %.5f", mode,
           D(g_vertices[0].x), D(g_vertices[0].y), g_vertices[0].colour, D(g_vertices[0].u), D(g_vertices[0].v),
           D(g_vertices[1].x));
  }
  Game<int32_t>(0x562AC0) = 0;
  g_letters = 0;
  g_primitives.clear();
  ModCallGame(0x4FD590, Address(big), 0);
  ModLog("probe: the game's own text of 4 letters: %d draws, letters one at a time %d",
         static_cast<int>(g_primitives.size()), g_letters);
  ModLog("probe: draws Direct3D 8 refused %d", g_drawsFailed);
  if (g_real) {
    g_real->EndScene();
    g_real->Present(nullptr, nullptr, nullptr, nullptr);
  }
  g_drawn.clear();
}

namespace {

// The benchmark's letters: each drawn by the "game" with a draw call of its own, as the game's
// letter function does; the batch locks a real vertex buffer.
IDirect3DDevice8* g_bench = nullptr;
IDirect3DVertexBuffer8* g_benchBuffer = nullptr;
int g_benchDraws = 0;

extern "C" {
__attribute__((force_align_arg_pointer)) void __cdecl BenchLetter(void*, const Glyph6* g, float x, float y, float dx,
                                                                 float dy, float sx, float sy, uint32_t colour) {
  TextVertex v[6];
  Glyph glyph = {g->w, g->h, g->ua, g->ub, g->va, g->vb};
  HudLetterVertices(v, x + dx, y + dy, glyph, sx, sy, 0.5f, 0.25f, colour);
  g_bench->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]);
  ++g_benchDraws;
}
__attribute__((force_align_arg_pointer)) void* __cdecl BenchLock(int, uint32_t vertices) {
  BYTE* p = nullptr;
  if (vertices > 6 * kBatchLetters || FAILED(g_benchBuffer->Lock(0, vertices * 24, &p, D3DLOCK_DISCARD))) return nullptr;
  return p;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl BenchUnlock() {
  g_benchBuffer->Unlock();
  g_bench->SetStreamSource(0, g_benchBuffer, 24);
  ++g_benchDraws;
  return 0;
}
}

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

}  // namespace

// Draw calls and frame time of 2,000 letters a frame (20 texts of 100), a letter at a time as the
// game draws them and in one go, on Wine's Direct3D 8 in the same run.
void ProbeBenchFastText() {
  FillSlots();
  Fill(kSlotLetter, reinterpret_cast<const void*>(&BenchLetter));
  Fill(kSlotLock, reinterpret_cast<const void*>(&BenchLock));
  Fill(kSlotUnlock, reinterpret_cast<const void*>(&BenchUnlock));
  Field<float>(g_font, 0x444) = 0.5f;
  Field<float>(g_font, 0x448) = 0.25f;
  Game<uint16_t>(0x569C24) = 640;
  Game<uint16_t>(0x569C28) = 480;
  Game<int32_t>(0x562AC0) = 0;
  HudInstallFastText(2);
  HWND window = CreateWindowExA(0, "STATIC", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
  using Create8 = IDirect3D8*(WINAPI*)(UINT);
  auto create = reinterpret_cast<Create8>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("d3d8.dll"), "Direct3DCreate8")));
  IDirect3D8* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
  D3DPRESENT_PARAMETERS pp = {};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.hDeviceWindow = window;
  if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &pp, &g_bench)) ||
      FAILED(g_bench->CreateVertexBuffer(6 * kBatchLetters * 24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, &g_benchBuffer))) {
    ModLog("bench: no Direct3D 8 device");
    return;
  }
  Game<uint32_t>(0x5C2364) = Address(g_bench);
  g_bench->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  g_bench->SetRenderState(D3DRS_LIGHTING, FALSE);
  static char text[102] = "@";
  std::memset(text + 1, 'x', 100);
  uint8_t* e = g_elements[0].bytes;
  std::memset(e, 0, 0x100);
  Field<float>(e, kElemX) = 0.01f;
  const int frames = 60;
  for (int pass = 0; pass < 2; ++pass) {
    for (bool together : {false, true}) {
      g_benchDraws = 0;
      double start = Now();
      for (int f = 0; f < frames; ++f) {
        g_bench->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        g_bench->BeginScene();
        for (int t = 0; t < 20; ++t) {
          Field<float>(e, kElemY) = 0.04f * static_cast<float>(t);
          if (together)
            ModCallGame(kHudStringCaller, Address(e), Address(text));  // through the mod: one draw a text
          else
            ModCallGame(0x49C4D0, Address(e), Address(text));  // the game's text function: a draw a letter
        }
        g_bench->EndScene();
        g_bench->Present(nullptr, nullptr, nullptr, nullptr);
      }
      double ms = (Now() - start) / frames;
      if (pass == 1)
        ModLog("bench: 2000 letters %s: %d draw calls a frame, %.2f ms a frame", together ? "in one go (FastText=2)" : "a letter at a time (FastText=0)",
               g_benchDraws / frames, ms);
    }
  }
  g_benchBuffer->Release();
  g_bench->Release();
  d3d->Release();
  DestroyWindow(window);
}

// The versus displays through the element draw function, on the probe's clock (the tick count
// of the mod's code): the banner across the wrap of the tick count and one asked too long ago,
// the feed, a long banner, the box labels, the hidden elements and the boss's ring.
extern DWORD g_probeTick;
namespace {

uint32_t g_enemyBar = 0;
extern "C" __attribute__((force_align_arg_pointer)) uint32_t __cdecl FindElement(uint32_t, const char* name) {
  return std::strcmp(name, "enemyhud") == 0 ? g_enemyBar : 0;
}
extern "C" __attribute__((force_align_arg_pointer)) const char* __cdecl ElementName(uint32_t) { return "bossring"; }

// The texts of the elements drawn in a frame, with the banner's scale.
std::string DrawnTexts() {
  std::string line;
  for (const Drawn& d : g_drawn) {
    char text[160];
    std::snprintf(text, sizeof text, " [%s \"%s\" %.3f %.3f %.2f]", d.name.c_str(), d.text.c_str(), D(d.x), D(d.y),
                  D(d.sx));
    line += text;
  }
  g_drawn.clear();
  return line;
}

}  // namespace

void ProbeVersusHud() {
  uint8_t* r1 = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Game<uint32_t>(0x8E2984)));
  uint8_t* r2 = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Game<uint32_t>(0x8E2A14)));
  auto frame = [&](DWORD tick) {
    g_probeTick = tick;
    g_drawn.clear();
    Frame(r1, r2);
  };
  auto bannerShown = [](const char* text) {
    for (const Drawn& d : g_drawn)
      if (d.name == "copy" && d.text == text) return 1;
    return 0;
  };
  // No player boxes for players 3 and 4 in these frames, and no labels yet.
  CoopSwapPlayer(2, 0);
  CoopSwapPlayer(3, 0);
  for (int i = 0; i < 4; ++i) VersusHud().SetBoxLabel(i, nullptr, false, 0);
  VersusHud().SetScoreRows(0, nullptr, nullptr);
  VersusHud().SetClockText(nullptr);
  VersusHud().SetRoundText(nullptr);
  VersusHud().ClearFeed();

  // 3000 ms asked at 0xFFFFF000, first drawn 3000 ms later: on until 6000 ms after the request.
  g_probeTick = 0xFFFFF000u;
  VersusGame().Banner("Round 2", 3000, false);
  std::string shown;
  for (DWORD tick : {0xFFFFFBB8u, 0xFFFFFFF0u, 0x10u, 0x76Fu, 0x770u}) {
    frame(tick);
    shown += std::to_string(bannerShown("@Round 2"));
  }
  ModLog("probe: vs banner across the wrap: %s", shown.c_str());
  // Asked 61 s before the next HUD frame.
  g_probeTick = 1000;
  VersusGame().Banner("Too late", 3000, false);
  frame(62001);
  ModLog("probe: vs banner 61 s old: %d, active %d", bannerShown("@Too late"), VersusHud().BannerActive(62001) ? 1 : 0);
  // Three knock-downs within 3 s.
  g_probeTick = 70000;
  VersusHud().PushFeedLine("Anna downs Ben", 0, 70000);
  VersusHud().PushFeedLine("Ben downs Cy", 1, 71000);
  VersusHud().PushFeedLine("Cy downs Anna", 2, 72500);
  frame(72600);
  ModLog("probe: vs feed:%s", DrawnTexts().c_str());
  // A long banner.
  g_probeTick = 80000;
  VersusGame().Banner(std::string(90, 'W'), 3000, true);
  frame(80010);
  std::string banner;
  for (const Drawn& d : g_drawn)
    if (d.name == "copy" && d.text.size() > 80) {
      char text[96];
      std::snprintf(text, sizeof text, "%u letters at (%.3f, %.3f) scale (%.2f, %.2f)", static_cast<unsigned>(d.text.size() - 1),
                    D(d.x), D(d.y), D(d.sx), D(d.sy));
      banner = text;
    }
  ModLog("probe: vs long banner: %s, %d drawn", banner.c_str(), static_cast<int>(g_drawn.size()));
  frame(83100);
  g_drawn.clear();

  // Box labels under player 2's box: keep-kills off, then on.
  VersusHud().SetBoxLabel(1, "2 lives", false, 2);
  frame(90000);
  ModLog("probe: vs label without kills:%s", DrawnTexts().c_str());
  VersusHud().SetBoxLabel(1, "1 life", true, 1);
  frame(90100);
  ModLog("probe: vs label with kills:%s", DrawnTexts().c_str());
  VersusHud().SetBoxLabel(1, nullptr, false, 0);

  // Hidden in versus (co-op mode): the five game elements; with the heroes only the enemy bar
  // and the boss's ring.
  uint8_t* hidden = NewElement("hidden", 130, nullptr, 0, 0);
  uint8_t* enemy = NewElement("enemyhud", 70, nullptr, 0, 0);
  uint8_t* shownEl = NewElement("shown", 70, nullptr, 0, 0);
  g_enemyBar = Address(enemy);
  uint32_t slot = 0x5B3100 + 4 * 1, value = Address(reinterpret_cast<const void*>(&FindElement));
  ModPatchWrite(slot, &value, 4);
  slot = 0x5B3100 + 4 * 2;
  value = Address(reinterpret_cast<const void*>(&ElementName));
  ModPatchWrite(slot, &value, 4);
  Game<uint32_t>(0x8E290C) = Address(hidden);
  static const char under[] = "UnderRing", health[] = "thealth", mouth[] = "mouth", score[] = "score";
  uint8_t* holder = NewElement("holder", 70, nullptr, 0, 0);
  uint8_t* t1 = NewElement("underring", 130, under, 0, 0);
  uint8_t* t2 = NewElement("thealth", 130, health, 0, 0);
  uint8_t* t3 = NewElement("mouth", 130, mouth, 0, 0);
  uint8_t* t4 = NewElement("score", 130, score, 0, 0);
  SetChildren(holder, {t1, t2, t3, t4, r1});
  static uint8_t top[0x100];
  uint8_t* rootOfAll = NewElement("top", 70, nullptr, 0, 0);
  SetChildren(rootOfAll, {rootOfAll, holder});  // a loop as well
  static uint32_t table[8] = {0, 20, 0, 0, 0, 0x58585858, 0, 0};
  table[2] = Address(top);
  table[4] = Address(rootOfAll);
  Game<uint32_t>(0x8DCF1C) = Address(table);
  HudResetCaches();
  g_probeTick = 100000;
  std::string drawn;
  for (uint8_t* e : {hidden, enemy, shownEl, holder}) {
    g_drawn.clear();
    ModCallGame(0x4FD590, Address(e), 0);
    drawn += " " + std::to_string(g_drawn.size());
  }
  ModLog("probe: vs heroes only: drawn%s;%s", drawn.c_str(), "");
  ModCallGame(0x4FD590, Address(holder), 0);
  ModLog("probe: vs ring holding the boxes:%s", DrawnTexts().c_str());
  // A holder without the boxes: its whole subtree hidden.
  SetChildren(holder, {t1, t2, t4});
  HudResetCaches();
  g_probeTick = 102000;
  ModCallGame(0x4FD590, Address(holder), 0);
  ModCallGame(0x4FD590, Address(t4), 0);
  ModCallGame(0x4FD590, Address(shownEl), 0);
  ModLog("probe: vs ring alone:%s", DrawnTexts().c_str());
  Game<uint32_t>(0x8E290C) = 0;
  Game<uint32_t>(0x8DCF1C) = 0;

  // The score header with the clock between the two teams' rows, the round text below it.
  const std::string rows[2] = {"3", "1"};
  const int colours[2] = {1, 2};
  VersusHud().SetScoreRows(2, rows, colours);
  VersusHud().SetClockText("2:05");
  VersusHud().SetRoundText("Round 2");
  frame(110000);
  std::string header;
  for (const Drawn& d : g_drawn)
    if (d.name == "copy") {
      char text[96];
      std::snprintf(text, sizeof text, " [\"%s\" %.3f %.2f (%.2f, %.2f, %.2f)]", d.text.c_str(), D(d.y), D(d.sx), D(d.red),
                    D(d.green), D(d.blue));
      header += text;
    }
  ModLog("probe: vs header:%s", header.c_str());
  VersusHud().SetScoreRows(0, nullptr, nullptr);
  VersusHud().SetClockText(nullptr);
  VersusHud().SetRoundText(nullptr);

  // Player 1 out of the versus game: no box, its label as the out mark.
  VersusGame().Fall(0);
  VersusGame().Fall(0);
  VersusHud().SetBoxLabel(0, "out", false, 0);
  frame(120000);
  std::string out;
  for (const Drawn& d : g_drawn) {
    char text[96];
    std::snprintf(text, sizeof text, " [%s \"%s\" %.3f %.3f]", d.name.c_str(), d.text.c_str(), D(d.x), D(d.y));
    out += text;
  }
  g_drawn.clear();
  ModLog("probe: vs player 1 out (%d):%s", VersusIsEliminatedCharacter(Game<uint32_t>(0x8E2984) ? CoopPlayer(0) : 0) ? 1 : 0,
         out.c_str());
  VersusHud().SetBoxLabel(0, nullptr, false, 0);
}

namespace {

// The game's 2D routines for the pages: each quad recorded and drawn on Wine's device as
// screen-space triangles with alpha blending.
struct Quad {
  float x0, y0, x1, y1, red, green, blue, alpha;
  bool textured;
};
std::vector<Quad> g_quads;
int g_setUps = 0;
struct ScreenVertex {
  float x, y, z, rhw;
  DWORD colour;
};
DWORD Channel(float v) { return static_cast<DWORD>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f); }

extern "C" {
__attribute__((force_align_arg_pointer)) void __cdecl SetUp2D() { ++g_setUps; }
__attribute__((force_align_arg_pointer)) void __cdecl Primitive2D(int kind, const float* positions,
                                                                 const float* colours, const float* uv, int count) {
  if (kind != 5 || count != 4) return;
  g_quads.push_back({positions[0], positions[1], positions[12], positions[13], colours[0], colours[1], colours[2],
                     colours[3], uv != nullptr});
  if (!g_real) return;
  D3DSURFACE_DESC desc = {};
  IDirect3DSurface8* back = nullptr;
  if (FAILED(g_real->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  back->GetDesc(&desc);
  back->Release();
  ScreenVertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = {positions[4 * i] * static_cast<float>(desc.Width), positions[4 * i + 1] * static_cast<float>(desc.Height),
            positions[4 * i + 2], 1.0f,
            (Channel(colours[4 * i + 3]) << 24) | (Channel(colours[4 * i]) << 16) | (Channel(colours[4 * i + 1]) << 8) |
                Channel(colours[4 * i + 2])};
  }
  if (uv) {
    // A picture: the texture and its stage states are the caller's.
    struct TexturedVertex {
      ScreenVertex at;
      float u, v;
    } t[4];
    for (int i = 0; i < 4; ++i) t[i] = {v[i], uv[2 * i], uv[2 * i + 1]};
    g_real->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    g_real->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g_real->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g_real->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_real->SetRenderState(D3DRS_ZENABLE, FALSE);
    g_real->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_real->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, t, sizeof t[0]);
    return;
  }
  g_real->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  g_real->SetTexture(0, nullptr);
  g_real->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  g_real->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  g_real->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  g_real->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  g_real->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  g_real->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  g_real->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  g_real->SetRenderState(D3DRS_ZENABLE, FALSE);
  g_real->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  g_real->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
}
float g_cursor[2] = {0.5f, 0.9f};
__attribute__((force_align_arg_pointer)) void __cdecl Cursor(float* x, float* y) {
  *x = g_cursor[0];
  *y = g_cursor[1];
}
}

void LogQuads(const char* what) {
  for (const Quad& q : g_quads)
    ModLog("probe: %s %s: (%.4f, %.4f)-(%.4f, %.4f) colour (%.2f, %.2f, %.2f) alpha %.4f", what,
           q.textured ? "picture" : "quad", D(q.x0), D(q.y0),
           D(q.x1), D(q.y1), D(q.red), D(q.green), D(q.blue), D(q.alpha));
  g_quads.clear();
}

// The back buffer's pixel at a screen fraction, as "r g b".
std::string Pixel(float x, float y) {
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* copy = nullptr;
  std::string out = "none";
  if (!g_real || FAILED(g_real->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return out;
  D3DSURFACE_DESC desc = {};
  back->GetDesc(&desc);
  D3DLOCKED_RECT locked = {};
  if (SUCCEEDED(g_real->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy)) &&
      SUCCEEDED(g_real->CopyRects(back, nullptr, 0, copy, nullptr)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    UINT px = static_cast<UINT>(x * static_cast<float>(desc.Width)), py = static_cast<UINT>(y * static_cast<float>(desc.Height));
    DWORD c = *reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(locked.pBits) + py * locked.Pitch + px * 4);
    char text[32];
    std::snprintf(text, sizeof text, "%lu %lu %lu", (c >> 16) & 0xFFul, (c >> 8) & 0xFFul, c & 0xFFul);
    out = text;
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  back->Release();
  return out;
}

void MenuPress(const char* entry, int action) {
  Game<uint32_t>(0x8E2F70) = ModCallGame(0x4ED940, 0, Address(entry));
  Game<uint8_t>(0x8E2111) = 0;
  ModCallGame(0x4EA0F0, static_cast<uint32_t>(action), 0);
}

// The entry click areas a vertical line at x crosses, top to bottom, as " value@top+height".
std::string AreaRows(float x) {
  std::string out;
  const ClickArea* last = nullptr;
  for (int i = 0; i <= 1400; ++i) {
    const ClickArea* a = PagesClickAreaAt(x, 0.15f + 0.0005f * static_cast<float>(i));
    if (a && a != last && a->kind == 0) {
      char text[48];
      std::snprintf(text, sizeof text, " %d@%.3f+%.3f", a->value, D(a->y0), D(a->y1 - a->y0));
      out += text;
    }
    last = a;
  }
  return out;
}

// The alpha of the quad drawn from (x0, y0), or -1.
double QuadAlpha(float x0, float y0) {
  for (const Quad& q : g_quads)
    if (!q.textured && std::fabs(q.x0 - x0) < 1e-4f && std::fabs(q.y0 - y0) < 1e-4f) return D(q.alpha);
  return -1.0;
}

// The stand-in's letter routine draws nothing: the texts the frame gave the game are written with
// GDI at their places, in their colours, about as high as the game's letters, and laid over the
// frame as one texture.
void WriteTexts() {
  IDirect3DSurface8* back = nullptr;
  if (FAILED(g_real->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  D3DSURFACE_DESC desc = {};
  back->GetDesc(&desc);
  back->Release();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(desc.Width);
  info.bmiHeader.biHeight = -static_cast<LONG>(desc.Height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  IDirect3DTexture8* texture = nullptr;
  D3DLOCKED_RECT locked = {};
  if (bitmap && bits &&
      SUCCEEDED(g_real->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)) &&
      SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    for (const Drawn& d : g_drawn) {
      std::string text = d.text.rfind("@", 0) == 0 ? d.text.substr(1) : d.text;
      if (text.empty() || !d.visible) continue;
      int height = std::max(8, static_cast<int>(0.05f * d.sy * static_cast<float>(desc.Height)));
      HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
      HGDIOBJ oldFont = SelectObject(dc, font);
      // Black text would read as no text below: the darkest drawn is one step above it.
      SetTextColor(dc, RGB(std::max<DWORD>(Channel(d.red), 1), Channel(d.green), Channel(d.blue)));
      TextOutA(dc, static_cast<int>(d.x * static_cast<float>(desc.Width)),
               static_cast<int>(d.y * static_cast<float>(desc.Height)), text.c_str(), static_cast<int>(text.size()));
      SelectObject(dc, oldFont);
      DeleteObject(font);
    }
    GdiFlush();
    for (UINT y = 0; y < desc.Height; ++y) {
      const uint32_t* from = static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * desc.Width;
      auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) to[x] = (from[x] & 0xFFFFFFu) ? (from[x] | 0xFF000000u) : 0u;
    }
    texture->UnlockRect(0);
    SelectObject(dc, oldBitmap);
    struct {
      float x, y, z, rhw, u, v;
    } v[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
              {static_cast<float>(desc.Width) - 0.5f, -0.5f, 0, 1, 1, 0},
              {-0.5f, static_cast<float>(desc.Height) - 0.5f, 0, 1, 0, 1},
              {static_cast<float>(desc.Width) - 0.5f, static_cast<float>(desc.Height) - 0.5f, 0, 1, 1, 1}};
    g_real->BeginScene();
    g_real->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
    g_real->SetTexture(0, texture);
    g_real->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g_real->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_real->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    g_real->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g_real->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g_real->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    g_real->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_real->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    g_real->SetTexture(0, nullptr);
    g_real->EndScene();
  }
  if (texture) texture->Release();
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
}

// One frame of the open page drawn in the window over a known colour and shown, then the
// window's client area taken from the X display with ImageMagick's import into the game folder.
void PagePicture(uint32_t root, const char* name) {
  if (!g_real || !g_window) return;
  // Shown twice: the window's first frames may reach the display only after a while.
  static bool first = true;
  for (int shown = 0; shown < 2; ++shown) {
    g_drawn.clear();
    g_quads.clear();
    g_real->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(40, 60, 90), 1.0f, 0);
    g_real->BeginScene();
    ModCallGame(0x4FD590, root, 0);
    g_real->EndScene();
    WriteTexts();
    g_real->Present(nullptr, nullptr, nullptr, nullptr);
    Sleep(first ? 1000 : 100);
    first = false;
  }
  POINT origin = {0, 0};
  ClientToScreen(g_window, &origin);
  RECT client = {};
  GetClientRect(g_window, &client);
  g_drawn.clear();
  g_quads.clear();
  char relative[64], path[MAX_PATH];
  std::snprintf(relative, sizeof relative, "pages_%s.png", name);
  if (!ModGamePath(path, sizeof path, relative)) return;
  DeleteFileA(path);
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  char* unixPath = unixName ? unixName(wide) : nullptr;
  if (!unixPath) {
    ModLog("probe: page picture %s: no Unix path", name);
    return;
  }
  char command[MAX_PATH + 160];
  std::snprintf(command, sizeof command, "/usr/bin/import -window root -crop %ldx%ld+%ld+%ld +repage \"%s\"",
                client.right, client.bottom, origin.x, origin.y, unixPath);
  HeapFree(GetProcessHeap(), 0, unixPath);
  Sleep(150);  // the frame reaches the X server
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  bool started = CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  DWORD error = started ? 0 : GetLastError();
  if (started) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // A Unix process's handle can't be waited for: the picture is whole once its last chunk is there.
  bool whole = false;
  for (int i = 0; started && !whole && i < 300; ++i) {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      char tail[8] = {};
      DWORD got = 0;
      LARGE_INTEGER at;
      at.QuadPart = -8;
      whole = SetFilePointerEx(f, at, nullptr, FILE_END) && ReadFile(f, tail, 8, &got, nullptr) && got == 8 &&
              std::memcmp(tail, "IEND", 4) == 0;
      CloseHandle(f);
    }
    if (!whole) Sleep(100);
  }
  ModLog("probe: page picture %s: %ldx%ld, %s (start error %lu)", name, client.right, client.bottom,
         whole ? "taken" : "not taken", static_cast<unsigned long>(error));
}

// A 64×64 A8R8G8B8 texture of Wine's device: opaque 40 wide and 60 high at (12, 3), warm red, the
// rest transparent; its fingerprint as the tests' reference computes it.
IDirect3DTexture8* PortraitTexture(uint64_t* fingerprint) {
  IDirect3DTexture8* texture = nullptr;
  if (!g_real || FAILED(g_real->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) return nullptr;
  D3DLOCKED_RECT rect = {};
  if (FAILED(texture->LockRect(0, &rect, nullptr, 0))) return texture;
  std::vector<uint8_t> held(static_cast<size_t>(rect.Pitch) * 64, 0);
  for (int y = 3; y < 63; ++y)
    for (int x = 12; x < 52; ++x) {
      uint8_t* p = &held[static_cast<size_t>(y) * rect.Pitch + x * 4];
      p[0] = 30, p[1] = static_cast<uint8_t>(x * 3), p[2] = 220, p[3] = 255;
    }
  std::memcpy(rect.pBits, held.data(), held.size());
  texture->UnlockRect(0);
  *fingerprint = ReferenceFingerprint(held, static_cast<size_t>(rect.Pitch), 64, 64, D3DFMT_A8R8G8B8);
  return texture;
}

}  // namespace

// The players pages over the probe's main menu (ProbeMenu first): styles from its Co-op label,
// widths through the font routines, shapes through the 2D routines, the frame on Wine's device
// and the last game over the map.
void ProbePages() {
  FillSlots();
  Fill(kSlotSetUp2D, reinterpret_cast<const void*>(&SetUp2D));
  Fill(kSlotPrimitive2D, reinterpret_cast<const void*>(&Primitive2D));
  Fill(kSlotCursor, reinterpret_cast<const void*>(&Cursor));
  g_deviceTable[70] = reinterpret_cast<void*>(&DrawPrimitive);
  g_deviceTable[20] = reinterpret_cast<void*>(&CreateTexture);
  g_deviceTable[62] = reinterpret_cast<void*>(&GetTextureStageState);
  g_deviceTable[63] = reinterpret_cast<void*>(&SetTextureStageState);
  ModLog("probe: pages device %d", g_real || CreateRealDevice() ? 1 : 0);
  Game<uint32_t>(0x5C2364) = Address(g_device);
  static uint8_t state1[0x100], state2[0x100], textObject[0x100];
  Game<uint32_t>(0x569C18) = Address(state1);
  Game<uint32_t>(0x569DF0) = Address(state2);
  Game<uint32_t>(0x56D628) = Address(textObject);
  Game<float>(0x8E2F7C) = Game<float>(0x8E2F80) = 1.0f;
  Game<int32_t>(0x562AC0) = 17;
  MenuEntriesFrame();
  uint8_t* label = reinterpret_cast<uint8_t*>(MenuCoopEntryElement(0));
  ModLog("probe: pages: Co-op label %d", label ? 1 : 0);
  if (!label) return;
  Field<uint16_t>(label, kElemFont) = 7;
  Field<float>(label, kElemScaleX) = Field<float>(label, kElemScaleY) = 1.0f;
  Field<float>(label, kElemRed) = 0.9f;
  Field<float>(label, kElemGreen) = 0.4f;
  Field<float>(label, kElemBlue) = 1.0f;

  // Widths: 40 pixels a letter at the text scale; above 2 a share of 512.
  ModLog("probe: pages: width 300 -> %.7f, width 1.5 -> %.4f", D(PagesTextWidth(0, "abcde", 1.5f)),
         D(PagesTextWidth(0, "abc", 0.0125f)));
  // Shapes.
  PagesFillRect(0.1f, 0.1f, 0.2f, 0.2f, 0.55f, 1.0f, 0.0f, 0.0f);
  PagesFillRect(0.1f, 0.1f, 0.2f, 0.2f, 3.0f, 1.0f, 0.0f, 0.0f);
  PagesShadeRow(0.1f, 0.3f, 0.575f, 0.055f);
  LogQuads("shapes");
  ModLog("probe: pages: 2D set-ups %d, state fields %d %d", g_setUps, Field<int32_t>(state1, 0x38), state2[0x90]);
  PagesClickAreas().Clear();
  for (int i = 0; i < 97; ++i) PagesAddClickArea(0, i, 0.01f * static_cast<float>(i), 0.0f, 0.01f * static_cast<float>(i + 1), 0.01f);
  const ClickArea* last = PagesClickAreaAt(0.965f, 0.005f);
  const ClickArea* first = PagesClickAreaAt(0.005f, 0.005f);
  ModLog("probe: pages: %d areas, the 97th %s, the first %d", PagesClickAreas().Count(), last ? "hit" : "ignored",
         first ? first->value : -1);
  PagesClickAreas().Clear();
  // Texts: shrunk then shortened, the dimmed and the label colours, the help line.
  PagesDrawText("ABCDEFGHIJ", 0, 0, 0.1f, 0.5f, 1.0f, 0.390625f);
  PagesDrawText("AB", 0, 1, 0.5f, 0.5f, 1.0f, 0.01f);
  PagesDrawText("Guest", 5, 2, 0.5f, 0.6f, 1.0f, 0.0f);
  PagesDrawText("Moon", 6, 0, 0.5f, 0.7f, 1.0f, 0.0f);
  LogDrawn("pages text");
  PagesDrawHelpLine("Up/down: choose   Left/right: change name   Confirm: open   Back: return");
  LogDrawn("pages help");
  ModLog("probe: pages: help line quads %d", static_cast<int>(g_quads.size()));
  g_quads.clear();

  // The page opened from the Players entry, drawn over a known clear colour.
  MenuPress("MainMenuScreen.PlayTrailer", 7);
  MenuEntriesFrame();
  auto visible = [](const char* name) {
    uint32_t e = ModCallGame(0x4ED940, 0, Address(name));
    return e ? static_cast<int>(*reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(e) + 0x74)) : -1;
  };
  ModLog("probe: pages: open %d, Co-op entry visible %d, Exit %d", PagesIsOpen() ? 1 : 0,
         visible("MainMenuScreen.Coop"), visible("MainMenuScreen.Exit"));
  uint32_t root = Game<uint32_t>(0x8E2F74);
  if (g_real) {
    g_real->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 40), 1.0f, 0);
    g_real->BeginScene();
  }
  g_drawn.clear();
  ModCallGame(0x4FD590, root, 0);
  if (g_real) g_real->EndScene();
  ModLog("probe: pages: the frame over 200 100 40 at the left edge: %s, outside it: %s", Pixel(0.05f, 0.5f).c_str(),
         Pixel(0.01f, 0.01f).c_str());
  LogQuads("open page");
  LogDrawn("players list");
  // The card of a name without statistics, the profiles preview.
  PageState& s = PagesGamePages().State();
  s.listEntry = 1;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("card of player 2");
  s.listEntry = 2;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("card of player 3");
  s.listEntry = 5;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("profiles preview");
  g_quads.clear();
  // A click on the left arrow of player 2 (not selected): selected and its name changed at once.
  s.listEntry = 0;
  ModCallGame(0x4FD590, root, 0);
  g_drawn.clear();
  g_quads.clear();
  Game<uint8_t>(0x8E38BC) = 1;
  Game<uint32_t>(0x8E38C4) = 1;
  g_cursor[0] = 0.125f + 0.222f + 0.03f;
  g_cursor[1] = 0.26f + 0.01f;
  Sleep(350);
  PagesInputFacts click;
  click.leftDown = click.leftWentDown = true;
  PagesGamePages().OnMenuInput(7, false, 0, click);
  ModLog("probe: pages: after the arrow's click entry %d, player 2 \"%s\" on the new-name entry %d", s.listEntry,
         g_playerNames.slot[1], s.newName[1]);
  // The name keyboard: the cursor after the name, a click on Done finishing like Enter.
  PagesGamePages().OpenKeyboard(0, "Ann");
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("keyboard");
  g_quads.clear();
  g_cursor[0] = 0.1f + 0.48f + 0.05f;
  g_cursor[1] = 0.75f;
  Sleep(350);
  PagesGamePages().OnMenuInput(7, false, 0, click);
  ModLog("probe: pages: after Done state %d, player 1 \"%s\"", s.state, g_playerNames.slot[0]);
  g_drawn.clear();
  // Who is playing: a row on the new-name entry; then the multiplayer page in teams mode.
  s.state = kPageWhoIsPlaying;
  s.whoCount = 2;
  s.lineup[0] = "Anna";
  s.lineup[1] = kNewNameEntry;
  s.whoRow = 1;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("who is playing");
  PagePicture(root, "who_is_playing");
  s.multiplayerShown = true;
  s.multi.mode = 2;
  s.multi.teamSplit = 1;
  s.whoCount = 4;
  s.lineup[1] = "Bo";
  s.lineup[2] = s.lineup[3] = "";
  s.whoRow = 20;
  s.whoPlayersBox = false;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("multiplayer");
  LogQuads("multiplayer");
  PagePicture(root, "multiplayer");
  // The settings box's rows by mode, and the boxes' shades by where the selection is.
  struct {
    int mode, row;
    bool playersBox;
  } layouts[] = {{0, 21, false}, {1, 20, false}, {2, 21, true}, {1, 13, false}, {0, 1, true}};
  for (const auto& c : layouts) {
    s.multi.mode = c.mode;
    s.whoRow = c.row;
    s.whoPlayersBox = c.playersBox;
    ModCallGame(0x4FD590, root, 0);
    ModLog("probe: multiplayer mode %d row %d%s: settings%s; players%s; boxes %.4f %.4f", c.mode, c.row,
           c.playersBox ? " (players box)" : "", AreaRows(0.06f).c_str(), AreaRows(0.545f).c_str(),
           QuadAlpha(0.05f, 0.165f), QuadAlpha(0.53f, 0.165f));
    g_drawn.clear();
    g_quads.clear();
  }
  s.multi.mode = 2;
  // The names manager: 17 names with the 17th selected; the merge and delete questions.
  s.multiplayerShown = false;
  s.state = kPageNames;
  s.names.clear();
  for (int i = 0; i < 17; ++i) s.names.push_back("N" + std::to_string(100 + i));
  s.namesSelection = 16;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("names list");
  g_quads.clear();
  PagePicture(root, "names");
  s.state = kPageQuestion;
  s.actedOn = "N100";
  s.mergeTarget = "N101";
  s.questionKind = 2;
  s.answer = 1;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("merge question");
  LogQuads("merge question");
  s.questionKind = 1;
  s.answer = 0;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("delete question");
  LogQuads("delete question");
  // The records: none at all, then two holders of one best value.
  s.state = kPageRecords;
  std::vector<PageRecord> kept = s.records;
  s.records.clear();
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("no records");
  g_quads.clear();
  s.records = {{"Rae", {{"BestKills", 30}}}, {"Sol", {{"BestKills", 30}, {"Kills", 5}}}};
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("two holders");
  g_quads.clear();
  PagePicture(root, "records");
  // The statistics page with a fifth record selected: the second group of two.
  s.state = kPageStatistics;
  s.records = {{"Ra", {{"Kills", 1}}}, {"Rb", {}}, {"Rc", {}}, {"Rd", {}}, {"Re", {{"Kills", 7}, {"Hero3", 2}}}};
  s.selectedPlayer = 4;
  s.tab = 0;
  s.scrollRow = 0;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("statistics group");
  LogQuads("statistics group");
  // The favourite hero's portrait: taken from a texture set through the game device's SetTexture
  // and drawn on the statistics page in the next frame; its file deleted during play is made
  // again after the next level start.
  {
    uint64_t fingerprint = 0;
    IDirect3DTexture8* portrait = PortraitTexture(&fingerprint);
    static PortraitRow rows[kPortraitCount];
    for (size_t i = 0; i < kPortraitCount; ++i)
      rows[i] = {kPortraitTable[i].name, std::strcmp(kPortraitTable[i].name, "Hero3") == 0 ? fingerprint
                                                                                          : 0x5555000000000000ull + i};
    PortraitsRemove();
    g_deviceTable[61] = reinterpret_cast<void*>(&SetTexture);
    PortraitsInstall(true, rows, kPortraitCount);
    auto* device = reinterpret_cast<IDirect3DDevice8*>(g_device);
    char file[MAX_PATH];
    ModGamePath(file, sizeof file, "QuennetPlus_icons\\Hero3.raw");
    auto frame = [&](const char* what) {
      if (!g_real) return;
      g_real->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(40, 60, 90), 1.0f, 0);
      g_real->BeginScene();
      ModCallGame(0x4FD590, root, 0);
      g_real->EndScene();
      std::vector<Quad> pictures;
      for (const Quad& q : g_quads)
        if (q.textured) pictures.push_back(q);
      g_quads = pictures;
      LogQuads(what);
      for (const Quad& q : pictures)
        ModLog("probe: %s: pixel at the picture's centre %s", what, Pixel((q.x0 + q.x1) / 2, (q.y0 + q.y1) / 2).c_str());
      g_drawn.clear();
    };
    ModLog("probe: portrait: texture %d, slot 61 replaced %d", portrait ? 1 : 0,
           g_deviceTable[61] == reinterpret_cast<void*>(&PortraitsSetTextureHook) ? 1 : 0);
    frame("portrait before");
    device->SetTexture(0, portrait);
    device->SetTexture(0, nullptr);
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    ModLog("probe: portrait: Hero3 file of %lu bytes",
           GetFileAttributesExA(file, GetFileExInfoStandard, &written) ? written.nFileSizeLow : 0ul);
    frame("portrait shown");
    DeleteFileA(file);
    device->SetTexture(0, portrait);
    ModLog("probe: portrait: deleted, set again in the same level: file %d", PortraitsHave("Hero3") ? 1 : 0);
    PortraitsInstall(true, rows, kPortraitCount);
    device->SetTexture(0, portrait);
    device->SetTexture(0, nullptr);
    ModLog("probe: portrait: after the next level start: file %d", PortraitsHave("Hero3") ? 1 : 0);
    frame("portrait again");
  }
  PagePicture(root, "statistics");
  // The profile and heroes view: one record without heroes (no arrows, dashes, a dimmed strip),
  // then two records with heroes; without records the statistics page takes over.
  s.state = kPageProfile;
  s.records = {{"Solo", {}}};
  s.selectedPlayer = 0;
  ModCallGame(0x4FD590, root, 0);
  int oneRecordAreas = PagesClickAreas().Count();
  LogDrawn("profile alone");
  LogQuads("profile alone");
  s.state = kPageHeroes;
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("heroes alone");
  g_quads.clear();
  s.records = {{"Rae", {{"Hero2", 3}, {"Hero2Wins", 2}, {"Hero2Kills", 5}, {"Hero2PvpKills", 4}, {"Hero5Pvp", 1},
                        {"Foe49", 2}}},
               {"Sol", {}}};
  ModCallGame(0x4FD590, root, 0);
  int heroAreas = PagesClickAreas().Count();
  LogDrawn("heroes of two");
  LogQuads("heroes of two");
  s.state = kPageProfile;
  ModCallGame(0x4FD590, root, 0);
  int twoRecordAreas = PagesClickAreas().Count();
  const ClickArea* left = nullptr;
  for (float x = 0.0f; x < 0.5f && !left; x += 0.005f) left = PagesClickAreaAt(x, 0.1f);
  LogDrawn("profile of two");
  LogQuads("profile of two");
  ModLog("probe: pages: profile areas: one record %d, two records %d (first kind %d), heroes view %d", oneRecordAreas,
         twoRecordAreas, left ? left->kind : -1, heroAreas);
  PagePicture(root, "profile");
  s.records.clear();
  ModCallGame(0x4FD590, root, 0);
  ModLog("probe: pages: profile without records: state %d", s.state);
  g_drawn.clear();
  g_quads.clear();
  s.records = kept;
  s.multiplayerShown = false;
  s.state = kPagePlayersList;
  MenuPress("MainMenuScreen.PlayTrailer", 8);
  Sleep(350);
  MenuPress("MainMenuScreen.PlayTrailer", 8);
  MenuEntriesFrame();
  ModLog("probe: pages: open after back %d, Co-op entry visible %d, Exit %d", PagesIsOpen() ? 1 : 0,
         visible("MainMenuScreen.Coop"), visible("MainMenuScreen.Exit"));

  // The last game over the map, in screen mode 4 with the styles cached from the menu.
  Game<int32_t>(0x562AC0) = 4;
  MenuEntriesFrame();
  PagesShowLastGame();
  ModCallGame(0x4FD590, root, 0);
  LogDrawn("last game");
  LogQuads("last game");
  ModLog("probe: pages: back at once %d", PagesLastGameInput(8, 0));
  g_cursor[1] = 0.5f;
  Sleep(1000);
  ModLog("probe: pages: a click of pad slot 3 outside the button %d", PagesLastGameInput(7, 3));
  int taken = PagesLastGameInput(8, 0);
  ModLog("probe: pages: back after 1 s %d, shown %d", taken, PagesLastGameShown() ? 1 : 0);
  Game<int32_t>(0x562AC0) = 0;
}
