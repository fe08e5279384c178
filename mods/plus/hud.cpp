/*
 * Draws the in-game display for up to four players by taking over the game's element draw
 * function. Elements the game draws arrive in HudDrawHook, which hides, reduces or adds to them,
 * while GameDraw goes past the hook through a trampoline that must exist before the jump is
 * written. Players three and four borrow the game's box two and box one: WithExtraPlayerBox swaps
 * element states and player slots around a call and puts them back. Texts are drawn with copies of
 * a caption found in box two. The last part collects a string's letters into one vertex batch and
 * draws them together.
 */
#include "hud.h"

#include <windows.h>
#include <d3d8.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <string>

#include "coop.h"
#include "game_memory.h"
#include "lang.h"
#include "level_stats_glue.h"
#include "menu_hover.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pages.h"
#include "players.h"
#include "versus.h"
#include "versus_hud.h"
#include "x86_code.h"

namespace {

// The game's element draw function and what it reads.
constexpr uint32_t kDrawElement = 0x4FD590;
// push esi, then mov esi,[esp+8]: whole instructions with no relative address, so they run
// unchanged from a stub. They fill exactly the five bytes that a jump needs.
constexpr uint8_t kDrawElementStart[] = {0x56, 0x8B, 0x74, 0x24, 0x08};
constexpr uint32_t kElementWidth = 0x4F9F80, kElementHeight = 0x4F9FB0;
constexpr uint32_t kOffsetX = 0x8E2F40, kOffsetY = 0x8E2F44, kScreenScaleX = 0x8E2F7C, kScreenScaleY = 0x8E2F80;
// Arrays of element pointers, read as array + 4 * index. Entry 0 is the root of the box, and the
// arrays lie 0x90 bytes apart, which is 36 entries; the highest index used here is 34.
constexpr uint32_t kBoxOne = 0x8E2984, kBoxTwo = 0x8E2A14;
constexpr uint32_t kMarkerOne = 0x8E2904, kMarkerTwo = 0x8E2908;
constexpr uint32_t kTextObject = 0x56D628;
constexpr uint32_t kFontQuery = 0x4DF010, kTextSize = 0x4DF1D0, kTextMeasure = 0x4DF200;
constexpr uint32_t kCoopMode = 0x562A98, kHeroP2 = 0x562A88;
constexpr uint32_t kHeadsShown = 0x8E2FC8, kCamera = 0x565FA0, kHeadHeights = 0x56DF08, kMarkerShrink = 0x56DC14;
constexpr uint32_t kTransform = 0x49A200, kSphereTest = 0x49D850, kProject = 0x43C950;
constexpr uint32_t kCharacterMarker = 0x4ED290, kCharacterBox = 0x4ECD00, kCharacterState = 0x42F570;
constexpr uint32_t kBoxUpdate = 0x4ED240, kBoxDraw = 0x4ED4D0, kShiftCall = 0x4ED5BA, kShiftPoint = 0x4F9D70;
constexpr uint32_t kBoxUpdateCall = 0x4101A0;
constexpr uint32_t kBoxConstant = 0x535FB4, kRespawnClock = 0x53618C;
constexpr int kStateWaiting = 40;

// An element's scale field of 0 counts as 1, so it has to be converted before it is multiplied, or
// the text would vanish.
float OneIfZero(float v) { return v == 0.0f ? 1.0f : v; }

// Addresses up to 0xFFFF are refused first: null and small numbers are no pointers in a Windows
// process.
bool StringReadable(uintptr_t text, UINT_PTR length) {
  return text > 0xFFFF && !IsBadStringPtrA(reinterpret_cast<const char*>(text), length);
}
// The text at `text`, at most `length` characters, into out; false when unreadable.
bool ReadText(uintptr_t text, size_t length, char* out) {
  if (!StringReadable(text, length)) return false;
  const char* s = reinterpret_cast<const char*>(text);
  size_t n = 0;
  while (n < length && s[n]) ++n;
  std::memcpy(out, s, n);
  // The terminator comes on top of `length`, so out needs length + 1 bytes: HudFindKillCounter
  // passes 32 with a buffer of 33.
  out[n] = 0;
  return true;
}

using Draw1 = void(__cdecl*)(uintptr_t);
using Float1 = float(__cdecl*)(uintptr_t);
using Call1 = uint32_t(__cdecl*)(uint32_t);
using Call2 = uint32_t(__cdecl*)(uint32_t, uint32_t);
using Call3 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);

// Small pieces of code of the mod's own: the trampolines that run what a detour replaced.
uint8_t* g_stubs = nullptr;
size_t g_stubsUsed = 0;
// Writes the replaced instructions, an optional call and a jump to `resume` into the next 32-byte
// slot, and returns its address, or 0 on failure. The replaced bytes are copied as they are, so
// they must hold no relative branch; such a call goes in through `call`, which is encoded anew for
// the stub's place.
uint32_t NewStub(std::initializer_list<uint8_t> replaced, uint32_t call, uint32_t resume) {
  if (!g_stubs) {
    g_stubs = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!g_stubs) return 0;
  }
  // The page holds 128 stubs: the last starts at 4064, and at 4096 the request is refused.
  if (g_stubsUsed + 32 > 4096) return 0;
  uint32_t at = Address(g_stubs + g_stubsUsed);
  X86Writer w(g_stubs + g_stubsUsed, 32, at);
  w.Bytes(replaced);
  if (call) w.Branch(kX86Call, call);
  w.Branch(kX86Jump, resume);
  // On a failed write g_stubsUsed stays as it was, so the next request reuses the slot.
  if (!w.ok) return 0;
  FlushInstructionCache(GetCurrentProcess(), g_stubs + g_stubsUsed, 32);
  g_stubsUsed += 32;
  return at;
}

// The game's draw function past the hook: its first two instructions, then on at +5. Made once;
// while the game's function holds other bytes it is called as it is.
uint32_t g_drawTrampoline = 0;
// Has to succeed before the jump is patched in. Afterwards the site no longer holds the expected
// bytes, and the fallback kDrawElement would lead straight back into the hook.
uint32_t DrawTrampoline() {
  if (!g_drawTrampoline) {
    const uint8_t* site = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(kDrawElement));
    if (ModReadable(site, 5) && std::memcmp(site, kDrawElementStart, 5) == 0)
      g_drawTrampoline = NewStub({0x56, 0x8B, 0x74, 0x24, 0x08}, 0, kDrawElement + 5);
    if (!g_drawTrampoline) return kDrawElement;
  }
  return g_drawTrampoline;
}

// CallGuarded takes a function and one data pointer, so each guarded call here packs its target,
// arguments and result into a small struct like this one.
struct DrawCall {
  uint32_t function;
  uintptr_t element;
};
void RunDraw(void* data) {
  auto* d = static_cast<DrawCall*>(data);
  reinterpret_cast<Draw1>(static_cast<uintptr_t>(d->function))(d->element);
}
void GameDraw(uintptr_t element) {
  DrawCall d = {DrawTrampoline(), element};
  CallGuarded(&RunDraw, &d);
}

