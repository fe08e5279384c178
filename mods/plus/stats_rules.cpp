/*
 * Turns the game's events into the per-player counters of the running level, asking `game_` about
 * objects and writing through `level_`. An attack record set first is consumed by the next damage
 * call, which stamps the player's hit on the target. A lethal hit turns those stamps into a kill
 * and assists and remembers the enemy, so that a later kill credit for the same death isn't
 * counted twice. State polling gives each change of state a token, by which hit messages count a
 * swing once. Stamps are milliseconds, and 0 means never.
 */
#include "stats_rules.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Unused places in `types` are 0, so type 0 can't be listed here and falls to kFoeOtherKind.
struct KindRow {
  int kind;
  int32_t types[5];
};
constexpr KindRow kEnemyKinds[] = {
    {40, {0x03, 0x1A, 0x23}}, {41, {0x15, 0x25, 0x26, 0x28, 0x24}}, {42, {0x14, 0x29, 0x2A}}, {43, {0x2B}},
    {44, {0x2C, 0x2D, 0x2E, 0x2F}}, {45, {0x34, 0x35, 0x37}}, {46, {0x4A}}, {47, {0x4C}}, {48, {0x32}},
    {49, {0x4E}}, {50, {0x49}}, {51, {0x3D}}, {52, {0x4D}}, {73, {0x52}}, {74, {0x53}},
};

constexpr uint32_t kAssistMs = 15000, kHitKeptMs = 59999, kKillSeenMs = 2999, kSpearMs = 3999, kBlowMs = 399;
constexpr uint32_t kKickMs = 400, kLadderMs = 2999, kBurnMs = 30000;

bool Ranged(int32_t kind) { return kind == 20 || (kind >= 14 && kind <= 18); }
bool Spear(int32_t kind) { return kind == 18 || kind == 20; }
bool Combo(int32_t s) { return (s >= 17 && s <= 28) || s == 44 || (s >= 60 && s <= 65) || s == 72; }
bool Speed(int32_t s) { return s >= 8 && s <= 13; }
bool Fierce(int32_t s) { return (s >= 14 && s <= 16) || s == 29; }
// Keeps 0 free to mean never by setting the lowest bit: 1000 becomes 1001, 0 becomes 1.
uint32_t Stamp(uint32_t t) { return t | 1; }
// The unsigned difference survives the clock's wrap: stamp FFFFFFF0 and now 10 (hex) are 32 ms
// apart.
bool Within(uint32_t stamp, uint32_t now, uint32_t ms) { return stamp != 0 && now - stamp <= ms; }

}  // namespace

int StatsKindOfType(int32_t type) {
  for (const KindRow& row : kEnemyKinds)
    for (int32_t t : row.types)
      if (t != 0 && t == type) return row.kind;
  return kFoeOtherKind;
}

int32_t StatsKillsOfKind(const PlayerStats& stats, int kind) {
  // Summed in 64 bits and clamped on return, so large counters can't wrap. Foe1A parses to 26 and
  // adds to kind 40.
  int64_t sum = 0;
  for (const auto& [key, value] : stats) {
    if (key.size() < 4 || key.compare(0, 3, "Foe") != 0) continue;
    char* end = nullptr;
    long type = std::strtol(key.c_str() + 3, &end, 16);
    if (end == key.c_str() + 3) continue;
    if (StatsKindOfType(static_cast<int32_t>(type)) == kind) sum += value;
  }
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

void StatsRecords::Logf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  game_.Log(line);
}

// lastState_ and comboLogs_ survive even a full reset: a state still held is not counted as
// entered again, and the combo log limit runs on from level to level.
void StatsRecords::ResetLevel(bool recentHitsOnly) {
  recentHits_.clear();
  pruneAt_ = 0;
  pending_ = false;
  if (recentHitsOnly) return;
  recentKills_.clear();
  burnTimes_.clear();
  for (int i = 0; i < 4; ++i) {
    killsByType_[i].clear();
    states_[i].clear();
    combos_[i].clear();
    for (int32_t& s : recent_[i]) s = -1;
  }
  stateLogs_.clear();
  pickUpLogsFresh_ = true;
}

