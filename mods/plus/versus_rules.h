// Versus mode without the system: the [PvP] settings and their ranges, the table of the eight
// modes, the teams, and the round engine that keeps rounds, points and winners. Everything the
// engine asks of the game, the HUD, the texts and the statistics goes through `VersusIo`, so the
// whole of it runs on Linux with a clock of the test's own.
#pragma once

#include <cstdint>
#include <string>

#include "lang_table.h"

struct VersusSettings {
  bool enabled = true;
  int lives = 2;
  bool arenasOnly = true;
  uint32_t cheerEvery = 1500;
  bool timed = false;
  int minutes = 3;
  int rounds = 1;
  int team1 = 12;
  int timedRespawn = 5;  // as logged: 5 when the setting was out of range
  float getUpFactor = 2.0f;
  bool skipScoreScreens = true;
  bool lastGame = true;
  bool suddenDeath = true;
  bool bossScene = true;
  bool bossBones = false;
};

// The settings file as the versus code reads and writes it.
struct VersusIni {
  virtual ~VersusIni() = default;
  virtual int GetInt(const char* section, const char* key, int defaultValue) = 0;
  virtual bool SetInt(const char* section, const char* key, int value) = 0;
};

// Every key but Players, Teams and Enemies, with the kept ranges applied.
VersusSettings VersusReadSettings(VersusIni& ini);

struct VersusMode {
  int players;
  bool teams;
  bool enemies;
};
constexpr int kVersusModes = 8;
extern const VersusMode kVersusModeTable[kVersusModes];

// The first row with these teams and enemies flags and, for a row without teams, this player
// count; 0 when none matches.
int VersusFindMode(int players, bool teams, bool enemies);
// One row back (step <= 0) or forward, round the table.
int VersusStepMode(int index, int step);

// Team of each player from a code such as 12 or 34 (the two players of the first team); false,
// with the default teams {0, 0, 1, 1}, when the code does not name two players.
bool VersusTeamsFromCode(int code, int teams[4]);

// `one` for n = 1, otherwise `many` with its first "1234567" replaced by n.
std::string VersusCountText(int n, const std::string& one, const std::string& many);
constexpr char kVersusCountMarker[] = "1234567";

// What the mode's player choice on the multiplayer page hands over.
struct MultiplayerChoice {
  int players;
  bool teams;
  bool enemies;
  int lives;
  bool timed;
  int minutes;
  int rounds;
  int team1;
  bool versus;  // a versus game, else the campaign
};

struct VersusIo {
  virtual ~VersusIo() = default;
  virtual uint32_t Now() = 0;
  // The game's screen id (0 while a level is played, 14 while one loads) and its two-player flag.
  virtual int Screen() = 0;
  virtual bool TwoPlayerMode() = 0;
  // The co-op table of the four player characters, 0 for an absent player.
  virtual void Players(uintptr_t out[4]) = 0;
  virtual void Log(const char* line) = 0;
  virtual std::string Text(TextKey key, int n, const char* hero, const char* label) = 0;
  virtual std::string PlayerName(int player) = 0;
  virtual bool MultiplayerPageOn() = 0;
  // The HUD's versus displays.
  virtual uint32_t HudLastDrawTick() = 0;
  virtual bool HudBannerActive() = 0;
  virtual void HudShowBanner(const std::string& text, uint32_t ms, bool badge) = 0;
  virtual void HudPushFeedLine(const std::string& text, int colour) = 0;
  virtual void HudClearFeed() = 0;
  virtual void HudSetScoreRows(int rows, const std::string* texts, const int* colours) = 0;
  virtual void HudSetClockText(const char* text) = 0;
  virtual void HudSetRoundText(const char* text) = 0;
  virtual void HudSetBoxLabel(int player, const char* text, int keepKills, int colour) = 0;
  // Full health for a player's character at a round start; false when its memory faulted.
  virtual bool HealPlayer(uintptr_t character) = 0;
  // The audio commands of a [PvP] key; true when one of them ran.
  virtual bool AudioCommands(const std::string& name) = 0;
  virtual std::string LevelCode() = 0;
  virtual void CountVersusRound(uint32_t winnerMask) = 0;
  // The game is decided: the result for the statistics and the winners' effect.
  virtual void GameResult(int winner, uint32_t winnerMask, const std::string& text, bool cupWin) = 0;
  // The text of a named player w winning a one-round game: the name with the hero played.
  virtual std::string WinnerText(int player) = 0;
  virtual bool PlayerHasName(int) { return true; }
  // The hero of player w's character.
  virtual std::string HeroName(int) { return "?"; }
  virtual void LevelEndRequest() = 0;
  // The game's level-up effect on a winner's character.
  virtual void LevelUpEffect(int) {}
  virtual void CountVersusElimination(int) {}
  // A loading screen began: the boss objects of the level are forgotten.
  virtual void LoadingStarted() {}
  // The boss work of a heroes-only game, each frame of a level.
  virtual void BossWork(uint32_t) {}
  // A versus game began: its counters of log lines start again.
  virtual void VersusGameStarted() {}
};