struct FloatCall {
  uint32_t function;
  uintptr_t element;
  float result;
};
void RunFloat(void* data) {
  auto* d = static_cast<FloatCall*>(data);
  d->result = reinterpret_cast<Float1>(static_cast<uintptr_t>(d->function))(d->element);
}
// A failed call gives 0, so callers go on with an element of no width or height.
float GameFloat(uint32_t function, uintptr_t element) {
  FloatCall d = {function, element, 0.0f};
  return CallGuarded(&RunFloat, &d) ? d.result : 0.0f;
}

struct ArgsCall {
  uint32_t function;
  uint32_t a, b, c;
  int count;
  uint32_t result;
};
void RunArgs(void* data) {
  auto* d = static_cast<ArgsCall*>(data);
  uintptr_t f = d->function;
  if (d->count == 1) d->result = reinterpret_cast<Call1>(f)(d->a);
  else if (d->count == 2) d->result = reinterpret_cast<Call2>(f)(d->a, d->b);
  else d->result = reinterpret_cast<Call3>(f)(d->a, d->b, d->c);
}
// `count` picks the signature: 1, 2, and anything else means three arguments. The result is stored
// even when the call fails, and is then the 0 it started with, so callers that need to tell the
// difference test the return value.
bool GameCall(uint32_t function, int count, uint32_t* result, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  ArgsCall d = {function, a, b, c, count, 0};
  bool ok = CallGuarded(&RunArgs, &d);
  if (result) *result = d.result;
  return ok;
}

// Clears (or sets) both screen offsets for a scope and puts them back.
struct Offsets {
  float x, y;
  Offsets(float nx, float ny) : x(Game<float>(kOffsetX)), y(Game<float>(kOffsetY)) {
    Game<float>(kOffsetX) = nx;
    Game<float>(kOffsetY) = ny;
  }
  // Puts back what the constructor found, not zero, so scopes can be nested.
  ~Offsets() {
    Game<float>(kOffsetX) = x;
    Game<float>(kOffsetY) = y;
  }
};

// The caption and the root it was found below.
uintptr_t g_caption = 0, g_captionRoot = 0;
// Kept apart from g_caption because 0 there is also a valid outcome: a search that found nothing
// is remembered and not repeated on every call.
bool g_captionSearched = false;

// The hook and the extra players' HUD.
int g_hookState = 0;
// True once the draw hook is in place and the extra players' HUD was asked for. Until then
// HudDrawHook handles only head names and pages.
bool g_extraHud = false;
struct Settings {
  float hudX = 0.0f, hudY = -0.72f, scale = 0.66f;
  bool row = false;
} g_set;
bool g_headNames = true, g_hudNames = false;
float g_nameScale = 0.8f;
// g_borrowDepth is above 0 while an extra player uses one of the game's boxes, and g_drawIndex
// then tells which one, 2 or 3. The hooks use them to tell the game's own drawing from the
// borrowed kind.
int g_borrowDepth = 0, g_drawIndex = 0;
bool g_drawingExtra = false;
// Two places in the game's code that named kBoxConstant are patched to read this variable instead.
// It is 0.5 except while DrawExtraBox draws a shifted box, when it is -10.
float g_boxFloat = 0.5f;
uint32_t g_lastDrawTick = 0;
uint32_t g_boxUpdateTrampoline = 0, g_boxDrawTrampoline = 0;

// `count` rises with each projection and `seen` is its value at the last marker drawing. Equal
// values mean that nothing projected the head in between, so DrawExtraMarker does it itself.
// Starting at 0 and -1, the first drawing finds no valid head and sets seen to 0; the second finds
// 0 and 0 and projects.
struct Head {
  float x, y;
  bool valid;
  int count, seen;
} g_heads[2] = {{0, 0, false, 0, -1}, {0, 0, false, 0, -1}};

// The box states of players three and four between their turns, one set each. They let one box
// carry two players' displays without either overwriting the other's.
ElementState g_saved[2][kMaxSnapshot];
// -1 means nothing saved yet; it equals no snapshot count, so the first turn starts from the box
// as it is.
int g_savedCount[2] = {-1, -1};

// FastText: the mode, the batch and its counts, and the mod's own texts being drawn.
int g_fastMode = 0;
bool g_batching = false;
int g_ownTexts = 0;
TextVertex g_batch[kBatchLetters * 6];
int g_batchLetters = 0;
uint32_t g_textsDrawn = 0, g_lettersDrawn = 0, g_countingSince = 0;
bool g_counting = false;

bool CoopMode() { return Game<int32_t>(kCoopMode) == 1; }
// Never below 2, the number of boxes the game has itself, even when a character is absent for a
// moment.
int PresentPlayers() {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += CoopPlayer(i) ? 1 : 0;
  return n < 2 ? 2 : n;
}
HudLayout Layout() { return {g_set.hudX, g_set.hudY, g_set.row, CoopPlayer(2) != 0, CoopPlayer(3) != 0}; }

// A player (0..3) out of the running versus game.
bool OutOfVersus(int slot) { return slot >= 0 && slot < 4 && VersusIsEliminatedCharacter(CoopPlayer(slot)); }
bool CharacterOut(uintptr_t character) { return character && VersusIsEliminatedCharacter(character); }

// -1 when the call fails, which no comparison with kStateWaiting takes for a waiting player.
int CharacterStateOf(uintptr_t character) {
  uint32_t state = 0;
  if (!GameCall(kCharacterState, 1, &state, static_cast<uint32_t>(character))) return -1;
  return static_cast<int>(state);
}

// A copy of the caption to draw a text of the mod's with: children off, shown, at (x, y).
bool CaptionCopy(uint8_t* copy, const char* text, float x, float y) {
  if (!HudCopyKillCounterLayout(copy)) return false;
  uintptr_t e = reinterpret_cast<uintptr_t>(copy);
  Field<uint32_t>(e, kElemChildren) = 0;
  Field<uint32_t>(e, kElemClear) = 0;
  Field<uint16_t>(e, kElemVisible) = 1;
  // Only the address of the text is stored. The caller's buffer must keep its contents until the
  // copy is drawn, which is why the callers format into static buffers.
  Field<uint32_t>(e, kElemText) = Address(text);
  Field<float>(e, kElemX) = x;
  Field<float>(e, kElemY) = y;
  return true;
}


// Element x and y of a tree, kept while a reduced box is drawn.
struct KeptPosition {
  uintptr_t element;
  float x, y;
};
// Records parents before children, so entry 0 is the root, as DrawReducedBox expects. The limits
// on depth and number also end the walk if the child lists run in a circle.
void CollectPositions(uintptr_t e, KeptPosition* out, int* count, int depth) {
  if (*count >= kMaxSnapshot || depth > 32 || !ModReadable(e, 0x48)) return;
  out[(*count)++] = {e, Field<float>(e, kElemX), Field<float>(e, kElemY)};
  uintptr_t children[kMaxChildren];
  int n = HudChildList(e, children);
  for (int i = 0; i < n && *count < kMaxSnapshot; ++i)
    if (children[i]) CollectPositions(children[i], out, count, depth + 1);
}

