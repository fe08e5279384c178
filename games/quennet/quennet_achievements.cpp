// Quennet's deeds: one per level and per hero, co-op, a seasoned hero, every level, every level
// with every hero, and the shared ones; earned by a poller of the game's hero records, with the
// level and hero of the presence texts from the scene files the game opens.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/log.h"
#include "bindings/data.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"
#include "quennet/quennet_progress.h"

namespace quennet {

namespace progress {

// In the order of the game's level select; the launcher's journey reads the same ids and titles.
// Both Ashen Gates share one deed.
const Level kLevels[kLevelCount] = {
    {0, "tar01", "Tarrow Keep", "level_tarrow_keep"},
    {6, "vel01", "Road to Vellmoor", "level_road_to_vellmoor"},
    {9, "tnh01", "Escape from Tarnhollow", "level_tarnhollow"},
    {1, "glo01", "The Gloamway", "level_gloamway"},
    {2, "glo03", "The Gloam Lord", "level_gloam_lord"},
    {3, "ost02", "The Ashen Gate", "level_ashen_gate"},
    {7, "ost00", "Top of the Wall", "level_top_of_the_wall"},
    {8, "ost04", "The Barbican", "level_barbican"},
    {4, "qlm02", "Quillmoor Fields", "level_quillmoor_fields"},
    {10, "spi01", "Spinner's Lair", "level_spinners_lair"},
    {11, "kor00", "Korrath Pass", "level_korrath_pass"},
    {5, "ash01", "The Ashen Gate", "level_ashen_gate"},
    {12, "emb01", "The Ember Rift", "level_ember_rift"},
};
// The index is shared: kHeroCodes, kHeroIds and the hero records that PollProgress reads all
// follow this order, so a change of order has to be made in all of them together.
const char* const kHeroes[kHeroCount] = {"Vaskel", "Ithrel", "Hadrek", "Orrick", "Tobin",
                                         "Wendel", "Rolo",   "Cobb",   "Dathen"};
const char* const kHeroCodes[kHeroCount] = {"vqa", "iqx", "hzq", "oqr", "tqb", "wqn", "rqj", "cqb", "dzq"};
const char* const kHeroIds[kHeroCount] = {"hero_vaskel", "hero_ithrel", "hero_hadrek", "hero_orrick", "hero_tobin",
                                          "hero_wendel", "hero_rolo",   "hero_cobb",   "hero_dathen"};

// Works on a full snapshot of the records. The unlock list names everything earned so far on every
// call, repeats included, while the done list names only level bits that were not set at the call
// before.
Round Poller::Poll(const Hero (&heroes)[kHeroCount], bool (*fate_done)(const char* id)) {
  Round r;
  // The union starts empty and the intersection starts full, so that OR and AND over the heroes
  // give the right result from the first hero on.
  uint32_t any = 0, all = kAllLevels;
  bool coop = false;
  for (int h = 0; h < kHeroCount; ++h) {
    // Bits outside the level table are dropped here, which is what lets the later comparisons with
    // kAllLevels be plain equality. A level counts for a hero whether it was finished alone or in
    // co-op.
    const uint32_t mask = heroes[h].mask & kAllLevels, co = heroes[h].coop & kAllLevels, m = mask | co;
    if (m) r.unlock.push_back(kHeroIds[h]);
    // The range also turns away values that are no plausible level: NaN fails both comparisons,
    // and 100 or more is ignored. Several heroes past 10 push the same id several times.
    if (heroes[h].level >= 10.0f && heroes[h].level < 100.0f) r.unlock.push_back("hero_level_10");
    any |= m;
    all &= m;
    coop = coop || co != 0;
  }
  // Bits 3 and 5 carry the same id, so the Ashen Gate can be pushed twice in one round.
  for (const Level& l : kLevels)
    if (any >> l.bit & 1) r.unlock.push_back(l.id);
  for (int h = 0; h < kHeroCount; ++h) {
    const uint32_t now[2] = {heroes[h].mask & kAllLevels, heroes[h].coop & kAllLevels};
    for (int k = 0; k < 2; ++k) {
      // Keeps the bits that are set now and were not before: last 0b0011 and now 0b0111 leave
      // 0b0100. Solo and co-op are compared apart, so finishing a level in co-op is reported even
      // when it was already done alone.
      const uint32_t fresh = now[k] & ~last_[h][k];
      if (primed_)
        for (const Level& l : kLevels)
          if (fresh >> l.bit & 1) r.done.push_back(l.id);
      // Stored on the first call too, so levels already finished in the records become the
      // baseline instead of being reported as just done.
      last_[h][k] = now[k];
    }
  }
  // Set only after the loop over all heroes, otherwise the later heroes' old levels would be
  // reported on the first call.
  primed_ = true;
  bool fate = true;
  // Stops at the first level that is not done. This round's done ids have not been handed on yet
  // at this point; that happens after Poll returns.
  for (int i = 0; i < kLevelCount && fate; ++i) fate = fate_done(kLevels[i].id);
  if (fate) r.unlock.push_back("fate_all");
  if (coop) r.unlock.push_back("coop");
  if (any == kAllLevels) r.unlock.push_back("every_level");
  // A single hero without any level brings the intersection to 0.
  if (all == kAllLevels) r.unlock.push_back("every_level_every_hero");
  return r;
}

}  // namespace progress

using namespace progress;
namespace data = games::data;

namespace {

// Guards g_level and g_hero, which are written as files are opened and read by Activity and
// ActivityState.
std::mutex g_lock;
std::string g_level, g_hero;

// Bytes from one hero's record to the next. Within a record the level bits are at 0, the co-op
// bits at 4 and the hero's level, a float, at 24.
constexpr uint32_t kHeroStride = 60;
constexpr auto kPollEvery = std::chrono::seconds(1);

}  // namespace

void PollProgress(Poller& poller) {
  // Leaves before the poller is touched, so its baseline comes from the first records that could
  // be read and not from blank ones.
  if (!mem::IsCommitted(data::kProgressFirst) || !mem::IsCommitted(data::kProgressLast)) return;
  Hero heroes[kHeroCount];
  for (int h = 0; h < kHeroCount; ++h) {
    const uint32_t at = data::kHeroRecords + h * kHeroStride;
    uint32_t level = 0;
    guest::Read32(at, heroes[h].mask);
    guest::Read32(at + 4, heroes[h].coop);
    guest::Read32(at + 24, level);
    // The record holds a float, so its bits are copied, not converted: 10.0f is read as
    // 0x41200000, which a conversion would turn into 1092616192.
    std::memcpy(&heroes[h].level, &level, 4);
  }
  const Round r = poller.Poll(heroes, &ach::FateDone);
  for (const char* id : r.unlock) ach::Unlock(id);
  for (const char* id : r.done) ach::LevelDone(id);
}

namespace {

// Never returns. The poller lives on this thread's stack, so its memory of the last round lasts as
// long as the thread and needs no lock.
void PollForever() {
  Poller poller;
  for (;;) {
    std::this_thread::sleep_for(kPollEvery);
    PollProgress(poller);
  }
}

bool EndsWith(const std::string& s, const char* end) {
  // The size is checked first because s.size() - n would wrap around for a text shorter than the
  // ending.
  const size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The level text of a scene file's stem; a level of the table also starts its timer.
std::string LevelText(const std::string& stem) {
  if (stem == "cas03") return {};
  // The stems answered before the loop give a text without reaching ach::LevelStarted, so opening
  // them starts no timer.
  if (stem == "glo02") return "The Gloamway";
  if (stem == "kor01") return "Korrath Pass";
  if (stem.rfind("oqb", 0) == 0) return "A secret level";
  for (const Level& l : kLevels)
    if (stem == l.stem) {
      ach::LevelStarted(l.id);
      return l.title;
    }
  // An unknown stem gives the same empty text as "cas03", which makes the caller clear the hero as
  // well.
  return {};
}

}  // namespace

std::vector<ach::Def> Achievements() {
  // The descriptions are made once and kept for the program's life (the list holds pointers).
  static const std::vector<std::string> levels = [] {
    std::vector<std::string> d;
    for (const Level& l : kLevels) {
      const std::string title = l.title;
      // Lowers a leading article inside the sentence: "The Gloamway" gives "Complete the
      // Gloamway.", while "Korrath Pass" stays as it is. One text is made per table row,
      // duplicates included, so that levels[i] matches kLevels[i].
      d.push_back("Complete " + (title.rfind("The ", 0) == 0 ? "the " + title.substr(4) : title) + ".");
    }
    return d;
  }();
  static const std::vector<std::string> heroes = [] {
    std::vector<std::string> d;
    for (int h = 0; h < kHeroCount; ++h)
      d.push_back(std::string("Complete a level as ") + kHeroes[h] +
                  (h >= kFirstUnlockable ? " (a hero you unlock)." : "."));
    return d;
  }();
  std::vector<ach::Def> list;
  for (int i = 0; i < kLevelCount; ++i) {
    bool listed = false;
    // The two Ashen Gate rows share an id, so the second is skipped and the 13 rows give 12 level
    // deeds.
    for (const ach::Def& d : list) listed = listed || std::strcmp(d.id, kLevels[i].id) == 0;
    if (!listed) list.push_back({kLevels[i].id, kLevels[i].title, levels[i].c_str()});
  }
  for (int h = 0; h < kHeroCount; ++h) list.push_back({kHeroIds[h], kHeroes[h], heroes[h].c_str()});
  list.push_back({"coop", "Side by Side", "Complete a level in co-op."});
  list.push_back({"hero_level_10", "Seasoned Hero", "Raise a hero to level 10."});
  list.push_back({"every_level", "Quennet", "Complete every level."});
  list.push_back({"every_level_every_hero", "Every Path Walked", "Complete every level with every hero."});
  ach::SharedDeeds(list);
  return list;
}

void AchievementsFile(const std::string& path) {
  static std::once_flag poller;
  // The exception is caught inside the call, so the flag counts as done even when the thread could
  // not start, and later files do not try again.
  std::call_once(poller, [] {
    try {
      std::thread(PollForever).detach();
    } catch (const std::exception& e) {
      logx::Write(logx::Level::Info, "quennet: the deeds' poller could not start (%s)", e.what());
    }
  });
  static constexpr char kGame[] = "\\data\\game\\", kHero[] = "\\data\\player\\char_";
  const size_t game = path.find(kGame);
  if (game != std::string::npos && EndsWith(path, ".scx")) {
    const size_t name = path.find_last_of('\\') + 1;
    // Cuts the folder and the four characters of ".scx": "...\data\game\tar01.scx" gives "tar01".
    // The checks above guarantee a backslash before the name and room for the ending.
    const std::string stem = path.substr(name, path.size() - 4 - name);
    // This scene leaves both texts as they were.
    if (stem != "globscen") {
      // Done before the lock is taken, so ach::LevelStarted does not run while g_lock is held.
      const std::string text = LevelText(stem);
      std::lock_guard lock(g_lock);
      g_level = text;
      // Without a level the hero is forgotten too, so the next level does not show the previous
      // one until a hero file is opened.
      if (text.empty()) g_hero.clear();
    }
  }
  const size_t hero = path.find(kHero);
  if (hero != std::string::npos) {
    // The three letters after the prefix, as "vqa" in "char_vqa"; sizeof counts the closing zero,
    // hence the minus one. A shorter rest matches no code. With several heroes, the file opened
    // last decides.
    const std::string code = path.substr(hero + sizeof kHero - 1, 3);
    for (int h = 0; h < kHeroCount; ++h)
      if (code == kHeroCodes[h]) {
        std::lock_guard lock(g_lock);
        g_hero = kHeroes[h];
      }
  }
}

std::string Activity() {
  std::lock_guard lock(g_lock);
  return g_level;
}

std::string ActivityState() {
  std::lock_guard lock(g_lock);
  return g_level.empty() || g_hero.empty() ? std::string() : "As " + g_hero;
}

void EnemyDefeated() { ach::Defeated(); }

}  // namespace quennet