int StatsRecords::CharacterSlot(uintptr_t object) {
  if (!object) return -1;
  for (int i = 0; i < 4; ++i)
    if (game_.PlayerCharacter(i) == object) return i;
  return -1;
}

// A character is found directly; anything else goes one step to its owner, unless its marker is
// unreadable or 99. `Damage` relies on the difference: an attacker that resolves only through its
// owner makes the kill a ranged one.
int StatsRecords::IndexOf(uintptr_t object) {
  if (!object) return -1;
  int slot = CharacterSlot(object);
  if (slot >= 0) return slot;
  int32_t marker = 0;
  if (!game_.ReadMarker(object, &marker) || marker == 99) return -1;
  return CharacterSlot(game_.OwnerOf(object));
}

void StatsRecords::SetPendingAttack(uintptr_t attacker, int32_t kind) {
  pending_ = true;
  pendingAttack_.attacker = attacker;
  pendingAttack_.kind = kind;
}

void StatsRecords::InsertKill(uintptr_t enemy, uint32_t now) {
  if (recentKills_.size() > kKillsKept) recentKills_.clear();
  recentKills_[enemy] = now ? now : 1;
}

void StatsRecords::Damage(uintptr_t target, int32_t damage, uintptr_t attacker, bool lifeBeforeRead,
                          int32_t lifeBefore, bool lifeAfterRead, int32_t lifeAfter) {
  int32_t kind = -1;
  if (pending_ && pendingAttack_.attacker == attacker) kind = pendingAttack_.kind;
  // Dropped whether or not it matched, so an old record can't lend its kind to a later hit by the
  // same attacker.
  pending_ = false;
  if (!lifeBeforeRead) lifeBefore = 0;
  if (!target || !Counting() || !attacker || lifeBefore <= 0) return;
  // A target that can't be read after the hit is gone: nothing is known of the blow.
  if (!lifeAfterRead) return;
  int p = IndexOf(attacker);
  if (p < 0) return;
  uint32_t now = game_.Now();
  int j = CharacterSlot(target);
  if (j >= 0) {
    if (j == p) return;
    bool knocked = lifeAfter <= 0;
    bool versus = game_.VersusLevel();
    if (knocked && versus) {
      ++P(p).pvpKills;
      ++P(p).downsOf[j];
      Logf("players: %s knocks down %s", game_.PlayerName(p).c_str(), game_.PlayerName(j).c_str());
    }
    if (damage > 0 && versus) game_.VersusNoteHit(p, j, knocked);
    return;
  }
  // Above 4096 entries the stale ones go; while the rest is still large, the next look waits until
  // the table has doubled, so that a crowd of living enemies does not make every hit a walk.
  if (recentHits_.size() > kHitsBeforePrune && recentHits_.size() > pruneAt_) {
    for (auto it = recentHits_.begin(); it != recentHits_.end();) {
      bool keep = false;
      for (uint32_t t : it->second) keep |= t != 0 && now - t <= kHitKeptMs;
      it = keep ? std::next(it) : recentHits_.erase(it);
    }
    // 4000 entries left put the next walk at 8001; with 1000 left the limit is 2000 and
    // kHitsBeforePrune decides again.
    pruneAt_ = 2 * recentHits_.size();
  }
  // Taken after the pruning, which could erase the entry under this reference. A new entry starts
  // as four zeros: no player has hit yet.
  auto& hits = recentHits_[target];
  hits[p] = now ? now : 1;
  if (lifeAfter > 0) return;

  PlayerLevelStats& s = P(p);
  ++s.kills;
  const char* sort = "melee";
  // The kind decides first, then who struck. With kind -1 and damage 9999, a player's own
  // character makes a killing move, while an object owned by the player makes a ranged kill. Plain
  // melee has no counter of its own and shows only in `kills`.
  if (Ranged(kind)) {
    ++s.rangedKills;
    if (Spear(kind)) ++s.spearKills;
    sort = "ranged";
  } else if (CharacterSlot(attacker) >= 0) {
    if (kind == 13 || damage >= 9999) {
      ++s.killingMoves;
      sort = "killing move";
    }
  } else {
    ++s.rangedKills;
    sort = "ranged";
  }
  int32_t type = -1;
  if (!game_.ReadType(target, &type)) type = -1;
  if (type >= 0) ++killsByType_[p][type];
  NoteKillTime(p, now);
  game_.TraceEnemyType(target, type, lifeBefore);
  bool assisted = false;
  // Another player who hit at 100000 gets an assist for a death at 115000, but not for one at
  // 115001.
  for (int q = 0; q < 4; ++q) {
    if (q == p || !Within(hits[q], now, kAssistMs)) continue;
    ++P(q).assists;
    assisted = true;
  }
  // `hits` refers into this entry, so it goes only after the assists. Erasing it also lets a later
  // enemy at the same address start without old stamps.
  recentHits_.erase(target);
  InsertKill(target, now);
  if (game_.TraceAllows())
    Logf("players: kill by player %d%s (enemy %08X type %X, %s, kind %X, damage %d of %d life)", p + 1,
         assisted ? ", with assists" : "", static_cast<unsigned>(target), static_cast<unsigned>(type), sort,
         static_cast<unsigned>(kind), damage, lifeBefore);
}