// Draws a box at g_set.scale with its root at (x, 0). Positions, screen scale and vertical offset
// are changed in the game's own memory, so all of them are put back after the draw. All positions
// are collected before the first is changed; otherwise a position already reduced could be kept as
// the true one.
void DrawReducedBox(uintptr_t root, float x) {
  static KeptPosition kept[kMaxSnapshot];
  int n = 0;
  CollectPositions(root, kept, &n, 0);
  for (int i = 0; i < n; ++i) {
    uintptr_t e = kept[i].element;
    if (i == 0) {
      Field<float>(e, kElemX) = x;
      Field<float>(e, kElemY) = 0.0f;
    } else {
      Field<float>(e, kElemX) = HudReducedPosition(kept[i].x, g_set.scale, true);
      Field<float>(e, kElemY) = HudReducedPosition(kept[i].y, g_set.scale, false);
    }
  }
  float sx = Game<float>(kScreenScaleX), sy = Game<float>(kScreenScaleY), oy = Game<float>(kOffsetY);
  Game<float>(kScreenScaleX) = sx * g_set.scale;
  Game<float>(kScreenScaleY) = sy * g_set.scale;
  // Adds the height that the reduction takes away, so the box stays at the bottom of the screen:
  // at a scale of 0.66 the offset grows by 0.34.
  Game<float>(kOffsetY) = oy + (1.0f - g_set.scale);
  GameDraw(root);
  Game<float>(kScreenScaleX) = sx;
  Game<float>(kScreenScaleY) = sy;
  Game<float>(kOffsetY) = oy;
  for (int i = 0; i < n; ++i) {
    Field<float>(kept[i].element, kElemX) = kept[i].x;
    Field<float>(kept[i].element, kElemY) = kept[i].y;
  }
}

// A reduced copy of a marker (first 160 bytes) drawn while the game's marker factor is 0.62.
void DrawReducedMarker(uintptr_t marker, float x, float y, const float* colour) {
  static uint8_t copy[160];
  if (!ModReadable(marker, sizeof copy)) return;
  std::memcpy(copy, reinterpret_cast<const void*>(marker), sizeof copy);
  uintptr_t e = reinterpret_cast<uintptr_t>(copy);
  Field<uint32_t>(e, kElemChildren) = 0;
  Field<float>(e, kElemX) = x;
  Field<float>(e, kElemY) = y;
  // 0.38 is what remains beside the 0.62 that callers add to y. With a height of 0.1 the marker
  // starts at y + 0.062, is 0.038 high and still ends at y + 0.1.
  Field<float>(e, kElemSize) *= 0.38f;
  // Without a colour the copy keeps the marker's own colour and visibility. With one it is forced
  // visible, and the three values go to the red, blue and green fields in that order.
  if (colour) {
    Field<uint16_t>(e, kElemVisible) = 1;
    Field<float>(e, kElemRed) = colour[0];
    Field<float>(e, kElemBlue) = colour[1];
    Field<float>(e, kElemGreen) = colour[2];
  }
  float old = Game<float>(kMarkerShrink);
  Game<float>(kMarkerShrink) = 0.62f;
  GameDraw(e);
  Game<float>(kMarkerShrink) = old;
}

void DrawWithHeadName(uintptr_t element) {
  uintptr_t m0 = Game<uint32_t>(kMarkerOne), m1 = Game<uint32_t>(kMarkerTwo);
  // Only the markers of players one and two can carry a name; everything else, null included, goes
  // on to the game as it came.
  if (!element || (element != m0 && element != m1)) {
    GameDraw(element);
    return;
  }
  int k = element == m0 ? 0 : 1;
  uintptr_t caption = HudKillCounter();
  if (!caption || !g_headNames || !PlayersHasName(k) || !CoopMode() || !ModReadable(element, 160) ||
      Field<uint16_t>(element, kElemVisible) != 1) {
    GameDraw(element);
    return;
  }
  float x = Field<float>(element, kElemX), y = Field<float>(element, kElemY);
  float h = GameFloat(kElementHeight, element);
  std::string name = PlayersName(k);
  float w = HudTextWidth(caption, name.c_str(), g_nameScale);
  // The middle of the text, a little below its top, decides whether the name would cover a box.
  // The reduced marker is drawn either way; only the name is left out.
  bool over = HudOverBoxArea(x + w / 2, y + 0.015f);
  DrawReducedMarker(element, x, y + 0.62f * h, nullptr);
  if (!over) HudDrawNameText(name.c_str(), false, x, y);
}

void DrawExtraMarker(uintptr_t marker, int index) {
  Head& head = g_heads[index - 2];
  if (head.count == head.seen) HudProjectHead(index);
  head.seen = head.count;
  if (!head.valid || !CoopPlayer(index) || !CoopMode()) return;
  float w = GameFloat(kElementWidth, marker), h = GameFloat(kElementHeight, marker);
  static const float colours[2][3] = {{0.12f, 0.12f, 0.65f}, {0.5f, 0.5f, 0.75f}};
  // The projected head is the centre of the marker, while elements are placed by their corner.
  float x = head.x - w / 2, y = head.y - h / 2;
  DrawReducedMarker(marker, x, y + 0.62f * h, colours[index - 2]);
  static char labels[2][48];
  static uint8_t copy[kElementCopy];
  char* label = labels[index - 2];
  bool named = g_headNames && PlayersHasName(index);
  if (named)
    std::snprintf(label, sizeof labels[0], "@%s", PlayersName(index).c_str());
  else
    std::snprintf(label, sizeof labels[0], "@g%d", index + 1);
  if (!CaptionCopy(copy, label, x, y)) return;
  uintptr_t e = reinterpret_cast<uintptr_t>(copy);
  if (named) {
    Field<float>(e, kElemScaleX) = OneIfZero(Field<float>(e, kElemScaleX)) * g_nameScale;
    Field<float>(e, kElemScaleY) = OneIfZero(Field<float>(e, kElemScaleY)) * g_nameScale;
    // label + 1 leaves the leading @ out of the measured width.
    float tw = HudTextWidth(HudKillCounter(), label + 1, g_nameScale);
    if (HudOverBoxArea(x + tw / 2, y + 0.015f)) return;
  }
  GameDraw(e);
}

void DrawHudNames() {
  if (!g_hudNames || g_set.row || !CoopMode()) return;
  // Players three and four stand above or below the boxes they borrow: slot 2 takes player two's x
  // and slot 3 player one's, both moved by the HUD shift. With the default shift of -0.72 their y
  // is 0.79 - 0.72 = 0.07.
  const float places[4][2] = {{0.165f, 0.79f},
                              {0.675f, 0.79f},
                              {0.675f + g_set.hudX, 0.79f + g_set.hudY},
                              {0.165f + g_set.hudX, 0.79f + g_set.hudY}};
  for (int i = 0; i < 4; ++i)
    if (CoopPlayer(i) && PlayersHasName(i)) HudDrawNameText(PlayersName(i).c_str(), true, places[i][0], places[i][1]);
}

// Extra boxes: hero-specific elements of the borrowed array and the heroes they belong to.
const int kHeroElements[18][2] = {{17, 30}, {18, 30}, {19, 8},  {20, 8},  {21, 13}, {22, 13},
                                  {23, 12}, {24, 89}, {25, 67}, {26, 68}, {27, 12}, {28, 34},
                                  {29, 34}, {30, 4},  {31, 67}, {32, 68}, {33, 89}, {34, 4}};