struct VersusState {
  bool versusOn = false, teams = false, heroesOnly = false, timed = false;
  int round = 1;
  int roundWins[4] = {};
  int points[4] = {};
  int falls[4] = {};
  uint8_t eliminated[4] = {};
  uint32_t elimTick[4] = {};
  int lastAttacker[4] = {-1, -1, -1, -1};
  uint32_t lastKnock[4] = {};
  uint32_t pendingFall[4] = {};
  uint32_t lateCredit[4] = {};
  uintptr_t startChar[4] = {};
  uintptr_t seenChars[4] = {};
  bool loadingSeen = false;
  int lastScreen = 0;
  bool roundOver = false, gameOver = false;
  uint32_t nextRoundAt = 0, gameOverAt = 0;
  uint32_t clockTick = 0;
  uint32_t playedMs = 0;
  uint32_t hudMissingSince = 0;
  int gapLogs = 0;
  bool suddenDeath = false;
  uint32_t suddenDeathMs = 0;
  int introStep = 0;
  uint32_t introAt = 0;
};

class Versus {
 public:
  Versus(VersusIo& io, VersusIni& ini) : io_(io), ini_(ini) {}

  // Start-up: the settings and the teams.
  void ReadSettings();
  const VersusSettings& Settings() const { return settings_; }
  const VersusState& State() const { return state_; }
  const int* Teams() const { return teams_; }
  int ModeIndex() const { return modeIndex_; }

  void SetTeams(int code);
  int ModeFromSettings();
  void CycleMode(int step);
  void ApplyChoice(const MultiplayerChoice& choice);
  int ModePlayers();
  std::string ModeLabel(const char* label);
  void SetMode(bool on);

  bool Enabled() const { return settings_.enabled; }
  bool IsOn() const { return state_.versusOn; }
  bool Active() { return state_.versusOn && io_.TwoPlayerMode(); }
  bool HeroesOnlyActive() { return Active() && state_.heroesOnly; }
  bool SkipScoreScreens() const { return settings_.skipScoreScreens; }
  bool ShowLastGame() const { return settings_.lastGame && settings_.skipScoreScreens; }
  int TeamOf(int player) const;

  void Frame();
  void NewGame();
  void ResetRound();
  void CacheTexts();
  void EndRound(int winner);
  void EndGame(int winner);
  int Leader();
  uint32_t WinnerMask(int winner);
  // The names of the team's present players, joined by the And text.
  std::string TeamMembers(int team);
  // "@" + text cut to 95 characters, shown for ms milliseconds.
  void Banner(const std::string& text, uint32_t ms, bool badge);

  // A damaging hit of player a on player v; knockDown when it took the victim's health below 1.
  void NoteHit(int attacker, int victim, bool knockDown);
  // Player p's character fell (versus on, two-player mode).
  void Fall(int player);
  // Whether the character update of player p's character c is skipped: out of the round for
  // more than 4 s, it stays down as it lay.
  bool HoldStill(int player, uintptr_t character);
  bool PlayerEliminated(int player) const { return player >= 0 && player <= 3 && state_.eliminated[player] != 0; }

 private:
  void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const VersusMode& CurrentRow();
  bool Present(int player) const { return present_[player] != 0; }
  void ReadPresent() { io_.Players(present_); }
  std::string EntryLabel(int entry);
  void RoundStep(uint32_t now);
  void Clear();
  void Intro(uint32_t now);
  int Remaining(int player) const;

  VersusIo& io_;
  VersusIni& ini_;
  VersusSettings settings_;
  VersusState state_;
  int modeIndex_ = -1;
  int teams_[4] = {0, 0, 1, 1};
  uintptr_t present_[4] = {};
  uint32_t lastCheer_ = 0;
  struct Texts {
    std::string round, out, team[2], names[4], lifeOne, lives, pointOne, points;
  } texts_;
};
