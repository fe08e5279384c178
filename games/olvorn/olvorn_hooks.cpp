// Olvorn's guest hooks: the frame wait and the frame clock of an unlocked frame rate, the damage
// and action-point changes (settings, virtues, cheats, battles and kills), the Nightfold Mode
// unlock, the test scene, and the GPU register work the host renderer does instead of the game.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "bindings/data.h"
#include "common/clock.h"
#include "common/damage.h"
#include "common/frame_clock.h"
#include "d3d8/d3d8.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "olvorn/olvorn.h"

namespace olvorn {

// Set once by InitFrameRate. FrameClock and OLVORN_FrameWait both read it, so the replaced clock
// and the answer to the frame wait switch together.
bool g_unlocked = false;
std::atomic<uint32_t> g_frame_no{0};

namespace {

using logx::Level;
namespace data = games::data;

// A party table entry is 32 bytes, with the character id in its first word.
constexpr uint32_t kPartyMax = 16, kPartyEntry = 32;
constexpr uint32_t kSceneEntries = 14;
// The third 4-byte pointer of the scene table, at offset 8. Loaded checks its text before
// HarnessLevel may overwrite it.
constexpr uint32_t kNewGameEntry = data::kSceneTable + 2 * 4;
constexpr char kNewGameScene[] = "e01c/e01c01";

// The frame clock block: vblank copy, frame seconds, reset byte, ticks, tick fraction.
constexpr uint32_t kClockVblank = data::kFrameClock, kClockSeconds = data::kFrameClock + 4,
                   kClockReset = data::kFrameClock + 8, kClockTicks = data::kFrameClock + 12,
                   kClockFraction = data::kFrameClock + 16;

// This and the three helpers below do no check of their own: the caller must know the address is
// committed. memcpy keeps unaligned addresses legal.
float LoadF32(uint32_t a) {
  float f;
  std::memcpy(&f, guest::At(a), 4);
  return f;
}
void StoreF32(uint32_t a, float f) { std::memcpy(guest::MutableAt(a), &f, 4); }
uint32_t LoadU32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, guest::At(a), 4);
  return v;
}
void StoreU32(uint32_t a, uint32_t v) { std::memcpy(guest::MutableAt(a), &v, 4); }

// Writes a message the first time only.
bool First(std::atomic<int>& calls) { return calls.fetch_add(1, std::memory_order_relaxed) == 0; }

std::atomic<int> g_unlock_calls{0};
std::atomic<int> g_stub_calls[5];

// Follows the entry's pointer to its text. An entry that can't be read gives an empty string,
// which matches no scene.
std::string SceneText(uint32_t entry) {
  uint32_t pointer = 0;
  if (!guest::Read32(entry, pointer)) return {};
  return kernel::ReadCString(pointer, 256);
}

}  // namespace

// --- Frame rate ------------------------------------------------------------------------------------

void InitFrameRate() {
  // 0 means unlimited, so it counts as unlocked too.
  g_unlocked = g_fps != 30;
  if (!g_unlocked) return;
  app::Get().frame_rate = g_fps;
  const std::string rate = g_fps == 0 ? "unlimited" : std::to_string(g_fps);
  logx::Write(Level::Info, "olvorn: frame rate %s (the console's is 30)", rate.c_str());
}

// Stands in for the game's clock function when unlocked: measures the real time since the last
// call and writes the whole clock block itself.
void FrameClock(X86Context& ctx, uint8_t* base, X86Function game) {
  if (!g_unlocked) {
    game(ctx, base);
    return;
  }
  // Initialised on the first call, so the first step is close to zero instead of the time since
  // start-up.
  static int64_t previous = games::clock::GuestNs();
  const int64_t now = games::clock::GuestNs();
  const float dt = static_cast<float>(static_cast<double>(now - previous) * 1e-9);
  previous = now;
  // The game's function doesn't run, so its return address is popped here, before the early return
  // below, which needs it as well.
  ctx.esp += 4;
  // 20 bytes cover the five fields from the vblank copy to the tick fraction.
  if (!guest::Committed(data::kFrameClock, 20) || !guest::Committed(data::kVblankCount, 4)) return;
  StoreU32(kClockVblank, LoadU32(data::kVblankCount));
  const bool reset = *guest::At(kClockReset) != 0;
  if (reset) *guest::MutableAt(kClockReset) = 0;
  // Ticks and fraction are loaded from guest memory and stored back each frame, so the part of a
  // tick left over carries into the next frame.
  games::clock::TickClock clock{LoadU32(kClockTicks), LoadF32(kClockFraction)};
  StoreF32(kClockSeconds, games::clock::FrameStep(dt, reset, clock));
  StoreU32(kClockTicks, clock.ticks);
  StoreF32(kClockFraction, clock.fraction);
}