struct ExtraBox {
  uintptr_t character, root;
  int index;
};

// Runs inside WithExtraPlayerBox, so the changes to visibility and contents made here land in the
// extra player's states and are taken off the box afterwards.
void DrawExtraBox(void* data) {
  auto* box = static_cast<ExtraBox*>(data);
  uint32_t array = box->index == 2 ? kBoxTwo : kBoxOne;
  // 0xFFFF matches no entry of kHeroElements, so with an unreadable character all hero-specific
  // elements are hidden.
  uint16_t kind = ModReadable(box->character + 0x78, 2) ? Field<uint16_t>(box->character, 0x78) : 0xFFFF;
  for (const auto& pair : kHeroElements) {
    uintptr_t e = Game<uint32_t>(array + 4 * pair[0]);
    if (e && ModReadable(e, 0x78)) Field<uint16_t>(e, kElemVisible) = kind == pair[1] ? 1 : 0;
  }
  GameCall(kCharacterBox, 1, nullptr, static_cast<uint32_t>(box->character));
  if (g_set.row) {
    DrawReducedBox(box->root, HudRowX(box->index, PresentPlayers()));
    return;
  }
  Game<float>(kOffsetX) += g_set.hudX;
  Game<float>(kOffsetY) += g_set.hudY;
  g_boxFloat = -10.0f;
  GameDraw(box->root);
  g_boxFloat = 0.5f;
  Game<float>(kOffsetX) -= g_set.hudX;
  Game<float>(kOffsetY) -= g_set.hudY;
}

// Runs fn while the box belongs to the extra player. The order is: snapshot the current states,
// load the extra player's, swap slot and hero, run, swap back in reverse, save the extra player's
// states, restore the first ones. Without a root or a character fn runs with nothing borrowed.
void WithExtraPlayerBox(int index, void (*fn)(void*), void* arg) {
  uintptr_t root = Game<uint32_t>(index == 2 ? kBoxTwo : kBoxOne);
  uintptr_t character = CoopPlayer(index);
  if (!root || !character) {
    fn(arg);
    return;
  }
  // Static, so a second borrowing inside the first would overwrite it. BoxHook and HudDrawHook
  // prevent that by testing g_borrowDepth.
  static ElementState current[kMaxSnapshot];
  int k = index - 2;
  int n = HudSnapshotStates(root, current, 0);
  // A different count means that the tree below the root has changed, and the old records no
  // longer fit it. The player then starts from the present states.
  if (g_savedCount[k] == n) HudRestoreStates(root, g_saved[k], n);
  uintptr_t slotTwo = 0;
  int32_t hero = 0;
  int known = CoopPlayerHero(index);
  // Player three uses box two, which the game fills from player slot 1 and player two's hero, so
  // both are exchanged. Player four uses box one and gets by with the serving index alone.
  if (index == 2) {
    slotTwo = CoopSwapPlayer(1, character);
    hero = Game<int32_t>(kHeroP2);
    if (known >= 0) Game<int32_t>(kHeroP2) = known;
  }
  int drawn = g_drawIndex;
  g_drawIndex = index;
  ++g_borrowDepth;
  // The serving number counts the extra players from 1: index 2 gives 1, index 3 gives 2.
  int serving = CoopSwapServing(index - 1);
  fn(arg);
  CoopSwapServing(serving);
  --g_borrowDepth;
  g_drawIndex = drawn;
  if (index == 2) {
    if (known >= 0) Game<int32_t>(kHeroP2) = hero;
    CoopSwapPlayer(1, slotTwo);
  }
  // Must come before the restore below, which overwrites what fn has just changed.
  g_savedCount[k] = HudSnapshotStates(root, g_saved[k], 0);
  HudRestoreStates(root, current, n);
}

// Stands in for the box that HudExtraBoxShown hides while the player waits. The time comes from
// the game's clock and the float at 0x104 of the character's record; if either pointer step is
// unreadable nothing is drawn.
void DrawRespawnCountdown(int index) {
  if (g_set.row) return;
  uintptr_t character = CoopPlayer(index);
  if (!character || CharacterOut(character) || CharacterStateOf(character) != kStateWaiting) return;
  uintptr_t record = ModReadable(character + 0xD0, 4) ? Field<uint32_t>(character, 0xD0) : 0;
  if (!record || !ModReadable(record + 0x104, 4)) return;
  int seconds = HudRespawnSeconds(Game<float>(kRespawnClock), Field<float>(record, 0x104));
  static char text[64];
  std::string label = LangGameText("respawnInLabel");
  std::snprintf(text, sizeof text, "@%s %d", label.c_str(), seconds);
  static uint8_t copy[kElementCopy];
  float x = (index == 2 ? 0.675f : 0.165f) + g_set.hudX;
  if (!CaptionCopy(copy, text, x, 0.835f + g_set.hudY)) return;
  // The shift is already part of x and y, so the game's offsets must not be added again.
  Offsets cleared(0.0f, 0.0f);
  GameDraw(reinterpret_cast<uintptr_t>(copy));
}

void DrawExtraBoxes() {
  // The extra boxes are drawn from inside the hook and use the same roots. This flag keeps the
  // hook from treating them as the game's own and starting the overlays again.
  g_drawingExtra = true;
  uintptr_t rootTwo = Game<uint32_t>(kBoxTwo), rootOne = Game<uint32_t>(kBoxOne);
  ExtraBox three = {CoopPlayer(2), rootTwo, 2};
  if (HudExtraBoxShown(2)) WithExtraPlayerBox(2, &DrawExtraBox, &three);
  DrawRespawnCountdown(2);
  if (CoopPlayer(3) && rootOne) {
    ExtraBox four = {CoopPlayer(3), rootOne, 3};
    if (HudExtraBoxShown(3)) WithExtraPlayerBox(3, &DrawExtraBox, &four);
    DrawRespawnCountdown(3);
  }
  g_drawingExtra = false;
}

// Text measuring: the game's font calls with the text object's three fields put back.
struct Measure {
  uintptr_t style;
  const char* text;
  float scale;
  bool measured;
  float width;
};
// When the font query gives 0, `measured` stays false and HudTextWidth passes that on to
// HudWidthFromMeasure.
void RunMeasure(void* data) {
  auto* m = static_cast<Measure*>(data);
  uintptr_t font = Field<uint32_t>(m->style, kElemFont);
  if (!reinterpret_cast<Call1>(static_cast<uintptr_t>(kFontQuery))(static_cast<uint32_t>(font))) return;
  float s3 = OneIfZero(Field<float>(m->style, kElemScale3));
  float ssx = Game<float>(kScreenScaleX), ssy = Game<float>(kScreenScaleY);
  // Zero scales count as 1: with a screen scale of 1, both element scales 0 and m->scale 0.8, the
  // size is 0.8.
  float x = ssx * ssx * OneIfZero(Field<float>(m->style, kElemScaleX)) * m->scale * s3;
  float y = ssy * ssy * OneIfZero(Field<float>(m->style, kElemScaleY)) * m->scale * s3;
  reinterpret_cast<void(__cdecl*)(float, float)>(static_cast<uintptr_t>(kTextSize))(x, y);
  m->width = reinterpret_cast<float(__cdecl*)(const char*)>(static_cast<uintptr_t>(kTextMeasure))(m->text);
  m->measured = true;
}

}  // namespace

