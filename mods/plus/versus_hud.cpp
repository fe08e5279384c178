/*
 * Decides element by element which game HUD parts stay hidden in a versus game, and draws the
 * versus texts through game text elements. VersusHudHides checks fixed element pointers first,
 * then, with the heroes only, two caches filled on demand: the enemy bar and the boss ring. Labels
 * borrow the live element and put its fields back, while the banner works on a private copy. The
 * shown texts come from the single VersusHudState. The caches hold addresses of a level's
 * elements, so VersusHudResetCaches has to run before another level's elements are asked about.
 */
#include "versus_hud.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "coop.h"
#include "game_memory.h"
#include "hud.h"
#include "lang.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "pages_draw.h"
#include "versus.h"

namespace {

constexpr uint32_t kScreen = 0x562AC0;
// Addresses of globals that hold element pointers, not the elements themselves, so each is read
// afresh at every question.
constexpr uint32_t kHiddenInVersus[] = {0x8E28F4, 0x8E28E0, 0x8E290C, 0x8E2934, 0x8E295C};
constexpr uint32_t kFindElement = 0x4ED940, kElementName = 0x4ED810, kRootTable = 0x8DCF1C;
constexpr uint32_t kBoxOne = 0x8E2984, kBoxTwo = 0x8E2A14;
// Shared by the whole search over all roots, so a large or cyclic element tree cannot stall a
// frame.
constexpr int kRingBudget = 20000;

uintptr_t g_enemyBar = 0;
uint32_t g_enemyBarSearch = 0;
HudRingSearch g_ring;
// Valid for the first g_ring.result entries when that is above 0; stale otherwise.
uintptr_t g_ringElements[kMaxSubtree];
char g_killsWord[48] = "";
bool g_killsWordRead = false, g_killsWordLogged = false;
bool g_bannerCopyLogged = false;

// The element's text, readable for `length` characters, into out (empty when not).
bool ElementText(uintptr_t element, size_t length, char* out) {
  // `out` needs length + 1 bytes, which is why callers pass 32 with a 33-byte array; lstrcpynA
  // counts the terminator in its limit.
  out[0] = 0;
  if (!ModReadable(element, 0x90)) return false;
  uintptr_t text = Field<uint32_t>(element, kElemText);
  if (text <= 0xFFFF || IsBadStringPtrA(reinterpret_cast<const char*>(text), length)) return false;
  lstrcpynA(out, reinterpret_cast<const char*>(text), static_cast<int>(length) + 1);
  return true;
}

struct FindCall {
  const char* name;
  uintptr_t result;
};
// Has the void* form CallGuarded takes, so the arguments and the result travel through a FindCall.
void RunFind(void* data) {
  auto* f = static_cast<FindCall*>(data);
  f->result = reinterpret_cast<uint32_t(__cdecl*)(uint32_t, const char*)>(static_cast<uintptr_t>(kFindElement))(0, f->name);
}

// Depth first to depth 6: the element one of whose children has the text "underring".
uintptr_t FindRingHolder(uintptr_t element, int depth, int* budget) {
  if (depth > 6) return 0;
  uintptr_t children[kMaxChildren];
  int n = HudChildList(element, children);
  // All direct children are tested before any is descended into, so a holder at this level wins
  // over one deeper down. The budget is paid here alone; the second pass would otherwise charge
  // the same child twice.
  for (int i = 0; i < n && *budget > 0; ++i) {
    uintptr_t c = children[i];
    if (!c || !ModReadable(c, 144)) continue;
    --*budget;
    char text[33];
    if (ElementText(c, 32, text) && HudSameLetters(text, "underring")) return element;
  }
  for (int i = 0; i < n && *budget > 0; ++i) {
    uintptr_t c = children[i];
    if (!c || !ModReadable(c, 144)) continue;
    if (uintptr_t holder = FindRingHolder(c, depth + 1, budget)) return holder;
  }
  return 0;
}

struct RingSearch {
  int result;
};
void RunRingSearch(void* data) {
  auto* r = static_cast<RingSearch*>(data);
  // Set first, so that each early return below reads as "not found yet" and leaves room for
  // another attempt.
  r->result = -1;
  uintptr_t table = Game<uint32_t>(kRootTable);
  if (!table || !ModReadable(table, 8)) return;
  uint32_t size = Field<uint32_t>(table, 4);
  int budget = kRingBudget;
  uintptr_t holder = 0;
  // The table's size in bytes is at offset 4 and its 12-byte entries start at 8, with the root
  // element in an entry's last word. A size of 32 gives entries at 8 and 20; 32 + 12 is past the
  // end.
  for (uint32_t at = 8; at + 12 <= size && !holder && budget > 0; at += 12) {
    if (!ModReadable(table + at, 12)) break;
    uint32_t first = Field<uint32_t>(table, at), second = Field<uint32_t>(table, at + 4);
    if (first == 0x58585858 || second == 0x58585858) break;
    uintptr_t root = Field<uint32_t>(table, at + 8);
    if (root && ModReadable(root, 144)) holder = FindRingHolder(root, 0, &budget);
  }
  if (!holder) return;
  int count = 0;
  HudCollectSubtree(holder, 0, g_ringElements, &count);
  // Hiding the holder's whole subtree would take the players' boxes with it when they sit inside.
  // Result 0 then leaves the decision to the element texts.
  uintptr_t boxOne = Game<uint32_t>(kBoxOne), boxTwo = Game<uint32_t>(kBoxTwo);
  for (int i = 0; i < count; ++i) {
    if (g_ringElements[i] && (g_ringElements[i] == boxOne || g_ringElements[i] == boxTwo)) {
      ModLog("hud: the boss's ring: the element holding \"underring\" (%08X) holds the players' boxes too, only its "
             "texts hidden", static_cast<unsigned>(holder));
      r->result = 0;
      return;
    }
  }
  struct NameCall {
    uintptr_t element;
    const char* name;
  } call = {holder, nullptr};
  // The name serves the log line alone. It starts as null, so a call that yields nothing shows "?"
  // and the ring found is still used.
  CallGuarded(
      [](void* d) {
        auto* c = static_cast<NameCall*>(d);
        c->name = reinterpret_cast<const char*(__cdecl*)(uint32_t)>(static_cast<uintptr_t>(kElementName))(
            static_cast<uint32_t>(c->element));
      },
      &call);
  char shown[64] = "?";
  if (call.name && !IsBadStringPtrA(call.name, 63)) lstrcpynA(shown, call.name, sizeof shown);
  ModLog("hud: the boss's ring (\"%s\", %08X, %d elements) hidden with the heroes only", shown,
         static_cast<unsigned>(holder), count);
  r->result = count;
}

struct RingQuestion {
  uintptr_t element;
  bool hidden;
};
void RunRingQuestion(void* data) {
  auto* q = static_cast<RingQuestion*>(data);
  q->hidden = false;
  // The search runs from inside the question, while nothing is settled (-1). Searched gets a fresh
  // tick, so the pause counts from the end of the search, not its start.
  if (g_ring.result == -1 && g_ring.Due(Game<int32_t>(kScreen), GetTickCount())) {
    RingSearch search = {-1};
    if (!CallGuarded(&RunRingSearch, &search)) search.result = -1;
    g_ring.Searched(search.result, GetTickCount());
  }
  // With recorded elements the address alone decides. With -1 or 0 the element's own text does, so
  // ring texts are hidden even before the holder is found.
  if (g_ring.result > 0) {
    for (int i = 0; i < g_ring.result; ++i)
      if (g_ringElements[i] == q->element) q->hidden = true;
    return;
  }
  char text[33];
  if (ElementText(q->element, 32, text)) q->hidden = HudBossRingText(text);
}

std::string GameTextOf(const char* key) { return LangGameText(key); }

// Has to run before the caption's text pointer is swapped, since it reads the game's own text. The
// word is then kept until the caches are reset.
void ReadKillsWord(uintptr_t caption) {
  if (g_killsWordRead) return;
  g_killsWordRead = true;
  char text[65];
  bool readable = ElementText(caption, 64, text);
  std::string word = HudKillsWord(readable ? text : nullptr, &GameTextOf);
  lstrcpynA(g_killsWord, word.c_str(), sizeof g_killsWord);
  if (!g_killsWordLogged) {
    g_killsWordLogged = true;
    ModLog("hud: the word of the kills under the boxes is \"%s\" (\"%s\")", g_killsWord, readable ? text : "");
  }
}

}  // namespace

