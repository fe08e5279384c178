#include "versus.h"

#include <windows.h>

#include "coop.h"
#include "coop_rules.h"
#include "debug.h"
#include "debug_aids.h"
#include "hud.h"
#include "lang.h"
#include "page_text.h"
#include "pages.h"
#include "players.h"
#include "versus_game_rules.h"
#include "versus_hud.h"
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
  std::string PlayerName(int player) override { return PlayersName(player); }
  bool MultiplayerPageOn() override { return PlayersMultiplayerPageOn(); }
  uint32_t HudLastDrawTick() override { return ::HudLastDrawTick(); }
  bool HudBannerActive() override { return VersusHud().BannerActive(GetTickCount()); }
  void HudShowBanner(const std::string& text, uint32_t ms, bool badge) override {
    VersusHud().ShowBanner(text.c_str(), ms, badge, GetTickCount());
  }
  void HudPushFeedLine(const std::string& text, int colour) override {
    VersusHud().PushFeedLine(text.c_str(), colour, GetTickCount());
  }
  void HudClearFeed() override { VersusHud().ClearFeed(); }
  void HudSetScoreRows(int n, const std::string* texts, const int* colours) override {
    VersusHud().SetScoreRows(n, texts, colours);
  }
  void HudSetClockText(const char* text) override { VersusHud().SetClockText(text); }
  void HudSetRoundText(const char* text) override { VersusHud().SetRoundText(text); }
  void HudSetBoxLabel(int player, const char* text, int keepKills, int colour) override {
    VersusHud().SetBoxLabel(player, text, keepKills != 0, colour);
  }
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
  bool AudioCommands(const std::string& key) override { return VersusAudioCommands(key); }
  std::string LevelCode() override { return VersusLevelCode(); }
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
    return PlayersNameWithHero(player, VersusHeroName(CoopPlayer(player)));
  }
  bool PlayerHasName(int player) override { return PlayersHasName(player); }
  std::string HeroName(int player) override { return VersusHeroName(CoopPlayer(player)); }
  void LevelEndRequest() override { ::LevelEndRequest(); }
  void LevelUpEffect(int player) override { VersusLevelUpEffect(CoopPlayer(player)); }
  void CountVersusElimination(int player) override { StatsCountVersusElimination(player); }
  void LoadingStarted() override { VersusForgetBoss(); }
  void BossWork(uint32_t now) override { VersusBossWork(now); }
  void VersusGameStarted() override { VersusResetEnemyLogs(); }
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
bool VersusActive() { return VersusGame().Active(); }
bool VersusHeroesOnlyActive() { return VersusGame().HeroesOnlyActive(); }
void VersusFrame() { VersusGame().Frame(); }
void VersusNoteHit(int attacker, int victim, bool knockDown) { VersusGame().NoteHit(attacker, victim, knockDown); }

namespace {

// A player's character: the marker 99 at +0x7A; its player index at +0x690.
bool PlayerCharacter(uintptr_t c) { return c && ModReadable(c + 0x7A, 2) && *reinterpret_cast<const uint16_t*>(c + 0x7A) == 99; }
int PlayerIndexOf(uintptr_t c) { return ModReadable(c + 0x690, 4) ? *reinterpret_cast<const int32_t*>(c + 0x690) : -1; }

}  // namespace

bool VersusIsEliminatedCharacter(uintptr_t c) {
  Versus& v = VersusGame();
  if (!v.IsOn() || !v.Active() || !PlayerCharacter(c)) return false;
  int p = PlayerIndexOf(c);
  return p >= 0 && p <= 3 && v.PlayerEliminated(p) && v.State().startChar[p] == c;
}

bool VersusSameTeam(uintptr_t a, uintptr_t b) {
  Versus& v = VersusGame();
  if (!v.IsOn() || !v.State().teams || !a || !PlayerCharacter(a) || !PlayerCharacter(b)) return false;
  int i = PlayerIndexOf(a), j = PlayerIndexOf(b);
  if (i < 0 || i > 3 || j < 0 || j > 3) return false;
  return v.Teams()[i] == v.Teams()[j];
}

const char* VersusHeroName(uintptr_t c) {
  if (!c || !ModReadable(c + 0x78, 2)) return "?";
  return VersusHeroNameOfType(*reinterpret_cast<const uint16_t*>(c + 0x78));
}

void VersusInstall() {
  Versus& versus = VersusGame();
  versus.ReadSettings();
  const VersusSettings& s = versus.Settings();
  if (s.bossBones) ModLog("pvp: [Diag] BossBones=1: the Iron Gate's boss is created also with the heroes only, its bones in the log");
  bool falls = VersusInstallFallHooks();
  if (!s.enabled) {
    ModLog("pvp: off ([PvP] Enabled=0)");
    return;
  }
  bool hits = VersusInstallHits();
  ModLog("pvp: versus mode patches (Versus entry in the main menu), %d lives each: %s", s.lives,
         falls && hits ? "active" : "NOT completely installed");
  ModLog("pvp: timed games get up after %d s; after a versus game %s", s.timedRespawn,
         s.skipScoreScreens ? "straight to the map (no score screens)" : "the game's score screens");
  bool map = VersusInstallMap();
  ModLog("pvp: map with the arenas only (Ashen Gate, Barbican, Iron Gate) in versus games: %s",
         !s.arenasOnly ? "off ([PvP] ArenasOnly=0)" : map ? "active" : "NOT completely installed");
  bool heroes = VersusInstallHeroesOnly();
  ModLog("pvp: versus games with the heroes only (no enemies created): %s",
         heroes ? "available" : "NOT completely installed");
}