// Raising g_ownTexts marks every string drawn inside as one of the mod's own, which FastText mode
// 1 draws as a batch. HudDrawElementAsIs does neither this nor the clearing of offsets.
void HudDrawGameElement(uintptr_t element) {
  Offsets cleared(0.0f, 0.0f);
  ++g_ownTexts;
  GameDraw(element);
  --g_ownTexts;
}

void HudDrawElementAsIs(uintptr_t element) { GameDraw(element); }

// Searches depth first and returns the first match. The root has depth 0, so elements down to four
// levels below it are looked at.
uintptr_t HudFindKillCounter(uintptr_t root, int depth) {
  if (!root || depth > 4 || !ModReadable(root, 160)) return 0;
  if (Field<uint16_t>(root, kElemType) == kElementTypeText) {
    char text[33];
    if (ReadText(Field<uint32_t>(root, kElemText), 32, text) && HudCaptionText(text)) return root;
  }
  uintptr_t list = Field<uint32_t>(root, kElemChildren);
  if (!list || !ModReadable(list, 4)) return 0;
  int32_t n = Field<int32_t>(list, 0);
  // A child list is a count followed by that many pointers. A count outside 1 to kMaxChildren is
  // taken to mean that this is no list.
  if (n < 1 || n > kMaxChildren) return 0;
  for (int slot = 1; slot <= n && slot <= 63; ++slot) {
    if (!ModReadable(list + 4 * slot, 4)) break;
    uintptr_t child = Field<uint32_t>(list, 4 * slot);
    if (!child) continue;
    if (uintptr_t hit = HudFindKillCounter(child, depth + 1)) return hit;
  }
  return 0;
}

// The caption is looked up again only when box two has another root or after HudResetCaches. A
// failed search is kept too.
uintptr_t HudKillCounter() {
  uintptr_t root = Game<uint32_t>(kBoxTwo);
  if (!g_captionSearched || root != g_captionRoot) {
    g_captionRoot = root;
    g_caption = HudFindKillCounter(root, 0);
    g_captionSearched = true;
  }
  return g_caption;
}

bool HudCopyKillCounterLayout(void* out) {
  uintptr_t caption = HudKillCounter();
  if (!caption || !ModReadable(caption, kElementCopy)) return false;
  std::memcpy(out, reinterpret_cast<const void*>(caption), kElementCopy);
  return true;
}

float HudTextWidth(uintptr_t style, const char* text, float scale) {
  uintptr_t object = Game<uint32_t>(kTextObject);
  if (!object || !style || !text || !text[0]) return 0.0f;
  Measure m = {style, text, scale, false, 0.0f};
  // 40 bytes from 0xCC cover the three fields, the last of which ends at 0xF4. They are put back
  // even when the measuring call fails, so the game's next text finds its own settings.
  if (ModReadable(style, kElementCopy) && ModReadable(object + 0xCC, 0xF4 - 0xCC)) {
    uint32_t a = Field<uint32_t>(object, 0xCC), b = Field<uint32_t>(object, 0xD0), c = Field<uint32_t>(object, 0xF0);
    if (!CallGuarded(&RunMeasure, &m)) m.measured = false;
    Field<uint32_t>(object, 0xCC) = a;
    Field<uint32_t>(object, 0xD0) = b;
    Field<uint32_t>(object, 0xF0) = c;
  }
  return HudWidthFromMeasure(m.measured, m.width, scale, std::strlen(text));
}

// `out` must have room for kMaxChildren entries. Single entries can be 0, so callers test each one
// before using it.
int HudChildList(uintptr_t element, uintptr_t* out) {
  if (!element || !ModReadable(element, 8)) return 0;
  uintptr_t list = Field<uint32_t>(element, kElemChildren);
  if (!list || !ModReadable(list, 4)) return 0;
  int32_t n = Field<int32_t>(list, 0);
  if (n < 1 || n > kMaxChildren || !ModReadable(list, 4 * (static_cast<size_t>(n) + 1))) return 0;
  for (int i = 0; i < n; ++i) out[i] = Field<uint32_t>(list, 4 + 4 * i);
  return n;
}

void HudCollectSubtree(uintptr_t element, int depth, uintptr_t* list, int* count) {
  if (*count >= kMaxSubtree) return;
  list[(*count)++] = element;
  // Elements at depth 6 are still listed, but their children are not.
  if (depth > 5) return;
  uintptr_t children[kMaxChildren];
  int n = HudChildList(element, children);
  for (int i = 0; i < n && *count < kMaxSubtree; ++i)
    if (children[i] && ModReadable(children[i], 144)) HudCollectSubtree(children[i], depth + 1, list, count);
}

// Appends one record per element, parents first, and returns the next free index. An unreadable
// element adds nothing and its children are skipped. The fixed order is what lets HudRestoreStates
// compare two snapshots entry by entry.
int HudSnapshotStates(uintptr_t element, ElementState* records, int index) {
  if (index >= kMaxSnapshot || !element || !ModReadable(element, 0x78)) return index;
  // How far the state reaches depends on the element's type, so the end is checked for reading
  // separately and kept in the record.
  uint8_t end = HudStateEnd(Field<uint16_t>(element, kElemType));
  if (!ModReadable(element, end)) return index;
  ElementState& r = records[index++];
  r.element = static_cast<uint32_t>(element);
  r.start = kStateStart;
  r.end = end;
  std::memcpy(r.bytes, reinterpret_cast<const void*>(element + kStateStart), end - kStateStart);
  uintptr_t children[kMaxChildren];
  int n = HudChildList(element, children);
  for (int i = 0; i < n && index < kMaxSnapshot; ++i)
    if (children[i]) index = HudSnapshotStates(children[i], records, index);
  return index;
}

// Writes all records or none. A new snapshot of the tree must give the same elements with the same
// ends in the same order; otherwise the records could be written into elements that have been
// replaced. A count of -1 or 0 is refused at once.
bool HudRestoreStates(uintptr_t root, const ElementState* records, int count) {
  static ElementState now[kMaxSnapshot];
  if (count <= 0 || HudSnapshotStates(root, now, 0) != count) return false;
  for (int i = 0; i < count; ++i)
    if (now[i].element != records[i].element || now[i].end != records[i].end) return false;
  for (int i = 0; i < count; ++i)
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(records[i].element) + records[i].start), records[i].bytes,
                records[i].end - records[i].start);
  return true;
}