VersusHudState& VersusHud() {
  static VersusHudState state;
  return state;
}

void VersusHudResetCaches() {
  g_enemyBar = 0;
  g_enemyBarSearch = 0;
  // Back to -1 with no attempts counted, which also puts the old entries of g_ringElements out of
  // use.
  g_ring = HudRingSearch();
  g_killsWordRead = false;
}

bool HudIsBossRingElement(uintptr_t element) {
  // A failed guarded call answers false, so the element stays visible.
  RingQuestion q = {element, false};
  return CallGuarded(&RunRingQuestion, &q) && q.hidden;
}

bool VersusHudHides(uintptr_t element) {
  if (!element || !VersusActive()) return false;
  for (uint32_t site : kHiddenInVersus)
    if (Game<uint32_t>(site) == element) return true;
  if (!VersusHeroesOnlyActive()) return false;
  uint32_t now = GetTickCount();
  if (!g_enemyBar && Game<int32_t>(kScreen) == 0 && (g_enemyBarSearch == 0 || now - g_enemyBarSearch >= 1000)) {
    // 0 stands for "no search yet", so the low bit is set to keep the stored tick nonzero: tick 0
    // is stored as 1.
    g_enemyBarSearch = now | 1;
    FindCall find = {"enemyhud", 0};
    if (CallGuarded(&RunFind, &find) && find.result) {
      g_enemyBar = find.result;
      ModLog("hud: the level's enemy bar (enemyhud) at %08X, hidden with the heroes only", static_cast<unsigned>(g_enemyBar));
    }
  }
  if (g_enemyBar && element == g_enemyBar) return true;
  return HudIsBossRingElement(element);
}