void StatsRecords::CreditKill(int player, uintptr_t enemy) {
  if (!Counting() || !enemy || player < 0 || player > 3 || CharacterSlot(enemy) >= 0) return;
  int32_t life = 0;
  // An enemy that can't be read any more only loses its statistics.
  if (!game_.ReadLife(enemy, &life) || life > 0) return;
  uint32_t now = game_.Now();
  auto seen = recentKills_.find(enemy);
  // `Damage` or an earlier credit has already counted this death if it was noted up to 2999 ms
  // ago.
  if (seen != recentKills_.end() && now - seen->second <= kKillSeenMs) return;
  InsertKill(enemy, now);
  PlayerLevelStats& s = P(player);
  ++s.kills;
  NoteKillTime(player, now);
  int32_t type = -1;
  if (!game_.ReadType(enemy, &type)) type = -1;
  if (type >= 0) ++killsByType_[player][type];
  game_.TraceEnemyType(enemy, type, 0);
  // No attack kind is known here, so a recent throw, stamped by PollStates on state 68, stands in
  // for it. A throw stamped 10001 makes a credit at 14000 a spear kill, but not one at 14001.
  bool spear = Within(s.lastSpearThrowTick, now, kSpearMs);
  if (spear) {
    ++s.rangedKills;
    ++s.spearKills;
  }
  if (game_.TraceAllows())
    Logf("players: kill by player %d credited by the game (enemy %08X, type %X): no hit seen%s", player + 1,
         static_cast<unsigned>(enemy), static_cast<unsigned>(type), spear ? ", after a spear throw" : "");
}

void StatsRecords::NoteKillTime(int p, uint32_t t) {
  if (p < 0 || p > 3) return;
  PlayerLevelStats& s = P(p);
  uint32_t stamp = t ? t : 1;
  // Measured from the previous kill, not the first: kills at 1000, 1300 and 1600 are one run of 3
  // though 600 ms lie between the ends.
  if (s.lastKillTick != 0 && t - s.lastKillTick <= kBlowMs) {
    ++s.blowRun;
    s.lastKillTick = stamp;
    if (s.blowRun > s.bestBlow) s.bestBlow = s.blowRun;
    if (s.blowRun == 3) Logf("players: player %d fells 3 or more enemies in one blow", p + 1);
  } else {
    s.blowRun = 1;
    s.lastKillTick = stamp;
    if (s.bestBlow == 0) s.bestBlow = 1;
  }
}

// The text ends in a separator because PollStates appends the new state's name, so it must be
// built before that state enters `recent_`.
std::string StatsRecords::RecentStatesText(int player) {
  std::string text;
  if (player < 0 || player > 3) return text;
  for (int32_t s : recent_[player]) {
    if (s < 0) continue;
    std::string name = game_.StateName(s);
    text += name.empty() ? "?" : name;
    text += " > ";
  }
  return text;
}