void HudDrawNameText(const char* text, bool clearOffsets, float x, float y) {
  static char buffer[48];
  static uint8_t copy[kElementCopy];
  if (!text) return;
  // Holds the @ and up to 46 characters; a longer name is cut. The buffer can serve the next name
  // because the element is drawn before this function returns.
  std::snprintf(buffer, sizeof buffer, "@%s", text);
  if (!CaptionCopy(copy, buffer, x, y)) return;
  uintptr_t e = reinterpret_cast<uintptr_t>(copy);
  Field<float>(e, kElemScaleX) = OneIfZero(Field<float>(e, kElemScaleX)) * g_nameScale;
  Field<float>(e, kElemScaleY) = OneIfZero(Field<float>(e, kElemScaleY)) * g_nameScale;
  // HUD names pass true because their places already include the shift. Names over heads pass
  // false and keep the offsets in force for the marker.
  if (clearOffsets) {
    Offsets cleared(0.0f, 0.0f);
    GameDraw(e);
  } else {
    GameDraw(e);
  }
}

void HudDrawColouredText(const char* text, int colour, float x, float y, float scale) {
  static char buffer[64];
  static uint8_t copy[kElementCopy];
  if (!text) return;
  std::snprintf(buffer, sizeof buffer, "@%s", text);
  if (!CaptionCopy(copy, buffer, x, y)) return;
  uintptr_t e = reinterpret_cast<uintptr_t>(copy);
  for (uint32_t f : {kElemScaleX, kElemScaleY}) {
    float v = Field<float>(e, f);
    Field<float>(e, f) = v == 0.0f ? scale : v * scale;
  }
  float c[3];
  // A colour number that HudTeamColour doesn't know leaves the caption's own colour.
  if (HudTeamColour(colour, c)) {
    Field<float>(e, kElemRed) = c[0];
    Field<float>(e, kElemBlue) = c[1];
    Field<float>(e, kElemGreen) = c[2];
  }
  Offsets cleared(0.0f, 0.0f);
  GameDraw(e);
}

// Draws up to 16 texts side by side, centred on x. Widths of 0.2 and 0.3 with a gap of 0.02 make
// 0.52; for x = 0.5 the first text starts at 0.24 and the second at 0.46.
void HudDrawTextRow(const HudTextRow* rows, int n, float x, float y, float scale, float gap, float maxWidth) {
  uintptr_t caption = HudKillCounter();
  if (!caption || n <= 0) return;
  if (n > 16) n = 16;
  float widths[16], total = 0.0f;
  auto measure = [&] {
    total = 0.0f;
    for (int i = 0; i < n; ++i) total += widths[i] = HudTextWidth(caption, rows[i].text, scale);
    total += static_cast<float>(n - 1) * gap;
  };
  measure();
  float factor = HudRowShrink(total, maxWidth);
  // After shrinking, the widths are taken again at the new scale, since both the centring and the
  // steps between texts depend on them.
  if (factor != 1.0f) {
    scale *= factor;
    gap *= factor;
    measure();
  }
  float cursor = x - total / 2;
  for (int i = 0; i < n; ++i) {
    HudDrawColouredText(rows[i].text, rows[i].colour, cursor, y, scale);
    cursor += widths[i] + gap;
  }
}

// Needed because a new tree can lie at the address of the old one, which the comparison of roots
// in HudKillCounter wouldn't notice.
void HudResetCaches() {
  g_caption = g_captionRoot = 0;
  g_captionSearched = false;
  VersusHudResetCaches();
}

bool HudOverBoxArea(float x, float y) { return HudOverBoxArea(Layout(), x, y); }

void HudProjectHead(int index) {
  if (index != 2 && index != 3) return;
  Head& head = g_heads[index - 2];
  // Counted before any check, so a projection that fails still counts as done and DrawExtraMarker
  // doesn't repeat it. The head stays invalid until the last step succeeds.
  ++head.count;
  head.valid = false;
  uintptr_t character = CoopPlayer(index);
  int hero = CoopPlayerHero(index);
  if (!character || hero < 0 || hero > 8 || !Game<uint8_t>(kHeadsShown) || !CoopMode()) return;
  if (!ModReadable(character + 0x30, 16)) return;
  float point[4] = {Field<float>(character, 0x30), Field<float>(character, 0x34) + Game<float>(kHeadHeights + 4 * hero),
                    Field<float>(character, 0x38), Field<float>(character, 0x3C)};
  uintptr_t holder = Game<uint32_t>(kCamera);
  if (!holder || !ModReadable(holder, 4)) return;
  uintptr_t camera = Field<uint32_t>(holder, 0);
  if (!camera || !ModReadable(camera + 4, 4)) return;
  uintptr_t view = Field<uint32_t>(camera, 4);
  if (!view) return;
  float moved[4] = {}, sphere[4] = {}, screen[4] = {};
  if (!GameCall(kTransform, 3, nullptr, static_cast<uint32_t>(view + 0x40), Address(point), Address(moved))) return;
  std::memcpy(sphere, moved, sizeof sphere);
  // The test takes a sphere, so the copy's fourth value becomes its radius, while `moved` keeps
  // its own for the projection. A result of 2 leaves the head undrawn.
  sphere[3] = 0.5f;
  uint32_t seen = 0;
  if (!GameCall(kSphereTest, 3, &seen, static_cast<uint32_t>(camera), Address(sphere), 0) || seen == 2) return;
  if (!GameCall(kProject, 2, nullptr, Address(moved), Address(screen))) return;
  head.x = screen[0];
  head.y = screen[1];
  head.valid = true;
}

// In row mode the box stays in place whatever the player's state. Otherwise it gives way when the
// player is out of the versus game or waiting to return.
bool HudExtraBoxShown(int index) {
  uintptr_t character = CoopPlayer(index);
  if (!character || g_set.row) return true;
  if (CharacterOut(character)) return false;
  return CharacterStateOf(character) != kStateWaiting;
}

uint32_t HudLastDrawTick() { return g_lastDrawTick; }

