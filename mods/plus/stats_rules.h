// Who did what in the running level: which player a kill, an assist or a blow of several kills
// belongs to, versus knock-downs, the states the players' characters enter, the hits they land,
// shields, pick-ups, ladders and fire. Plain C++ behind `StatsGame`, which reads the game's
// objects (each read may fail) and gives the clock; tested on Linux with a clock of the test's
// own. Game thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "level_stats.h"
#include "players_rules.h"

struct StatsGame {
  virtual ~StatsGame() = default;
  virtual uint32_t Now() = 0;
  // Players on and a level running.
  virtual bool Counting() = 0;
  virtual bool VersusLevel() = 0;
  virtual bool Detail() = 0;
  // The per-level budget of detail lines: true when one more may be written (and counted).
  virtual bool TraceAllows() = 0;
  virtual uintptr_t PlayerCharacter(int slot) = 0;
  virtual bool ReadLife(uintptr_t object, int32_t* life) = 0;
  virtual bool ReadType(uintptr_t object, int32_t* type) = 0;
  virtual bool ReadMarker(uintptr_t object, int32_t* marker) = 0;
  // The object's owner as the game says (0 when none or unreadable).
  virtual uintptr_t OwnerOf(uintptr_t object) = 0;
  // The current state of the slot's character, -1 when there is none or it can't be read.
  virtual int32_t StateOf(int slot) = 0;
  // The game's name of a state; empty when it has none.
  virtual std::string StateName(int32_t state) = 0;
  virtual std::string HeroName(int slot) = 0;
  virtual std::string PlayerName(int slot) = 0;
  virtual void VersusNoteHit(int attacker, int target, bool knocked) = 0;
  virtual void TraceEnemyType(uintptr_t enemy, int32_t type, int32_t life) = 0;
  virtual void Log(const std::string& line) = 0;
};

// The enemy kinds of the statistics texts: the page-text row of a group of enemy types.
constexpr int kFoeOtherKind = 53;
int StatsKindOfType(int32_t type);
// The sum of the "Foe<hex type>" keys whose type belongs to `kind`.
int32_t StatsKillsOfKind(const PlayerStats& stats, int kind);

// What one hit message tells: the attack record of the game's hit.
struct StatsAttack {
  uintptr_t attacker = 0;
  int32_t kind = -1;
  int32_t damage = 0;
};

class StatsRecords {
 public:
  static constexpr size_t kHitsBeforePrune = 4096;
  static constexpr size_t kKillsKept = 512;
  static constexpr size_t kPickUpsKept = 256;
  static constexpr size_t kBurnsKept = 512;

  StatsRecords(StatsGame& game, LevelStats& level) : game_(game), level_(level) {}

  // A level start: everything, or (a retry) the recent hits only.
  void ResetLevel(bool recentHitsOnly);

  int IndexOf(uintptr_t object);
  // The attack record a stub took just before the damage call; `Damage` takes it.
  void SetPendingAttack(uintptr_t attacker, int32_t kind);
  // One call of the game's damage routine: the target's life before and after it.
  void Damage(uintptr_t target, int32_t damage, uintptr_t attacker, bool lifeBeforeRead, int32_t lifeBefore,
              bool lifeAfterRead, int32_t lifeAfter);
  void CreditKill(int player, uintptr_t enemy);
  void NoteKillTime(int player, uint32_t tick);

  void PollStates();
  // A hit message: the receiver, whether its flag says "ignore", the attack record.
  void AttackHit(uintptr_t receiver, bool flagZero, bool receiverAlive, const StatsAttack& attack);
  void ShieldBreak(const StatsAttack& attack);
  // A pick-up the game handled for `receiver`, with its life and shots before and after.
  void PickUp(uintptr_t receiver, float type, float amount, int32_t source, int32_t lifeBefore, int32_t lifeAfter,
              int32_t shotsBefore, int32_t shotsAfter);
  // A ladder pushed over at `position`; `positions` of the players' characters (`present` tells which).
  void Ladder(uintptr_t ladder, const float position[3], const float positions[4][3], const bool present[4]);
  // An enemy set on fire; `igniter` 0 when it couldn't be read.
  void Burn(uintptr_t enemy, int32_t type, uintptr_t igniter);

  std::string RecentStatesText(int player);
  const std::map<int32_t, int32_t>& KillsByType(int player) const { return killsByType_[player]; }
  const std::map<int32_t, int32_t>& CombosByState(int player) const { return combos_[player]; }
  const std::map<int32_t, int32_t>& StatesEntered(int player) const { return states_[player]; }
  size_t RecentHitsSize() const { return recentHits_.size(); }
  size_t RecentKillsSize() const { return recentKills_.size(); }
  size_t PickUpTimesSize() const { return pickUpTimes_.size(); }
  size_t BurnTimesSize() const { return burnTimes_.size(); }

 private:
  bool Counting() { return game_.Counting(); }
  PlayerLevelStats& P(int i) { return level_.MutablePlayer(i); }
  int CharacterSlot(uintptr_t object);
  void InsertKill(uintptr_t enemy, uint32_t now);
  void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  StatsGame& game_;
  LevelStats& level_;
  bool pending_ = false;
  StatsAttack pendingAttack_;
  std::unordered_map<uintptr_t, std::array<uint32_t, 4>> recentHits_;
  size_t pruneAt_ = 0;
  std::unordered_map<uintptr_t, uint32_t> recentKills_;
  std::map<int32_t, int32_t> killsByType_[4];
  std::map<int32_t, int32_t> states_[4], combos_[4];
  int32_t recent_[4][6] = {{-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
                           {-1, -1, -1, -1, -1, -1}};
  int32_t lastState_[4] = {-1, -1, -1, -1};
  std::map<int32_t, int> stateLogs_, comboLogs_;
  std::map<std::pair<int32_t, int32_t>, uint32_t> pickUpTimes_;
  std::map<std::pair<int32_t, int32_t>, int> pickUpLogs_;
  bool pickUpLogsFresh_ = true;
  std::unordered_map<uintptr_t, uint32_t> burnTimes_;
  uintptr_t lastLadder_ = 0;
  uint32_t lastLadderTick_ = 0;
};