// --- The party, damage and action points ----------------------------------------------------------------

namespace {

// A character id is in the party table.
bool PartyMember(uint32_t id) {
  // Id 0 is never a member. The count comes from guest memory and is capped at 16, so a bad value
  // can't send the loop far past the table.
  uint32_t count = 0;
  if (!id || !guest::Read32(data::kPartyCount, count) || !count) return false;
  count = std::min(count, kPartyMax);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t member = 0;
    if (guest::Read32(data::kPartyTable + i * kPartyEntry, member) && member == id) return true;
  }
  return false;
}

}  // namespace

// ECX is the signed hit-point change, EDX the target, EAX the attacker; the byte above the return
// address tells whether the blow fells. Changes of zero or more go through untouched.
void Damage(X86Context& ctx, uint8_t* base, X86Function game) {
  const int32_t change = static_cast<int32_t>(ctx.ecx);
  const uint32_t fells_at = ctx.esp + 4;
  if (change >= 0 || !guest::Committed(fells_at, 1)) {
    game(ctx, base);
    return;
  }
  const uint32_t target = ctx.edx, attacker = ctx.eax;
  const bool target_party = PartyMember(target), attacker_party = PartyMember(attacker);
  const bool fells = *guest::At(fells_at) != 0;
  // Told before any change to the damage, so a blow an invulnerable member shrugs off still starts
  // or prolongs a battle.
  BattleBlow(target, target_party, attacker, attacker_party, fells);
  if (target_party && g_invulnerable) {
    // The fells byte is cleared along with the change, or the game would still be told that the
    // target falls.
    ctx.ecx = 0;
    *guest::MutableAt(fells_at) = 0;
    game(ctx, base);
    return;
  }
  const uint32_t setting = static_cast<uint32_t>(target_party ? g_damage_percent : g_enemy_damage_percent);
  const uint32_t virtue = target_party ? ach::VirtueTaken() : ach::VirtueDealt();
  const uint32_t percent = games::DamagePercent(setting, virtue);
  if (percent != 100) {
    // Worked in 64 bits so that negating and scaling can't overflow. A change of -50 at 150
    // percent becomes -75; -1 at 50 percent rounds down to 0 and is raised to 1, so a blow always
    // costs at least one point.
    const int64_t scaled = std::max<int64_t>(1, -int64_t{change} * percent / 100);
    ctx.ecx = static_cast<uint32_t>(static_cast<int32_t>(-std::min<int64_t>(scaled, INT32_MAX)));
  }
  game(ctx, base);
  // Kills of enemies by their own side, and fallen party members, don't count towards the deeds.
  if (!target_party && attacker_party && fells) EnemyDefeated();
}

void ActionPoints(X86Context& ctx, uint8_t* base, X86Function game) {
  // EDI is the signed change and ESI the character. Only costs, which are negative, are of
  // interest here.
  if (static_cast<int32_t>(ctx.edi) >= 0) {
    game(ctx, base);
    return;
  }
  const bool party = PartyMember(ctx.esi);
  if (party) BattleAp();
  if (party && g_infinite_ap) {
    // The game runs with a cost of 0, then EDI gets its old value back so the caller finds the
    // register as it left it.
    const uint32_t saved = ctx.edi;
    ctx.edi = 0;
    game(ctx, base);
    ctx.edi = saved;
    return;
  }
  game(ctx, base);
}