bool VersusHudDrawLabel(uintptr_t element, bool killCount, int slot) {
  const VersusHudState::Label& label = VersusHud().BoxLabel(slot & 3);
  if (!label.text[0] || !ModReadable(element, kElementCopy)) return false;
  // The kill count is drawn unchanged or left out. Both return true, because false would have it
  // drawn as usual.
  if (killCount) {
    if (label.keepKills) HudDrawElementAsIs(element);
    return true;
  }
  ReadKillsWord(element);
  // The longest caption is "@", 47 characters, ", " and 47 more: 97 plus the terminator, which
  // fits in 112.
  static char buffers[2][112];
  char* buffer = buffers[slot & 1];
  std::string caption = HudLabelCaption(label.text, label.keepKills, g_killsWord);
  lstrcpynA(buffer, caption.c_str(), sizeof buffers[0]);
  uint32_t text = Field<uint32_t>(element, kElemText);
  float red = Field<float>(element, kElemRed), green = Field<float>(element, kElemGreen),
        blue = Field<float>(element, kElemBlue);
  Field<uint32_t>(element, kElemText) = Address(buffer);
  float c[3];
  // When there is no team colour the element keeps its own.
  if (HudTeamColour(label.colour, c)) {
    Field<float>(element, kElemRed) = c[0];
    Field<float>(element, kElemBlue) = c[1];
    Field<float>(element, kElemGreen) = c[2];
  }
  HudDrawElementAsIs(element);
  // The element belongs to the game, so text and colours go back right after the draw. A caption
  // left in place would be read by ReadKillsWord as the game's word after the next reset.
  Field<uint32_t>(element, kElemText) = text;
  Field<float>(element, kElemRed) = red;
  Field<float>(element, kElemGreen) = green;
  Field<float>(element, kElemBlue) = blue;
  return true;
}