extern "C" {

// Called by the game in place of its draw function. The attribute realigns the stack, because the
// game's 32-bit code guarantees only 4-byte alignment and GCC's code may rely on 16.
__attribute__((force_align_arg_pointer)) void __cdecl HudDrawHook(uintptr_t element) {
  MenuNoteEntryPosition(element);
  if (!g_extraHud) {
    if (!element)
      GameDraw(element);
    else
      DrawWithHeadName(element);
    PagesDraw(element);
    return;
  }
  uintptr_t rootOne = Game<uint32_t>(kBoxOne), rootTwo = Game<uint32_t>(kBoxTwo);
  bool outside = g_borrowDepth == 0;
  // The extra players' markers have no elements of their own: they are drawn as coloured copies
  // right after player two's marker passes.
  if (element && element == Game<uint32_t>(kMarkerTwo) && CoopPlayer(2) && outside) {
    DrawWithHeadName(element);
    DrawExtraMarker(element, 2);
    if (CoopPlayer(3) && Game<uint32_t>(kMarkerOne)) DrawExtraMarker(element, 3);
    PagesDraw(element);
    return;
  }
  if (outside && VersusHudHides(element)) return;
  // The label elements of both box arrays: the kill count (13) and its caption (14).
  for (uint32_t array : {kBoxOne, kBoxTwo}) {
    if (!element || (element != Game<uint32_t>(array + 4 * 13) && element != Game<uint32_t>(array + 4 * 14))) continue;
    // Box one can be showing player four and box two player three, so the label has to go to the
    // borrower's slot and not to the owner's.
    bool extraOnIt = g_borrowDepth > 0 && g_drawIndex == (array == kBoxOne ? 3 : 2);
    if (VersusHudDrawLabel(element, element == Game<uint32_t>(array + 4 * 13), HudLabelSlot(array == kBoxOne, extraOnIt)))
      return;
    break;
  }
  if (element && outside && !g_drawingExtra && (element == rootOne || element == rootTwo)) {
    int slot = element == rootOne ? 0 : 1;
    if (g_set.row && CoopPlayer(2))
      DrawReducedBox(element, slot == 0 ? 0.0f : HudRowX(1, PresentPlayers()));
    else if (!g_set.row && OutOfVersus(slot))
      ;  // out of the versus game: no box
    else
      DrawWithHeadName(element);
  } else {
    DrawWithHeadName(element);
  }
  // The root of box two is the cue for everything the mod draws once a frame on top: the overlays
  // first, then the extra boxes. Drawing inside a borrowed box must not trigger it again.
  if (element && element == rootTwo && outside) {
    if (!g_drawingExtra) {
      // The lowest bit is set so that the tick is never 0, the value before the first drawing.
      g_lastDrawTick = GetTickCount() | 1;
      VersusHudOverlay();
      DrawHudNames();
      VersusHudOutMarks();
    }
    if (CoopPlayer(1) && CoopPlayer(2) && !g_drawingExtra) DrawExtraBoxes();
  }
  // The players pages over the game's menu root, after everything of the root.
  PagesDraw(element);
}

// Replaces three calls of the game's marker function. For players three and four it only projects
// the head, and DrawExtraMarker draws later from that result. A player out of the versus game gets
// the box call without the marker.
__attribute__((force_align_arg_pointer)) void __cdecl HudCharacterMarkerHook(uintptr_t record) {
  uintptr_t character = record && ModReadable(record, 4) ? Field<uint32_t>(record, 0) : 0;
  if (character && character == CoopPlayer(2)) {
    HudProjectHead(2);
  } else if (character && character == CoopPlayer(3)) {
    HudProjectHead(3);
  } else if (character && CharacterOut(character)) {
    GameCall(kCharacterBox, 1, nullptr, static_cast<uint32_t>(character));
  } else {
    reinterpret_cast<Call1>(static_cast<uintptr_t>(kCharacterMarker))(static_cast<uint32_t>(record));
  }
}

struct BoxCall {
  uint32_t function;
  uintptr_t character;
  uint32_t value;
  int count;
};
void RunBoxCall(void* data) {
  auto* b = static_cast<BoxCall*>(data);
  if (b->count == 1)
    reinterpret_cast<Call1>(static_cast<uintptr_t>(b->function))(static_cast<uint32_t>(b->character));
  else
    reinterpret_cast<Call2>(static_cast<uintptr_t>(b->function))(static_cast<uint32_t>(b->character), b->value);
}

void BoxHook(uint32_t trampoline, uintptr_t character, uint32_t value, int count) {
  BoxCall call = {trampoline, character, value, count};
  // Inside a borrowing the index is always 0, so box functions called from DrawExtraBox run
  // directly and don't borrow a second time.
  int index = g_borrowDepth == 0 && character ? (character == CoopPlayer(2) ? 2 : character == CoopPlayer(3) ? 3 : 0) : 0;
  if (index)
    WithExtraPlayerBox(index, &RunBoxCall, &call);
  else
    RunBoxCall(&call);
}

__attribute__((force_align_arg_pointer)) void __cdecl HudBoxUpdateHook(uintptr_t character) {
  BoxHook(g_boxUpdateTrampoline, character, 0, 1);
}

__attribute__((force_align_arg_pointer)) void __cdecl HudBoxDrawHook(uintptr_t character, uint32_t value) {
  BoxHook(g_boxDrawTrampoline, character, value, 2);
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl HudShiftPoint(uint32_t value, float* point) {
  // Moves a point of the borrowed box by the same shift as the box itself. In row mode the boxes
  // are reduced instead of shifted, so the point is left alone.
  if (g_borrowDepth > 0 && point && !g_set.row) {
    point[0] += g_set.hudX;
    point[1] += g_set.hudY;
  }
  return reinterpret_cast<Call2>(static_cast<uintptr_t>(kShiftPoint))(value, Address(point));
}

}  // extern "C"

bool HudInstallBannerHook() {
  // 0 is untried, 1 installed, -1 failed. The answer of the first attempt stands, so both
  // installers can ask for the hook without patching twice.
  if (g_hookState != 0) return g_hookState == 1;
  DrawTrampoline();
  // Without its way past the hook, the hook would call itself: the function is left alone.
  bool ok = g_drawTrampoline &&
            PatchJump(kDrawElement, kDrawElementStart, sizeof kDrawElementStart, reinterpret_cast<const void*>(&HudDrawHook));
  g_hookState = ok ? 1 : -1;
  return ok;
}

bool HudInstallExtraPlayers(float hudX, float hudY, bool row, float scale) {
  g_set.hudX = hudX;
  g_set.hudY = hudY;
  g_set.row = row;
  g_set.scale = scale;
  char text[32];
  g_headNames = PlayersEnabled() && ModIniGetInt("Players", "HeadNames", 1) != 0;
  g_hudNames = PlayersEnabled() && ModIniGetInt("Players", "HudNames", 0) != 0;
  ModIniGetString("Players", "NameScale", "0.8", text, sizeof text);
  g_nameScale = static_cast<float>(std::atof(text));
  // Written as a negated range so that NaN fails it too. Text that is no number becomes 0 and also
  // falls back to 0.8.
  if (!(g_nameScale >= 0.2f && g_nameScale <= 3.0f)) g_nameScale = 0.8f;

  // A failed patch only clears `ok`; the following ones are still tried.
  bool ok = true;
  for (uint32_t site : {0x40CF50u, 0x40D091u, 0x40D0A0u})
    ok &= PatchCall(site, kCharacterMarker, reinterpret_cast<const void*>(&HudCharacterMarkerHook));
  ok &= HudInstallBannerHook();
  // Four whole instructions of 1, 2, 3 and 3 bytes, none with a relative address, so the stub can
  // carry them and resume at +9.
  const uint8_t drawStart[] = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x18};
  g_boxDrawTrampoline = NewStub({0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x18}, 0, kBoxDraw + 9);
  ok &= g_boxDrawTrampoline && PatchJump(kBoxDraw, drawStart, sizeof drawStart, reinterpret_cast<const void*>(&HudBoxDrawHook));
  ok &= PatchCall(kShiftCall, kShiftPoint, reinterpret_cast<const void*>(&HudShiftPoint));
  // push 1; call 0x4101A0: the whole call is compared, though only its first bytes are moved.
  uint8_t updateStart[7] = {0x6A, 0x01};
  X86EncodeBranch(updateStart + 2, kX86Call, kBoxUpdate + 2, kBoxUpdateCall);
  // A call's distance counts from its own address, so the stub can't copy it. It gets push 1 as
  // bytes, a newly encoded call, and a jump to +7, past the 2 + 5 bytes at the site.
  g_boxUpdateTrampoline = NewStub({0x6A, 0x01}, kBoxUpdateCall, kBoxUpdate + 7);
  ok &= g_boxUpdateTrampoline &&
        PatchJump(kBoxUpdate, updateStart, sizeof updateStart, reinterpret_cast<const void*>(&HudBoxUpdateHook));
  ok &= PatchDword(0x4FA888, kBoxConstant, Address(&g_boxFloat));
  ok &= PatchDword(0x4FA8AE, kBoxConstant, Address(&g_boxFloat));
  g_extraHud = g_hookState == 1;
  ModLog("HUD of the extra players: %s (%s, scale %.2f)", ok ? "active" : "NOT installed",
         row ? "row of reduced boxes at the bottom" : "boxes shifted", static_cast<double>(scale));
  return ok;
}