void StatsRecords::PollStates() {
  if (!Counting()) return;
  uint32_t now = game_.Now();
  LevelRunState& run = level_.MutableRun();
  for (int i = 0; i < 4; ++i) {
    int32_t s = game_.PlayerCharacter(i) ? game_.StateOf(i) : -1;
    if (s == lastState_[i]) continue;
    // A new token starts a new swing for `AttackHit`; without it the hits of the next swing would
    // be taken for the last one's.
    run.swingToken[i] = Stamp(now);
    lastState_[i] = s;
    if (s < 0) continue;
    PlayerLevelStats& p = P(i);
    ++states_[i][s];
    if (s == 68) p.lastSpearThrowTick = Stamp(now);
    if (s == 30) ++p.kicks;
    if (s >= 34 && s <= 39) ++p.parriedHits;
    if (s >= 0 && s <= 3) {
      for (int32_t& r : recent_[i]) r = -1;
      continue;
    }
    std::string name = game_.StateName(s);
    if (Combo(s)) {
      ++combos_[i][s];
      int limit = s >= 60 && s <= 65 ? 30 : 3;
      int& logged = comboLogs_[s];
      // The order matters: TraceAllows spends from the budget, so it is asked only past the limit
      // and with details on.
      if (logged < limit || (game_.Detail() && game_.TraceAllows())) {
        ++logged;
        std::string hero = game_.HeroName(i);
        Logf("players: combo state %X by player %d (%s): %s%s", static_cast<unsigned>(s), i + 1,
             hero.empty() ? "?" : hero.c_str(), RecentStatesText(i).c_str(), name.empty() ? "?" : name.c_str());
      }
    } else if (game_.Detail()) {
      int& logged = stateLogs_[s];
      if (logged < 2) {
        ++logged;
        std::string hero = game_.HeroName(i);
        Logf("players: state %X %s by player %d (%s): %s%s", static_cast<unsigned>(s), name.c_str(), i + 1,
             hero.empty() ? "?" : hero.c_str(), RecentStatesText(i).c_str(), name.c_str());
      } else if (game_.TraceAllows()) {
        Logf("st %d %X %s", i + 1, static_cast<unsigned>(s), name.c_str());
      }
    }
    int32_t* r = recent_[i];
    // Six states are kept, oldest first. When full, 1 2 3 4 5 6 becomes 2 3 4 5 6 and an empty
    // place, which the loop below fills.
    if (r[5] >= 0) std::memmove(r, r + 1, 5 * sizeof *r), r[5] = -1;
    for (int k = 0; k < 6; ++k)
      if (r[k] < 0) {
        r[k] = s;
        break;
      }
  }
}

void StatsRecords::AttackHit(uintptr_t receiver, bool flagZero, bool receiverAlive, const StatsAttack& attack) {
  if (!Counting()) return;
  int i = CharacterSlot(attack.attacker);
  if (i < 0 || flagZero) return;
  int opponent = CharacterSlot(receiver);
  if (opponent >= 0) {
    if (opponent == i || !game_.VersusLevel()) return;
  } else if (!receiverAlive) {
    return;
  }
  uint32_t now = game_.Now();
  PlayerLevelStats& p = P(i);
  if (attack.kind == 6) {
    // One kick may strike several targets. Each hit renews the window, so hits at 1001, 1301 and
    // 1601 land one kick, while pvpKicks counts every hit on a player.
    if (p.lastKickHitTick == 0 || now - p.lastKickHitTick > kKickMs) ++p.kicksLanded;
    p.lastKickHitTick = Stamp(now);
    if (opponent >= 0) ++p.pvpKicks;
    return;
  }
  // The character may have changed state since the last poll; polling first makes the token belong
  // to the state read next.
  PollStates();
  int32_t s = game_.StateOf(i);
  LevelRunState& run = level_.MutableRun();
  if ((Speed(s) || Fierce(s)) && p.lastCountedSwing != run.swingToken[i]) {
    p.lastCountedSwing = run.swingToken[i];
    if (Speed(s))
      ++p.speedHits;
    else
      ++p.fierceHits;
  }
}

void StatsRecords::ShieldBreak(const StatsAttack& attack) {
  if (!Counting() || !attack.attacker) return;
  int p = IndexOf(attack.attacker);
  if (p < 0) return;
  ++P(p).shieldsBroken;
  if (game_.Detail() && game_.TraceAllows())
    Logf("players: player %d breaks a shield (kind %X)", p + 1, static_cast<unsigned>(attack.kind));
}

