#pragma once
// Quennet's deeds from the game's progress records: the levels, the heroes, and one poll round
// that turns the records into deeds to unlock and levels just completed.
#include <cstdint>
#include <vector>

namespace quennet::progress {

struct Level {
  int bit;  // the level's bit in the completion masks (the game's level index)
  const char* stem;
  const char* title;
  const char* id;
};
inline constexpr int kLevelCount = 13, kHeroCount = 9;
inline constexpr uint32_t kAllLevels = 0x1FFF;
extern const Level kLevels[kLevelCount];
extern const char* const kHeroes[kHeroCount];
extern const char* const kHeroCodes[kHeroCount];
extern const char* const kHeroIds[kHeroCount];
inline constexpr int kFirstUnlockable = 6;

// One hero's record in guest memory.
struct Hero {
  uint32_t mask = 0;  // levels completed
  uint32_t coop = 0;  // levels completed in co-op
  float level = 0;    // the hero's level
};

struct Round {
  std::vector<const char*> unlock;  // deed ids to unlock (some may be earned already)
  std::vector<const char*> done;    // level deed ids completed since the last round, in order
};

// The poller's memory: the masks of the last round. The first round only records them, so
// levels completed in earlier sessions are not completed again.
class Poller {
 public:
  // `fate_done`: the level with that deed id was completed on Fate.
  Round Poll(const Hero (&heroes)[kHeroCount], bool (*fate_done)(const char* id));

 private:
  bool primed_ = false;
  uint32_t last_[kHeroCount][2] = {};
};

}  // namespace quennet::progress

namespace quennet {
// One poll round over the hero records in guest memory, with its deeds earned and levels
// completed; nothing when the pages of the records are not committed.
void PollProgress(progress::Poller& poller);
}  // namespace quennet