// Texts drawn in one go.
namespace {

constexpr uint32_t kLetterCall = 0x49C853, kLetter = 0x49CC50, kStringCall = 0x4DF65A, kString = 0x49C4D0;
constexpr uint32_t kScreenMode = 0x562AC0, kRenderWidth = 0x569C24, kRenderHeight = 0x569C28, kDevice = 0x5C2364;
constexpr uint32_t kLockVertices = 0x4A2BA0, kUnlockVertices = 0x4A2CF0;

using LetterFn = void(__cdecl*)(uint32_t, uint32_t, float, float, float, float, float, float, uint32_t);

struct Flush {
  uint32_t vertices;
};
void RunFlush(void* data) {
  auto* f = static_cast<Flush*>(data);
  void* to = reinterpret_cast<void*>(static_cast<uintptr_t>(
      reinterpret_cast<Call2>(static_cast<uintptr_t>(kLockVertices))(3, f->vertices)));
  auto unlock = reinterpret_cast<uint32_t(__cdecl*)()>(static_cast<uintptr_t>(kUnlockVertices));
  if (!to) {
    // The lock is ended even when it gave no memory, so that each lock has its unlock.
    unlock();
    return;
  }
  // 24 bytes a vertex: ten letters make 60 vertices, 1440 bytes and 20 triangles.
  std::memcpy(to, g_batch, 24 * static_cast<size_t>(f->vertices));
  uint32_t first = unlock() & 0xFFFF;
  uintptr_t device = Game<uint32_t>(kDevice);
  if (!device) return;
  reinterpret_cast<IDirect3DDevice8*>(device)->DrawPrimitive(D3DPT_TRIANGLELIST, first, f->vertices / 3);
}

}  // namespace

void HudFlushTextBatch() {
  if (g_batchLetters == 0) return;
  uint32_t letters = static_cast<uint32_t>(g_batchLetters);
  g_lettersDrawn += letters;
  // Counts batches, so a string longer than kBatchLetters adds more than one.
  ++g_textsDrawn;
  Flush f = {6 * letters};
  // Emptied before the call, since the draw takes its size from `f`. If it fails, the letters are
  // dropped and not drawn again with the next text.
  g_batchLetters = 0;
  CallGuarded(&RunFlush, &f);
  if (ModLogDetail()) {
    DWORD now = GetTickCount();
    // The first flush only starts the clock; after that a line is logged about once a minute. The
    // unsigned difference stays right when the tick count wraps.
    if (!g_counting) {
      g_counting = true;
      g_countingSince = now;
    } else if (now - g_countingSince > 59999) {
      ModLog("texts: %u drawn in one go in %u s (%u letters)", g_textsDrawn, static_cast<unsigned>((now - g_countingSince) / 1000), g_lettersDrawn);
      g_textsDrawn = g_lettersDrawn = 0;
      g_countingSince = now;
    }
  }
}

void HudFastTextCounts(uint32_t* texts, uint32_t* letters) {
  *texts = g_textsDrawn;
  *letters = g_lettersDrawn;
}

int HudFastTextMode() { return g_fastMode; }

extern "C" {

__attribute__((force_align_arg_pointer)) void __cdecl HudTextStringHook(uint32_t a, uint32_t b, uint32_t c) {
  auto game = reinterpret_cast<Call3>(static_cast<uintptr_t>(kString));
  // Mode 2 batches every string, mode 1 only those drawn while HudDrawGameElement has g_ownTexts
  // raised. A string met while a batch is open takes the other branch, and its letters join that
  // batch.
  if (!g_batching && (g_fastMode == 2 || (g_fastMode == 1 && g_ownTexts > 0))) {
    g_batching = true;
    game(a, b, c);
    g_batching = false;
    HudFlushTextBatch();
  } else {
    game(a, b, c);
  }
}

__attribute__((force_align_arg_pointer)) void __cdecl HudBatchLetter(uint32_t font, uint32_t glyph, float x, float y,
                                                                     float dx, float dy, float sx, float sy,
                                                                     uint32_t colour) {
  // Outside a batch, or with an unreadable glyph or font, the letter goes to the game's own
  // function and is drawn by itself.
  if (!g_batching || !ModReadable(glyph, sizeof(Glyph)) || !ModReadable(font + 0x444, 8)) {
    reinterpret_cast<LetterFn>(static_cast<uintptr_t>(kLetter))(font, glyph, x, y, dx, dy, sx, sy, colour);
    return;
  }
  // A full batch is drawn and the letter then starts the next one at index 0, so g_batch is never
  // written past its end.
  if (g_batchLetters >= kBatchLetters) HudFlushTextBatch();
  float x0 = x + dx, y0 = y + dy;
  // The start of the letter is snapped using the render size, except in screen mode 8, where it is
  // used as it is.
  if (Game<int32_t>(kScreenMode) != 8) {
    x0 = HudSnap(x0, Game<uint16_t>(kRenderWidth));
    y0 = HudSnap(y0, Game<uint16_t>(kRenderHeight));
  }
  Glyph g;
  std::memcpy(&g, reinterpret_cast<const void*>(static_cast<uintptr_t>(glyph)), sizeof g);
  HudLetterVertices(&g_batch[6 * g_batchLetters], x0, y0, g, sx, sy, Field<float>(font, 0x444), Field<float>(font, 0x448),
                    HudBatchColour(colour));
  ++g_batchLetters;
}

}  // extern "C"

void HudInstallFastText(int mode) {
  if (mode <= 0) {
    g_fastMode = 0;
    ModLog("texts: drawn a letter at a time, as the game does ([General] FastText=0)");
    return;
  }
  // Any positive mode other than 1 counts as 2.
  g_fastMode = mode == 1 ? 1 : 2;
  // The letter call is patched first. If the string call then can't be patched, the letter hook
  // stays in place but passes everything on, because only HudTextStringHook sets g_batching.
  bool ok = PatchCall(kLetterCall, kLetter, reinterpret_cast<const void*>(&HudBatchLetter)) &&
            PatchCall(kStringCall, kString, reinterpret_cast<const void*>(&HudTextStringHook));
  if (!ok) g_fastMode = 0;
  ModLog("texts: %s", !ok ? "NOT drawn in one go (the game's code is not the expected one)"
                      : g_fastMode == 2 ? "every text drawn in one go ([General] FastText=2)"
                                        : "the mod's texts drawn in one go");
}