void StatsRecords::PickUp(uintptr_t receiver, float type, float amount, int32_t source, int32_t lifeBefore,
                          int32_t lifeAfter, int32_t shotsBefore, int32_t shotsAfter) {
  if (!Counting()) return;
  int k = CharacterSlot(receiver);
  // Checked before the cast: converting a NaN or a float outside the integer's range is undefined.
  if (k < 0 || !std::isfinite(type) || !(type > -1000.0f && type < 1000.0f)) return;
  int32_t t = static_cast<int32_t>(type + 0.5f);
  bool counted = false;
  if (t >= 1 && t <= 8 && amount == 1.0f) {
    uint32_t now = game_.Now();
    uint32_t window = source == -1 ? 300 : 3000;
    // The key holds source and type but not the player, so the same pair reported for a second
    // player within the window is a repeat.
    uint32_t& last = pickUpTimes_[{source, t}];
    if (last == 0 || now - last > window) {
      last = Stamp(now);
      ++P(k).pickUps[t];
      counted = true;
    }
    // `last` refers into the map, so clearing waits until it has been used.
    if (pickUpTimes_.size() > kPickUpsKept) pickUpTimes_.clear();
  }
  auto line = [&](const char* reason) {
    if (pickUpLogsFresh_) {
      pickUpLogs_.clear();
      pickUpLogsFresh_ = false;
    }
    if (game_.TraceAllows())
      Logf("players: player %d picks up type %d from %X (%s), life %d -> %d, shots %d -> %d", k + 1, t,
           static_cast<unsigned>(source), reason, lifeBefore, lifeAfter, shotsBefore, shotsAfter);
  };
  if (counted) {
    line("counted");
  } else if (amount != 1.0f) {
    if (pickUpLogsFresh_) {
      pickUpLogs_.clear();
      pickUpLogsFresh_ = false;
    }
    if (++pickUpLogs_[{source, t}] <= 5) line("no effect");
  }
}

void StatsRecords::Ladder(uintptr_t ladder, const float position[3], const float positions[4][3],
                          const bool present[4]) {
  if (!ladder || !Counting()) return;
  uint32_t now = game_.Now();
  // Only the latest ladder is remembered, and a repeat doesn't extend the time.
  if (ladder == lastLadder_ && now - lastLadderTick_ <= kLadderMs) return;
  lastLadder_ = ladder;
  lastLadderTick_ = now;
  int nearest = -1;
  float best = 0;
  for (int i = 0; i < 4; ++i) {
    if (!present[i]) continue;
    float dx = positions[i][0] - position[0], dy = positions[i][1] - position[1], dz = positions[i][2] - position[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(d)) continue;
    if (nearest < 0 || d < best) nearest = i, best = d;
  }
  if (nearest >= 0) ++P(nearest).ladders;
  if (game_.Detail() && game_.TraceAllows())
    Logf("players: a ladder falls (%08X), nearest player %d at %.1f", static_cast<unsigned>(ladder), nearest + 1,
         static_cast<double>(best));
}

void StatsRecords::Burn(uintptr_t enemy, int32_t type, uintptr_t igniter) {
  if (!Counting() || !enemy || CharacterSlot(enemy) >= 0) return;
  uint32_t now = game_.Now();
  int p = igniter ? IndexOf(igniter) : -1;
  bool counted = false;
  uint32_t& last = burnTimes_[enemy];
  if (p >= 0 && (last == 0 || now - last > kBurnMs)) {
    last = Stamp(now);
    ++P(p).burned;
    counted = true;
  } else if (!igniter && last == 0) {
    last = Stamp(now);
  }
  if (burnTimes_.size() > kBurnsKept) burnTimes_.clear();
  if (game_.Detail() && game_.TraceAllows())
    Logf("players: enemy %08X type %X set on fire by %08X (player %d)%s", static_cast<unsigned>(enemy),
         static_cast<unsigned>(type), static_cast<unsigned>(igniter), p + 1, counted ? "" : ", not counted");
}