// --- The test scene --------------------------------------------------------------------------------

void Loaded() {
  // A known entry must hold the expected text before anything is written to the table.
  if (SceneText(kNewGameEntry) != kNewGameScene) {
    logx::Write(Level::Info, "olvorn: the scene table isn't where it was expected (0x%08X)", data::kSceneTable);
    return;
  }
  HarnessLevel();
}

void HarnessLevel() {
  const char* value = std::getenv("OLVORN_LEVEL");
  if (!value || !*value) return;
  for (uint32_t i = 0; i < kSceneEntries; ++i) {
    const uint32_t entry = data::kSceneTable + 4 * i;
    const std::string text = SceneText(entry);
    const size_t slash = text.find('/');
    // Compares everything after the slash, case included: e01c01 matches e01c/e01c01, while e01c
    // alone matches nothing there.
    if (slash == std::string::npos || text.compare(slash + 1, std::string::npos, value) != 0) continue;
    uint32_t pointer = 0;
    if (!guest::Read32(entry, pointer) || !guest::Committed(kNewGameEntry, 4)) continue;
    // Only the pointer is replaced, so the new-game entry shares the chosen scene's text and that
    // scene keeps its own entry.
    StoreU32(kNewGameEntry, pointer);
    logx::Write(Level::Info, "olvorn: test scene %s in e01c01's place", value);
    return;
  }
  logx::Write(Level::Info, "olvorn: test scene %s is not in the scene table", value);
}

// --- GPU work left to the host ---------------------------------------------------------------------------

uint32_t TileRegisters(X86Context&, const kernel::Args&) {
  if (First(g_stub_calls[0])) logx::Write(Level::Detail, "olvorn: tile registers left to the host (0x23150F)");
  return 1;
}

uint32_t TileClear(X86Context&, const kernel::Args&) {
  if (First(g_stub_calls[1])) logx::Write(Level::Detail, "olvorn: tile clear left to the host (0x2316FC)");
  return 1;
}

uint32_t ViewportConstants(X86Context& ctx, const kernel::Args&) {
  if (First(g_stub_calls[2]))
    logx::Write(Level::Detail, "olvorn: viewport shader constants left to the host (0x22A530)");
  return ctx.eax;
}

uint32_t StateFlush(X86Context& ctx, const kernel::Args&) {
  if (First(g_stub_calls[3]))
    logx::Write(Level::Detail, "olvorn: the state flush left to the host renderer (0x22E880)");
  // Runs on every call, unlike the message above.
  d3d::TakeDeviceTransforms();
  uint32_t flags = 0;
  // Keeps bits 4 to 6, 30 and 31 and clears the rest: 0xC00000FF becomes 0xC0000070.
  if (guest::Read32(data::kGpuFlags, flags)) StoreU32(data::kGpuFlags, flags & 0xC0000070u);
  return ctx.eax;
}

uint32_t RegisterFlush(X86Context& ctx, const kernel::Args&) {
  if (First(g_stub_calls[4])) logx::Write(Level::Detail, "olvorn: GPU register flush left to the host (0x22C360)");
  return ctx.eax;
}

}  // namespace olvorn

// --- Calls from inside the game's functions -----------------------------------------------------------

bool OLVORN_FrameWait(X86Context&, uint8_t*) {
  // Counts and ticks whether or not the rate is unlocked: the HUD groups follow this number, and
  // battles time out through BattleTick even when no blow comes.
  olvorn::g_frame_no.fetch_add(1, std::memory_order_relaxed);
  olvorn::BattleTick();
  return olvorn::g_unlocked;
}

bool OLVORN_NightfoldUnlocked(X86Context&, uint8_t*) {
  // Read on every call, so the answer follows the setting's current value.
  const bool open = olvorn::g_unlock_all;
  if (open && olvorn::First(olvorn::g_unlock_calls))
    logx::Write(logx::Level::Info, "olvorn: unlock_all: Nightfold Mode open for every save");
  return open;
}
