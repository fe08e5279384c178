// Olvorn's battles, told by the blows and action-point costs of its characters, for the battle
// speed: a counting blow starts one; a movie, the front end, every enemy hit down for 1.5 s, 30 s
// without a blow or a new scene ends it. While one is on the game runs at the battle speed.
#include <atomic>
#include <mutex>
#include <set>

#include "app/app.h"
#include "common/clock.h"
#include "gpu/backend.h"
#include "olvorn/olvorn.h"

namespace olvorn {

namespace {

using logx::Level;

constexpr int64_t kAllDownMs = 1500;
constexpr int64_t kQuietMs = 30000;

std::mutex g_lock;  // everything below
bool g_in = false;
std::atomic<bool> g_active{false};  // g_in, for the tick to read without the lock
int64_t g_last = 0;                 // the last blow or party action of the battle
int64_t g_all_down = 0;             // the last blow after which every enemy hit was down; 0 otherwise
std::set<uint32_t> g_hit, g_down;

void Start(bool party_hit) {
  g_in = true;
  g_active.exchange(true);
  logx::Write(Level::Info, "olvorn: battle start (%s)", party_hit ? "an enemy's blow" : "an enemy hit");
}

// Under the lock.
void End(const char* reason) {
  if (!g_in) return;
  g_in = false;
  g_active.exchange(false);
  logx::Write(Level::Info, "olvorn: battle end (%s; %u enemies hit, %u down)", reason,
              static_cast<unsigned>(g_hit.size()), static_cast<unsigned>(g_down.size()));
  g_hit.clear();
  g_down.clear();
  g_all_down = 0;
}

}  // namespace

void BattleBlow(uint32_t target, bool target_party, uint32_t attacker, bool attacker_party, bool fells) {
  if (g_battle_speed <= 1) return;
  std::lock_guard lock(g_lock);
  const bool party_hit = target == 0 || target_party;
  if (party_hit && !(attacker != 0 && !attacker_party)) return;
  if (!g_in) Start(party_hit);
  g_last = games::clock::SteadyMs();
  // Enemies hit by their own side stay out of the sets: the battle ends on the party's work.
  if (party_hit || (attacker != 0 && !attacker_party)) return;
  g_hit.insert(target);
  if (fells)
    g_down.insert(target);
  else
    g_down.erase(target);
  g_all_down = g_hit.size() == g_down.size() ? g_last : 0;
}

void BattleAp() {
  if (g_battle_speed <= 1) return;
  std::lock_guard lock(g_lock);
  if (g_in) g_last = games::clock::SteadyMs();
}

void BattleScene() {
  std::lock_guard lock(g_lock);
  End("a new scene");
}

void BattleTick() {
  const int speed = g_battle_speed;
  if (speed < 2) {
    app::SetGameSpeed(1);
    return;
  }
  if (g_active.load(std::memory_order_relaxed)) {
    std::lock_guard lock(g_lock);
    const int64_t now = games::clock::SteadyMs();
    const char* reason = nullptr;
    if (gpu::g_movie.load())
      reason = "a movie";
    else if (InMenus())
      reason = "the front end";
    else if (g_all_down != 0 && now - g_all_down >= kAllDownMs)
      reason = "every enemy hit is down";
    else if (now - g_last >= kQuietMs)
      reason = "no blow for 30 s";
    if (reason) End(reason);
  }
  app::SetGameSpeed(g_active.load(std::memory_order_relaxed) ? static_cast<unsigned>(speed) : 1u);
}

}  // namespace olvorn
