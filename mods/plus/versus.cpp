#include "versus.h"

#include <windows.h>

#include "coop.h"
#include "coop_rules.h"
#include "debug_aids.h"
#include "lang.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"

namespace {

constexpr uintptr_t kScreen = 0x562AC0;
constexpr uintptr_t kTwoPlayerFlag = 0x562A98;

struct ModIni : VersusIni {
  int GetInt(const char* section, const char* key, int defaultValue) override {
    return ModIniGetInt(section, key, defaultValue);
  }
  bool SetInt(const char* section, const char* key, int value) override { return ModIniSetInt(section, key, value); }
};

struct GameIo : VersusIo {
  uint32_t Now() override { return GetTickCount(); }
  int Screen() override { return *reinterpret_cast<const int32_t*>(kScreen); }
  bool TwoPlayerMode() override { return *reinterpret_cast<const int32_t*>(kTwoPlayerFlag) == 1; }
  void Players(uintptr_t out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = CoopPlayer(i);
  }
  void Log(const char* line) override { ModLog("%s", line); }
  std::string Text(TextKey key, int n, const char* hero, const char* label) override {
    return LangText(key, n, hero, label);
  }
  std::string PlayerName(int) override { return std::string(); }
  bool MultiplayerPageOn() override { return false; }
  uint32_t HudLastDrawTick() override { return 0; }
  bool HudBannerActive() override { return false; }
  void HudShowBanner(const std::string&, uint32_t, bool) override {}
  void HudPushFeedLine(const std::string&, int) override {}
  void HudClearFeed() override {}
  void HudSetScoreRows(int, const std::string*, const int*) override {}
  void HudSetClockText(const char*) override {}
  void HudSetRoundText(const char*) override {}
  void HudSetBoxLabel(int, const char*, int, int) override {}
  bool HealPlayer(uintptr_t character) override {
    struct Heal {
      uintptr_t c;
    } heal = {character};
    return CallGuarded(
        [](void* data) {
          uintptr_t c = static_cast<Heal*>(data)->c;
          int32_t& health = *reinterpret_cast<int32_t*>(c + 0x90);
          uintptr_t record = *reinterpret_cast<uintptr_t*>(c + 0xD0);
          int16_t full = *reinterpret_cast<int16_t*>(record + 0x48);
          if (health > 0 && full > 0) health = full;
        },
        &heal);
  }
  void AudioCommands(const std::string&) override {}
  std::string LevelCode() override { return PlayersLevelStats().Run().levelId; }
  void CountVersusRound(uint32_t mask) override { StatsCountVersusRound(mask); }
  void GameResult(int, uint32_t winnerMask, const std::string& text, bool) override {
    const VersusSettings& s = VersusGame().Settings();
    const VersusState& st = VersusGame().State();
    VersusResult result;
    result.winners = winnerMask;
    result.teams = st.teams;
    result.heroesOnly = st.heroesOnly;
    result.timed = st.timed;
    result.lives = s.lives;
    result.minutes = s.minutes;
    result.rounds = s.rounds;
    result.text = text;
    StatsNoteVersusResult(result);
  }
  std::string WinnerText(int player) override {
    return LangText(TextKey::Winner, player + 1, CoopHeroName(CoopPlayerHero(player)), nullptr);
  }
  void LevelEndRequest() override { ::LevelEndRequest(); }
};

}  // namespace

Versus& VersusGame() {
  static ModIni ini;
  static GameIo io;
  static Versus versus(io, ini);
  return versus;
}

bool VersusIsOn() { return VersusGame().IsOn(); }
int VersusTeamOf(int player) { return VersusGame().TeamOf(player); }

void VersusInstall() {
  Versus& versus = VersusGame();
  versus.ReadSettings();
  const VersusSettings& s = versus.Settings();
  if (s.bossBones) ModLog("pvp: [Diag] BossBones=1: the Iron Gate's boss is created also with the heroes only, its bones in the log");
  if (!s.enabled) {
    ModLog("pvp: off ([PvP] Enabled=0)");
    return;
  }
  ModLog("pvp: timed games get up after %d s; after a versus game %s", s.timedRespawn,
         s.skipScoreScreens ? "straight to the map (no score screens)" : "the game's score screens");
}
