// Quennet's setting-changed hook and the game functions its settings work through: the draw
// distance applied at once, the unlock of every level and character, the damage scaling (with the
// launcher's journey values and its co-op bonus), and the main menu's Exit.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "common/damage.h"
#include "gpu/backend.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"

namespace quennet {

namespace {

using logx::Level;
using u32 = uint32_t;

u32 Load(u32 a) { return mem::IsCommitted(a) ? x86_load32(kernel::g_base, a) : 0; }
void Store(u32 a, u32 v) {
  if (mem::IsCommitted(a)) x86_store32(kernel::g_base, a, v);
}
uint16_t Load16(u32 a) {
  uint16_t v = 0;
  if (mem::IsCommitted(a)) std::memcpy(&v, kernel::g_base + a, 2);
  return v;
}

// A character of the game: an address it can be at, whether it is a player, and its health.
bool ValidCharacter(u32 c) { return c >= 0x10000 && c <= 0x3FFFFFF; }
bool Player(u32 c) { return ValidCharacter(c) && Load16(c + 122) == 99; }
int32_t Health(u32 c) { return static_cast<int32_t>(Load(c + 144)); }

}  // namespace

void SettingChanged(const cfg::Desc& row) {
  if (cfg::Id(row) == "graphics.draw_distance") gpu::g_fog_scale.exchange(static_cast<float>(g_draw_percent) / 100.0f);
}

// --- Unlock all ----------------------------------------------------------------------------------------

void UnlockAll(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  static std::atomic<int> calls{0};
  if (calls.fetch_add(1) == 0)
    logx::Write(Level::Detail, "quennet: unlock-all byte 0x1DFD40 = %u, debug respawn byte 0x1DFD41 = %u",
                ctx.eax & 0xFF,
                mem::IsCommitted(games::data::kUnlockDebugByte) ? base[games::data::kUnlockDebugByte] : 0u);
  if (g_unlock_all) ctx.eax = (ctx.eax & ~0xFFu) | 1;
}

// --- Damage --------------------------------------------------------------------------------------------

void DamageTaken(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  const u32 table = games::data::kDamageRanges;
  if (!mem::IsCommitted(table) || !mem::IsCommitted(table + 47)) return;
  float f[12];
  std::memcpy(f, base + table, sizeof f);
  logx::Write(Level::Info,
              "quennet: damage taken: easy %.2f-%.2f (co-op %.2f-%.2f), normal %.2f-%.2f (%.2f-%.2f), hard %.2f-%.2f "
              "(%.2f-%.2f)",
              f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
  const u32 p = games::DamagePercent(static_cast<u32>(g_damage_percent), ach::VirtueTaken());
  if (p == 100) return;
  for (float& v : f) v = v * static_cast<float>(p) / 100.0f;
  std::memcpy(base + table, f, sizeof f);
  logx::Write(Level::Info, "quennet: damage taken scaled to %u%%", static_cast<u32>(g_damage_percent));
}

namespace {

// The last two players who hit an enemy, with the time of their last hit (the combat thread's).
struct Hitter {
  u32 who = 0;
  int64_t at = 0;
};
Hitter g_hitters[2];

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both players fought within the last 5 s.
bool BothFighting(u32 attacker) {
  const int64_t now = Now();
  Hitter* slot = nullptr;
  for (Hitter& h : g_hitters)
    if (h.who == attacker) slot = &h;
  if (!slot) slot = g_hitters[0].at < g_hitters[1].at ? &g_hitters[0] : &g_hitters[1];
  *slot = {attacker, now};
  const Hitter &a = g_hitters[0], &b = g_hitters[1];
  constexpr int64_t kWindow = 5000000000;
  return a.who && b.who && a.who != b.who && now - a.at <= kWindow && now - b.at <= kWindow;
}

}  // namespace

void DamageDealt(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 esp = ctx.esp;
  const kernel::Args a(esp);
  const u32 target = a[0], attacker = a[2];
  const int32_t damage = a.I32(1);
  u32 e = static_cast<u32>(g_enemy_damage_percent) * ach::VirtueDealt() / 100;
  const bool player_hits_enemy = Player(attacker) && target && !Player(target);
  if (ach::CovenryOn() && player_hits_enemy && BothFighting(attacker)) {
    e = e * 110 / 100;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) logx::Write(Level::Detail, "quennet: covenry bonus (both players fighting)");
  }
  if (e != 100 && player_hits_enemy && damage > 0) {
    const int64_t product = int64_t{damage} * e;
    const int32_t scaled = product < 50 ? 1 : static_cast<int32_t>((product + 50) / 100);
    Store(esp + 8, static_cast<u32>(scaled));
    static std::atomic<int> logged{0};
    if (logged.fetch_add(1) < 2)
      logx::Write(Level::Detail, "quennet: hit by a player %d scaled to %d (EnemyDamage %u%%)", damage, scaled, e);
  }
  // A player felling an enemy counts as a defeat: its health was above 0 and no longer is.
  const bool player_hits_character = Player(attacker) && ValidCharacter(target) && !Player(target);
  const int32_t health = player_hits_character ? Health(target) : 0;
  game(ctx, base);
  Store(esp + 8, static_cast<u32>(damage));
  if (player_hits_character && health > 0 && Health(target) <= 0) EnemyDefeated();
}

// --- The main menu's Exit ------------------------------------------------------------------------------

namespace {

constexpr char kOnline[] = "mainMenuOnline\0Online";  // 21 bytes
constexpr char kExit[] = "mainMenuExit\0\0\0Exit\0\0";
constexpr u32 kLabelSize = 21;
static_assert(sizeof kOnline == kLabelSize + 1 && sizeof kExit == kLabelSize + 1);

u32 g_label = 0;  // where the string table's entry was found

// The first "mainMenuOnline" entry in committed guest memory below 64 MiB, or 0. The memory is
// walked by runs of pages; an entry may reach over into the next page only when that page is
// committed too.
u32 FindOnline(const uint8_t* base) {
  constexpr u32 kPage = 4096, kFrom = 0x10000, kTo = 0x4000000, kCommitted = 0x1000;
  for (u32 at = kFrom; at < kTo;) {
    mem::RegionInfo run;
    if (!mem::Query(at, run) || run.size == 0) {
      at += kPage;
      continue;
    }
    const u32 end = static_cast<u32>(std::min<uint64_t>(uint64_t{run.base} + run.size, kTo));
    if (run.state == kCommitted) {
      const u32 last = end < kTo && mem::IsCommitted(end) ? end - 1 : end - kLabelSize;
      for (u32 p = run.base; p <= last; ++p)
        if (base[p] == 'm' && std::memcmp(base + p, kOnline, kLabelSize) == 0) return p;
    }
    at = std::max(end, at + kPage);
  }
  return 0;
}

}  // namespace

void MainMenuBuilt(X86Context& ctx, uint8_t* base, X86Function game) {
  game(ctx, base);
  const auto start = std::chrono::steady_clock::now();
  if (g_label) {
    // Found at an earlier build: memory is not searched again. A string table loaded again at
    // the same place is labelled again.
    if (guest::Committed(g_label, kLabelSize) && std::memcmp(base + g_label, kOnline, kLabelSize) == 0)
      std::memcpy(base + g_label, kExit, kLabelSize);
  } else if (const u32 at = FindOnline(base)) {
    std::memcpy(base + at, kExit, kLabelSize);
    g_label = at;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logx::Write(Level::Info, "quennet: main menu Exit labelled (string table at %08X, %.1f ms)", at, ms);
  } else {
    logx::Write(Level::Info,
                "quennet: main menu Exit: the string table's Online entry was not found, the item has no label");
  }
  const u32 args[3] = {0, games::data::kMainMenu, 1};
  kernel::CallGuest(ctx, games::data::kMenuItemLabel, args, 3);
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) logx::Write(Level::Info, "quennet: main menu shows Exit");
}

void MainMenuInput(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 input = kernel::Args(ctx)[0];
  const u32 exit = Load(games::data::kMenuExitWord);
  if ((input == 6 || input == 7) && exit) {
    const u32 args[2] = {0, games::data::kMainMenu};
    if (kernel::CallGuest(ctx, games::data::kMenuChoice, args, 2) == exit) {
      logx::Write(Level::Info, "quennet: Exit chosen on the main menu");
      logx::Flush();
      // The program ends as when its window closes (the display mode restored, achievements and
      // the log flushed); the kernel's end waits for that a bounded time, then ends it itself.
      if (kernel::g_blocking) kernel::g_blocking(false);
      kernel::Shutdown(0);
    }
  }
  game(ctx, base);
}

}  // namespace quennet