void VersusHudOverlay() {
  VersusHudState& hud = VersusHud();
  uint32_t now = GetTickCount();
  // Comes before any read of the banner, as this step turns a pending request into a running
  // banner.
  HudBannerShown shown = hud.BannerFrame(now);
  if (shown.logged) {
    const char* text = hud.BannerText();
    ModLog("hud: banner on the screen for %u ms, %u ms after it was asked (\"%s\")", hud.BannerMs(), shown.delay,
           text[0] == '@' ? text + 1 : text);
    // Lets each new banner log once more that there was no element to copy.
    g_bannerCopyLogged = false;
  }
  if (shown.draw) {
    static uint8_t copy[kElementCopy];
    static char text[kHudBannerMax + 1];
    if (!HudCopyKillCounterLayout(copy)) {
      if (!g_bannerCopyLogged) {
        g_bannerCopyLogged = true;
        ModLog("hud: banner not drawn: no text element to copy");
      }
    } else {
      lstrcpynA(text, hud.BannerText(), sizeof text);
      uintptr_t e = reinterpret_cast<uintptr_t>(copy);
      // The copy still carries the kill counter's child list, which would otherwise be drawn along
      // with the banner.
      Field<uint32_t>(e, kElemChildren) = 0;
      Field<uint16_t>(e, kElemVisible) = 1;
      Field<uint32_t>(e, kElemClear) = 0;
      Field<uint32_t>(e, kElemText) = Address(text);
      Field<float>(e, kElemScaleX) = 1.6f;
      Field<float>(e, kElemScaleY) = 1.6f;
      // A leading "@" marks literal text and is not shown, so it is left out of the measured
      // width.
      float width = HudTextWidth(e, text[0] == '@' ? text + 1 : text, 1.0f);
      HudBannerPlace place = HudBannerLayout(width);
      // Replaces the provisional 1.6; a long text shrinks to no less than 0.45 of that, a scale of
      // 0.72.
      Field<float>(e, kElemScaleX) = place.scale;
      Field<float>(e, kElemScaleY) = place.scale;
      Field<float>(e, kElemX) = place.x;
      Field<float>(e, kElemY) = place.y;
      HudDrawGameElement(e);
      if (hud.BannerBadge()) PagesDrawBadge(0.5f, 0.2f, 0.19f);
    }
  }
  // The banner above does not depend on this test; the header, round text and feed below do.
  if (!HudKillCounter()) return;
  const CoopSettings& set = CoopGetSettings();
  HudOverlayPlace place = HudOverlayLayout(set.hudRow, set.hudX, CoopPlayer(2) != 0, CoopPlayer(3) != 0);
  bool header = false;
  // Two rows make a header of score, clock, score, with "-" in the middle when there is no clock.
  // Further rows are not drawn here.
  if (hud.ScoreRowCount() >= 2) {
    HudTextRow rows[3] = {};
    lstrcpynA(rows[0].text, hud.ScoreRow(0).text, sizeof rows[0].text);
    rows[0].colour = hud.ScoreRow(0).colour;
    if (hud.ClockText()[0]) {
      lstrcpynA(rows[1].text, hud.ClockText(), sizeof rows[1].text);
      rows[1].colour = 0;
    } else {
      lstrcpynA(rows[1].text, "-", sizeof rows[1].text);
      rows[1].colour = 3;
    }
    lstrcpynA(rows[2].text, hud.ScoreRow(1).text, sizeof rows[2].text);
    rows[2].colour = hud.ScoreRow(1).colour;
    HudDrawTextRow(rows, 3, place.x, 0.085f, 1.25f, 0.014f, place.maxWidth);
    header = true;
  } else if (hud.ClockText()[0]) {
    HudTextRow row = {};
    lstrcpynA(row.text, hud.ClockText(), sizeof row.text);
    HudDrawTextRow(&row, 1, place.x, 0.085f, 1.25f, 0.014f, place.maxWidth);
    header = true;
  }
  if (hud.RoundText()[0]) {
    HudTextRow row = {};
    lstrcpynA(row.text, hud.RoundText(), sizeof row.text);
    row.colour = 3;
    // Moves down from 0.09 to 0.137 when a header or clock already takes the place above.
    HudDrawTextRow(&row, 1, place.x, header ? 0.137f : 0.09f, 0.7f, 0.0f, place.maxWidth);
  }
  int live[2];
  int n = hud.LiveFeed(now, live);
  for (int i = 0; i < n; ++i) {
    HudTextRow row = {};
    lstrcpynA(row.text, hud.Feed(live[i]).text, sizeof row.text);
    row.colour = hud.Feed(live[i]).colour;
    // Index 0 is the newest line, at 0.785, with the older one at 0.745. The feed stays centred on
    // 0.5 whatever the HUD layout.
    HudDrawTextRow(&row, 1, 0.5f, i == 0 ? 0.785f : 0.745f, 0.8f, 0.0f, 0.6f);
  }
}

void VersusHudOutMarks() {
  const CoopSettings& set = CoopGetSettings();
  // The marks have places in the shifted layout alone, so the row layout draws none.
  if (set.hudRow) return;
  for (int i = 0; i < 4; ++i) {
    uintptr_t c = CoopPlayer(i);
    const VersusHudState::Label& label = VersusHud().BoxLabel(i);
    if (!c || !label.text[0] || !VersusIsEliminatedCharacter(c)) continue;
    float x, y;
    HudOutMarkPlace(i, set.hudX, set.hudY, &x, &y);
    HudDrawColouredText(label.text, 3, x, y, 1.0f);
  }
}
