/*
 * Runs the rules of a versus game: lives or timed points, rounds, teams, sudden death and the
 * result. Frame drives it: it starts a game after loading or a change of characters, lets
 * RoundStep move the clock and fill the HUD, then runs the intro and asks for the level's end.
 * NoteHit and Fall bring in the events; either may come first for the same knock-down, so
 * short-lived ticks in the shared state match them up. Both, and the clock, end a round through
 * EndRound, which leads to EndGame or sets the tick at which RoundStep begins the next round.
 */
#include "versus_rules.h"

#include <cstdarg>
#include <cstdio>

// The columns are players, teams and enemies. VersusStepMode walks the rows in this order, so
// their order decides what cycling shows next.
const VersusMode kVersusModeTable[kVersusModes] = {
    {2, false, true},  {3, false, true},  {4, false, true},  {4, true, true},
    {2, false, false}, {3, false, false}, {4, false, false}, {4, true, false},
};

namespace {

constexpr int kLoadingScreen = 14;
constexpr uint32_t kHudFreshMs = 250;
constexpr uint32_t kSuddenDeathMs = 119999;
constexpr int kGapLogs = 40;
constexpr size_t kBannerMax = 95;

// For a stored future tick: the signed difference stays right across a wrap of the tick count.
// OlderThan takes a tick already past, and its unsigned difference survives the wrap too.
bool Reached(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }
bool OlderThan(uint32_t now, uint32_t at, uint32_t ms) { return now - at > ms; }

}  // namespace

VersusSettings VersusReadSettings(VersusIni& ini) {
  VersusSettings s;
  s.enabled = ini.GetInt("PvP", "Enabled", 1) != 0;
  s.lives = ini.GetInt("PvP", "Lives", 2);
  if (s.lives < 1) s.lives = 1;
  s.arenasOnly = ini.GetInt("PvP", "ArenasOnly", 1) != 0;
  s.cheerEvery = static_cast<uint32_t>(ini.GetInt("PvP", "CheerEvery", 1500));
  s.timed = ini.GetInt("PvP", "Rule", 0) == 1;
  s.minutes = ini.GetInt("PvP", "Time", 3);
  if (s.minutes < 1 || s.minutes > 30) s.minutes = 3;
  s.rounds = ini.GetInt("PvP", "Rounds", 1);
  if (s.rounds != 3 && s.rounds != 5) s.rounds = 1;
  s.team1 = ini.GetInt("PvP", "Team1", 12);
  int respawn = ini.GetInt("PvP", "TimedRespawn", 5);
  if (respawn >= 1 && respawn <= 10) {
    s.timedRespawn = respawn;
    // The factor is 10 divided by the respawn value: 5 gives 2.0, 4 gives 2.5, and 10 leaves it at
    // 1.0.
    s.getUpFactor = 10.0f / static_cast<float>(respawn);
  } else {
    s.timedRespawn = 5;
    s.getUpFactor = 2.0f;
  }
  s.skipScoreScreens = ini.GetInt("PvP", "SkipScoreScreens", 1) != 0;
  s.lastGame = ini.GetInt("PvP", "LastGame", 1) != 0;
  s.suddenDeath = ini.GetInt("PvP", "SuddenDeath", 1) != 0;
  s.bossScene = ini.GetInt("PvP", "BossScene", 1) != 0;
  s.bossBones = ini.GetInt("Diag", "BossBones", 0) != 0;
  return s;
}

// Team rows match whatever the player count is, since both have 4 players; an unmatched
// combination gives row 0, two players with enemies.
int VersusFindMode(int players, bool teams, bool enemies) {
  for (int i = 0; i < kVersusModes; ++i) {
    const VersusMode& row = kVersusModeTable[i];
    if (row.teams == teams && row.enemies == enemies && (row.teams || row.players == players)) return i;
  }
  return 0;
}

int VersusStepMode(int index, int step) {
  return step <= 0 ? (index + kVersusModes - 1) % kVersusModes : (index + 1) % kVersusModes;
}

// The two digits name the players of team index 0: 13 gives a = 3 and b = 1, so teams becomes 0,
// 1, 0, 1. Either digit order works, but 11 or 15 is refused; players 1 and 2 then form team 0 and
// the result is false.
bool VersusTeamsFromCode(int code, int teams[4]) {
  int a = code % 10, b = code / 10;
  if (code >= 12 && code <= 43 && a != 0 && a < 5 && a != b) {
    for (int i = 0; i < 4; ++i) teams[i] = (i + 1 == a || i + 1 == b) ? 0 : 1;
    return true;
  }
  teams[0] = teams[1] = 0;
  teams[2] = teams[3] = 1;
  return false;
}

std::string VersusCountText(int n, const std::string& one, const std::string& many) {
  if (n == 1) return one;
  std::string text = many;
  size_t at = text.find(kVersusCountMarker);
  if (at != std::string::npos) text.replace(at, sizeof kVersusCountMarker - 1, std::to_string(n));
  return text;
}

void Versus::Logf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  io_.Log(line);
}

void Versus::ReadSettings() {
  settings_ = VersusReadSettings(ini_);
  SetTeams(settings_.team1);
}

void Versus::SetTeams(int code) {
  if (!VersusTeamsFromCode(code, teams_))
    Logf("pvp: [PvP] Team1=%d is not two players (12, 13, 14...): players 1 and 2 are team 1", code);
}

int Versus::ModeFromSettings() {
  int players = ini_.GetInt("PvP", "Players", 2);
  bool teams = ini_.GetInt("PvP", "Teams", 0) != 0;
  bool enemies = ini_.GetInt("PvP", "Enemies", 1) != 0;
  modeIndex_ = VersusFindMode(players, teams, enemies);
  return modeIndex_;
}

const VersusMode& Versus::CurrentRow() {
  if (modeIndex_ < 0 || modeIndex_ >= kVersusModes) ModeFromSettings();
  return kVersusModeTable[modeIndex_];
}

void Versus::CycleMode(int step) {
  CurrentRow();
  modeIndex_ = VersusStepMode(modeIndex_, step);
  const VersusMode& row = kVersusModeTable[modeIndex_];
  ini_.SetInt("PvP", "Players", row.players);
  ini_.SetInt("PvP", "Teams", row.teams ? 1 : 0);
  ini_.SetInt("PvP", "Enemies", row.enemies ? 1 : 0);
}

void Versus::ApplyChoice(const MultiplayerChoice& choice) {
  modeIndex_ = VersusFindMode(choice.players, choice.teams, choice.enemies);
  settings_.lives = choice.lives < 1 ? 1 : choice.lives;
  settings_.timed = choice.timed;
  settings_.minutes = choice.minutes < 1 ? 1 : choice.minutes;
  settings_.rounds = (choice.rounds == 3 || choice.rounds == 5) ? choice.rounds : 1;
  settings_.team1 = choice.team1;
  SetTeams(choice.team1);
  if (!choice.teams) ini_.SetInt("PvP", "Players", choice.players);
  ini_.SetInt("PvP", "Teams", choice.teams ? 1 : 0);
  ini_.SetInt("PvP", "Enemies", choice.enemies ? 1 : 0);
  ini_.SetInt("PvP", "Lives", settings_.lives);
  ini_.SetInt("PvP", "Team1", choice.team1);
  ini_.SetInt("PvP", "Rule", settings_.timed ? 1 : 0);
  ini_.SetInt("PvP", "Time", settings_.minutes);
  ini_.SetInt("PvP", "Rounds", settings_.rounds);
}

int Versus::ModePlayers() { return CurrentRow().players; }

std::string Versus::ModeLabel(const char* label) {
  const VersusMode& row = CurrentRow();
  std::string text = row.teams ? io_.Text(TextKey::Teams, 0, nullptr, label)
                               : io_.Text(TextKey::Players, row.players, nullptr, label);
  if (!row.enemies) text = io_.Text(TextKey::HeroesOnly, 0, nullptr, text.c_str());
  return text;
}

void Versus::SetMode(bool on) {
  if (!on) {
    if (state_.versusOn) io_.Log("pvp: versus mode off");
    state_.versusOn = false;
    return;
  }
  if (!settings_.enabled) return;
  const VersusMode& row = CurrentRow();
  state_.teams = row.teams;
  state_.heroesOnly = !row.enemies;
  if (!io_.MultiplayerPageOn()) {
    // Without the multiplayer page the game is played for lives in one round; this changes the
    // settings in memory and leaves the ini values alone.
    settings_.timed = false;
    settings_.rounds = 1;
  }
  state_.timed = settings_.timed;
  const char* who = row.teams ? "2 vs 2" : row.players == 2 ? "2 players" : row.players == 3 ? "3 players" : "4 players";
  char rule[32];
  if (settings_.timed)
    std::snprintf(rule, sizeof rule, "%d minutes", settings_.minutes);
  else
    std::snprintf(rule, sizeof rule, "%d lives", settings_.lives);
  Logf("pvp: versus mode on: %s, %s, %s, %d round(s)", who, row.enemies ? "with the enemies" : "heroes only", rule,
       settings_.rounds);
  if (row.teams) {
    int members[2][2] = {{0, 0}, {0, 0}}, counts[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
      int t = teams_[i];
      if ((t == 0 || t == 1) && counts[t] < 2) members[t][counts[t]++] = i + 1;
    }
    Logf("pvp: teams: players %d and %d against %d and %d ([PvP] Team1)", members[0][0], members[0][1], members[1][0],
         members[1][1]);
  }
  state_.versusOn = true;
}

int Versus::TeamOf(int player) const {
  if (state_.versusOn && state_.teams && player >= 0 && player <= 3) return teams_[player];
  return -1;
}

void Versus::Banner(const std::string& text, uint32_t ms, bool badge) {
  std::string shown = "@" + text;
  if (shown.size() > kBannerMax) shown.resize(kBannerMax);
  io_.HudShowBanner(shown, ms, badge);
  Logf("pvp: banner \"%s\"", shown.c_str() + 1);
}

void Versus::CacheTexts() {
  texts_.round = io_.Text(TextKey::Round, state_.round, nullptr, nullptr);
  texts_.out = io_.Text(TextKey::OutShort, 0, nullptr, nullptr);
  texts_.team[0] = io_.Text(TextKey::TeamSun, 0, nullptr, nullptr);
  texts_.team[1] = io_.Text(TextKey::TeamMoon, 0, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) texts_.names[i] = io_.PlayerName(i);
  texts_.lifeOne = io_.Text(TextKey::LifeOne, 0, nullptr, nullptr);
  // Fetched with 1234567 where the count goes; VersusCountText later puts the real number in place
  // of its marker, so the labels need no new lookup when lives or points change.
  texts_.lives = io_.Text(TextKey::Lives, 1234567, nullptr, nullptr);
  texts_.pointOne = io_.Text(TextKey::PointOne, 0, nullptr, nullptr);
  texts_.points = io_.Text(TextKey::Points, 1234567, nullptr, nullptr);
}

// Clears what belongs to one round; round wins, starting characters and the round number outlive
// it. elimTick is left too, as HoldStill reads it only for an eliminated player.
void Versus::ResetRound() {
  for (int i = 0; i < 4; ++i) {
    state_.eliminated[i] = 0;
    state_.falls[i] = 0;
    state_.points[i] = 0;
    state_.lastAttacker[i] = -1;
    state_.lateCredit[i] = 0;
    state_.pendingFall[i] = 0;
    state_.lastKnock[i] = 0;
  }
  state_.clockTick = 0;
  state_.playedMs = 0;
  state_.roundOver = false;
  state_.suddenDeath = false;
  state_.suddenDeathMs = 0;
  CacheTexts();
}

void Versus::NewGame() {
  ReadPresent();
  for (int i = 0; i < 4; ++i) {
    state_.startChar[i] = present_[i];
    state_.roundWins[i] = 0;
  }
  ResetRound();
  state_.gameOver = false;
  state_.round = 1;
  state_.gameOverAt = 0;
  state_.nextRoundAt = 0;
  io_.HudClearFeed();
  // Needed again: ResetRound cached the texts while state_.round still held the number from before
  // this game.
  CacheTexts();
}

std::string Versus::EntryLabel(int entry) {
  if (entry < 0) return "nobody";
  if (state_.teams) return entry <= 1 ? texts_.team[entry] : "nobody";
  return entry <= 3 ? texts_.names[entry] : "nobody";
}

// Gives a team index in team games, a player index otherwise, and -1 for a tie at the top. Points
// 5, 5, 7 give player index 2: the second 5 sets the result to -1 and the 7 then replaces it; 3,
// 5, 5 ends at -1.
int Versus::Leader() {
  if (state_.teams) {
    int sum[2] = {0, 0};
    for (int i = 0; i < 4; ++i)
      if (Present(i) && (teams_[i] == 0 || teams_[i] == 1)) sum[teams_[i]] += state_.points[i];
    return sum[0] > sum[1] ? 0 : sum[0] < sum[1] ? 1 : -1;
  }
  int best = -1, result = -1;
  for (int i = 0; i < 4; ++i) {
    if (!Present(i)) continue;
    if (state_.points[i] > best) {
      best = state_.points[i];
      result = i;
    } else if (state_.points[i] == best) {
      result = -1;
    }
  }
  return result;
}

// One bit per winning player: with team code 12, winner 0 gives 3 and winner 1 gives 12 when all
// four are present. A draw gives 0.
uint32_t Versus::WinnerMask(int winner) {
  uint32_t mask = 0;
  if (winner < 0) return 0;
  for (int i = 0; i < 4; ++i)
    if (Present(i) && (state_.teams ? teams_[i] : i) == winner) mask |= 1u << i;
  return mask;
}

// w is a team index in team games, otherwise a player index, and -1 means a draw. The win is added
// before the standings are read, so best, leader and tie already include this round.
void Versus::EndRound(int w) {
  ReadPresent();
  uint32_t now = io_.Now();
  state_.roundOver = true;
  if (settings_.rounds > 1) io_.CountVersusRound(WinnerMask(w));
  if (w >= 0 && w <= 3) state_.roundWins[w] += 1;
  int best = -1, leader = -1;
  bool tie = false;
  for (int e = 0; e < 4; ++e) {
    if (state_.teams ? e > 1 : !Present(e)) continue;
    if (state_.roundWins[e] > best) {
      best = state_.roundWins[e];
      leader = e;
      tie = false;
    } else if (state_.roundWins[e] == best) {
      tie = true;
    }
  }
  Logf("pvp: round %d over: %s (round wins %d %d %d %d)", state_.round, EntryLabel(w).c_str(), state_.roundWins[0],
       state_.roundWins[1], state_.roundWins[2], state_.roundWins[3]);
  int rounds = settings_.rounds;
  if (rounds < 2) {
    EndGame(w);
    return;
  }
  std::string text;
  if (w < 0) {
    // Drawn rounds could go on without end, so the game stops after twice the set number: a best
    // of 3 ends at round 6 with the leader in wins, or as a draw when the top is shared.
    if (state_.round >= 2 * rounds) {
      EndGame(tie ? -1 : leader);
      return;
    }
    text = io_.Text(TextKey::RoundDraw, state_.round, nullptr, nullptr);
  } else {
    if (state_.roundWins[w] >= rounds / 2 + 1) {
      EndGame(w);
      return;
    }
    if (state_.round >= 2 * rounds) {
      EndGame(tie ? -1 : leader);
      return;
    }
    if (state_.teams)
      text = io_.Text(TextKey::Round, state_.round, nullptr, nullptr) + ": " +
             io_.Text(TextKey::TeamWinner, 0, nullptr, texts_.team[w & 1].c_str());
    else
      text = io_.Text(TextKey::RoundWinner, state_.round, nullptr, texts_.names[w].c_str());
  }
  Banner(text, 4000, false);
  // The 4 s banner is shorter than the 5 s wait for the next round. RoundStep watches this tick,
  // and setting the lowest bit keeps it from being 0, which means none.
  state_.nextRoundAt = (now + 5000) | 1;
}

void Versus::EndGame(int w) {
  uint32_t now = io_.Now();
  state_.gameOver = true;
  state_.roundOver = true;
  uint32_t mask = WinnerMask(w);
  bool cup = settings_.rounds >= 2 && w >= 0;
  std::string text;
  if (w < 0) {
    text = io_.Text(TextKey::Draw, 0, nullptr, nullptr);
  } else if (state_.teams) {
    const char* team = texts_.team[w & 1].c_str();
    text = cup ? io_.Text(TextKey::TeamCupWinner, 0, nullptr, team)
               : io_.Text(TextKey::TeamWinner, 0, nullptr, team) + ": " + TeamMembers(w & 1);
  } else if (cup) {
    text = io_.Text(TextKey::CupWinner, 0, nullptr, texts_.names[w].c_str());
  } else if (io_.PlayerHasName(w)) {
    text = io_.WinnerText(w);
  } else {
    text = io_.Text(TextKey::Winner, w + 1, io_.HeroName(w).c_str(), nullptr);
  }
  Logf("pvp: versus game over after %d round(s): %s", state_.round, w < 0 ? "draw" : EntryLabel(w).c_str());
  io_.HudClearFeed();
  std::string result = text;
  // The score sets the winner's rounds against the best of the others: wins 2, 1, 0, 0 add (2 -
  // 1). It goes to GameResult alone, since the banner shows the text without it.
  if (cup) {
    int other = 0;
    for (int e = 0; e < 4; ++e)
      if (e != w && (!state_.teams || e <= 1) && state_.roundWins[e] > other) other = state_.roundWins[e];
    result += " (" + std::to_string(state_.roundWins[w]) + " - " + std::to_string(other) + ")";
  }
  io_.GameResult(w, mask, result, cup);
  for (int i = 0; i < 4; ++i)
    if ((mask >> i) & 1 && !state_.eliminated[i]) io_.LevelUpEffect(i);
  uint32_t delay = cup ? 8000 : 6000;
  Banner(text, delay, cup);
  state_.gameOverAt = (now + delay) | 1;
}

std::string Versus::TeamMembers(int team) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (!Present(i) || teams_[i] != team) continue;
    text = text.empty() ? texts_.names[i] : io_.Text(TextKey::And, 0, texts_.names[i].c_str(), text.c_str());
  }
  return text;
}

int Versus::Remaining(int player) const {
  int left = settings_.lives - state_.falls[player];
  return left > 0 ? left : 0;
}

void Versus::Clear() {
  io_.HudSetScoreRows(0, nullptr, nullptr);
  io_.HudSetClockText(nullptr);
  io_.HudSetRoundText(nullptr);
  for (int j = 0; j < 4; ++j) io_.HudSetBoxLabel(j, nullptr, 0, 0);
  // With the tick back at 0, the next frame in play just starts the clock, so time spent outside
  // play is not counted.
  state_.clockTick = 0;
  state_.hudMissingSince = 0;
}

void Versus::RoundStep(uint32_t now) {
  VersusState& s = state_;
  uint32_t drawn = io_.HudLastDrawTick();
  // The clock runs while the HUD is drawn: a last draw less than 250 ms ago counts as running.
  // Otherwise clockTick is moved along without adding time, so a gap is not counted once drawing
  // resumes.
  bool fresh = drawn != 0 && now - drawn < kHudFreshMs;
  if (s.timed && !s.roundOver && !s.gameOver) {
    if (fresh) {
      if (s.clockTick == 0) {
        s.clockTick = now;
      } else {
        uint32_t elapsed = now - s.clockTick;
        if (s.suddenDeath)
          s.suddenDeathMs += elapsed;
        else
          s.playedMs += elapsed;
        s.clockTick = now;
      }
      if (s.hudMissingSince) {
        uint32_t gap = now - s.hudMissingSince;
        if (gap > 1000 && s.gapLogs < kGapLogs) {
          ++s.gapLogs;
          Logf("pvp: no HUD for %.1f s in round %d (the clock stood still at %u s played)", gap / 1000.0, s.round,
               s.playedMs / 1000);
        }
        s.hudMissingSince = 0;
      }
    } else {
      s.clockTick = now;
      if (s.hudMissingSince == 0) s.hudMissingSince = now | 1;
    }
    if (s.suddenDeath) {
      if (s.suddenDeathMs > kSuddenDeathMs) {
        s.suddenDeath = false;
        io_.Log("pvp: sudden death: nobody ahead after two minutes, a draw");
        EndRound(-1);
      }
    } else if (s.playedMs >= static_cast<uint32_t>(settings_.minutes) * 60000u) {
      // With 3 minutes this is reached at 180,000 ms. A tie starts sudden death and leaves the
      // round open, so the next point that gives a leader ends it in NoteHit.
      if (settings_.suddenDeath && Leader() == -1) {
        s.suddenDeath = true;
        s.suddenDeathMs = 0;
        io_.Log("pvp: time is up with a tie: sudden death");
        Banner(io_.Text(TextKey::SuddenDeath, 0, nullptr, nullptr), 4000, false);
      } else {
        int winner = -1;
        if (s.teams) {
          int sum[2] = {0, 0};
          for (int i = 0; i < 4; ++i)
            if (Present(i) && (teams_[i] == 0 || teams_[i] == 1)) sum[teams_[i]] += s.points[i];
          Logf("pvp: time is up, %d to %d", sum[0], sum[1]);
          winner = sum[0] > sum[1] ? 0 : sum[0] < sum[1] ? 1 : -1;
        } else {
          int best = -1;
          for (int i = 0; i < 4; ++i) {
            if (!Present(i)) continue;
            if (s.points[i] > best) {
              best = s.points[i];
              winner = i;
            } else if (s.points[i] == best) {
              winner = -1;
            }
          }
          Logf("pvp: time is up: %d %d %d %d", s.points[0], s.points[1], s.points[2], s.points[3]);
        }
        EndRound(winner);
      }
    }
  }

  // Started here and not in EndRound, so the result banner can stand first. The round number goes
  // up before ResetRound, which caches the round text from it; nextRoundAt is cleared so this runs
  // once.
  if (s.nextRoundAt && Reached(now, s.nextRoundAt) && !s.gameOver) {
    s.round += 1;
    s.nextRoundAt = 0;
    ResetRound();
    for (int i = 0; i < 4; ++i)
      if (Present(i)) io_.HealPlayer(present_[i]);
    Banner(io_.Text(TextKey::Round, s.round, nullptr, nullptr), 2500, false);
    std::string line;
    for (int e = 0; e < 4; ++e) {
      if (s.teams ? e > 1 : !Present(e)) continue;
      if (!line.empty()) line += " - ";
      line += (s.teams ? texts_.team[e] : texts_.names[e]) + " " + std::to_string(s.roundWins[e]);
    }
    io_.HudPushFeedLine(line, 0);
    Logf("pvp: round %d starts", s.round);
  }

  for (int j = 0; j < 4; ++j) {
    // A fall with no known attacker waits 300 ms for a knock-down from NoteHit, which would clear
    // it and push a line naming the attacker. After that the line without an attacker is shown.
    if (s.pendingFall[j] && OlderThan(now, s.pendingFall[j], 300)) {
      s.pendingFall[j] = 0;
      TextKey key = s.eliminated[j] ? TextKey::Out : TextKey::Fell;
      io_.HudPushFeedLine(io_.Text(key, 0, nullptr, texts_.names[j].c_str()), 3);
    }
    if (s.lateCredit[j] && OlderThan(now, s.lateCredit[j], 600)) s.lateCredit[j] = 0;
  }

  for (int k = 0; k < 4; ++k) {
    if (!Present(k)) {
      io_.HudSetBoxLabel(k, nullptr, 0, 0);
      continue;
    }
    std::string text;
    if (s.timed)
      text = VersusCountText(s.points[k], texts_.pointOne, texts_.points);
    else if (s.eliminated[k])
      text = texts_.out;
    else
      text = VersusCountText(Remaining(k), texts_.lifeOne, texts_.lives);
    int colour = s.teams ? (teams_[k] == 0 ? 1 : 2) : 0;
    int keepKills = (s.heroesOnly || s.eliminated[k]) ? 0 : 1;
    io_.HudSetBoxLabel(k, text.c_str(), keepKills, colour);
  }

  if (s.gameOver) {
    io_.HudSetScoreRows(0, nullptr, nullptr);
    io_.HudSetClockText(nullptr);
    io_.HudSetRoundText(nullptr);
    return;
  }

  if (s.teams) {
    int total[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
      if (!Present(i) || (teams_[i] != 0 && teams_[i] != 1)) continue;
      // A timed team adds up its points, otherwise the lives its members have left: with 3 lives
      // and falls of 1 and 0 the row shows 5.
      total[teams_[i]] += s.timed ? s.points[i] : s.eliminated[i] ? 0 : Remaining(i);
    }
    std::string rows[2] = {std::to_string(total[0]), std::to_string(total[1])};
    int colours[2] = {1, 2};
    io_.HudSetScoreRows(2, rows, colours);
  } else {
    io_.HudSetScoreRows(0, nullptr, nullptr);
  }
  io_.HudSetRoundText(settings_.rounds >= 2 ? texts_.round.c_str() : nullptr);
  if (s.timed) {
    uint32_t limit = static_cast<uint32_t>(settings_.minutes) * 60000u;
    uint32_t remaining = s.playedMs >= limit ? 0 : limit - s.playedMs;
    char clock[24];
    // Whole seconds, rounded down: 90,500 ms left shows 1:30, and sudden death stays at 0:00
    // because playedMs has reached the limit.
    std::snprintf(clock, sizeof clock, "%u:%02u", remaining / 60000, (remaining / 1000) % 60);
    io_.HudSetClockText(clock);
  } else {
    io_.HudSetClockText(nullptr);
  }
}

// A small sequence stepped by introStep: step 0 starts the music, and without teams it ends there.
// With teams, step 0 also shows team 0's banner, step 1 shows team 1's, and step 2 closes it.
// Steps after 0 wait until no banner is active.
void Versus::Intro(uint32_t now) {
  VersusState& s = state_;
  if (!s.introAt || !Reached(now, s.introAt) || (s.introStep != 0 && io_.HudBannerActive())) return;
  if (s.introStep == 0) io_.AudioCommands("Music_" + io_.LevelCode());
  if (!s.teams || s.introStep > 1) {
    s.introAt = 0;
    return;
  }
  std::string text = io_.Text(TextKey::Team, 0, TeamMembers(s.introStep).c_str(), texts_.team[s.introStep].c_str());
  Banner(text, 3000, false);
  s.introStep += 1;
  s.introAt = (now + 200) | 1;
}

void Versus::Frame() {
  VersusState& s = state_;
  uint32_t now = io_.Now();
  int screen = io_.Screen();
  ReadPresent();
  bool play = false;
  if (screen == kLoadingScreen) {
    // Remembered until the next frame in play, so a level loaded again with the same characters
    // still starts a new game.
    s.loadingSeen = true;
    if (s.lastScreen != kLoadingScreen) io_.LoadingStarted();
    s.lastScreen = kLoadingScreen;
  } else {
    s.lastScreen = screen;
    if (screen == 0) io_.BossWork(now);
    play = screen == 0 && s.versusOn && io_.TwoPlayerMode() && Present(0) && Present(1);
  }
  if (play) {
    bool changed = false;
    for (int i = 0; i < 4; ++i) changed |= present_[i] != s.seenChars[i];
    if (s.loadingSeen || changed) {
      s.loadingSeen = false;
      for (int i = 0; i < 4; ++i) s.seenChars[i] = present_[i];
      // NewGame has to run before RoundStep, which would otherwise work on the last game's state.
      // The intro follows 1.5 s later.
      NewGame();
      s.introStep = 0;
      io_.VersusGameStarted();
      s.introAt = (now + 1500) | 1;
      const char* cup = settings_.rounds < 2 ? "one round" : settings_.rounds == 3 ? "best of 3" : "best of 5";
      Logf("pvp: versus game on %s: %s, %s, %s, %s", io_.LevelCode().c_str(),
           s.teams ? "2 vs 2" : "everybody against everybody", s.heroesOnly ? "heroes only" : "with the enemies",
           s.timed ? "timed" : "lives", cup);
    }
    RoundStep(now);
  } else {
    Clear();
  }
  Intro(now);
  if (s.gameOverAt && Reached(now, s.gameOverAt)) {
    s.gameOverAt = 0;
    io_.LevelEndRequest();
  }
}

void Versus::NoteHit(int a, int v, bool knockDown) {
  VersusState& s = state_;
  if (!s.versusOn || !io_.TwoPlayerMode() || a < 0 || a > 3 || v < 0 || v > 3 || a == v) return;
  uint32_t now = io_.Now();
  if (!knockDown) {
    // The cheerEvery pause holds back plain hits; knock-downs pass it, including one too close to
    // the last to be scored.
    if (lastCheer_ != 0 && now - lastCheer_ < settings_.cheerEvery) return;
  } else if (s.lastAttacker[v] < 0 || now - s.lastKnock[v] > 1499) {
    // A victim's next knock-down counts after 1500 ms, so several hits of one knock-down give a
    // single point and one line.
    ReadPresent();
    s.lastAttacker[v] = a;
    // A tick here means Fall already ran for this knock-down; clearing it stops RoundStep from
    // adding the line without an attacker.
    uint32_t pending = s.pendingFall[v];
    s.pendingFall[v] = 0;
    s.lastKnock[v] = now | 1;
    // Done even when the round is over, because the late elimination may itself have ended it.
    if (s.lateCredit[v] && now - s.lateCredit[v] < 600) {
      s.lateCredit[v] = 0;
      io_.CountVersusElimination(a);
    }
    if (!s.gameOver && !s.roundOver) {
      // Tells whether this knock-down takes the last life. When Fall has not run yet its fall is
      // added in advance: lives 2, falls 1, pending 0 gives 1 + 1 >= 2. With pending set, the fall
      // is already in falls.
      bool knockOut = !s.timed && (s.eliminated[v] || s.falls[v] + (pending == 0 ? 1 : 0) >= settings_.lives);
      int colour = s.teams ? (teams_[a] == 0 ? 1 : 2) : 0;
      io_.HudPushFeedLine(io_.Text(knockOut ? TextKey::Elim : TextKey::KnockDown, 0, texts_.names[v].c_str(),
                                   texts_.names[a].c_str()),
                          colour);
      if (s.timed) {
        s.points[a] += 1;
        if (s.suddenDeath) {
          int leader = Leader();
          if (leader != -1) {
            s.suddenDeath = false;
            Logf("pvp: sudden death decided after %.1f s: %s", s.suddenDeathMs / 1000.0, EntryLabel(leader).c_str());
            EndRound(leader);
          }
        }
      }
    }
  }
  if (io_.AudioCommands("Cheer_" + io_.LevelCode())) lastCheer_ = now | 1;
}

void Versus::Fall(int p) {
  VersusState& s = state_;
  if (!s.versusOn || !io_.TwoPlayerMode()) return;
  ReadPresent();
  bool same = true;
  for (int i = 0; i < 4; ++i) same &= present_[i] == s.startChar[i];
  // Characters other than those of the start mean another game, so the old falls must go before
  // this one is counted.
  if (!same) NewGame();
  if (p < 0 || p > 3 || s.gameOver || s.roundOver || s.eliminated[p]) return;
  uint32_t now = io_.Now();
  int e = s.lastAttacker[p];
  // A knock-down in the last 2 s is taken as the cause. Without one the fall is left pending, so a
  // late NoteHit can still claim it.
  if (e < 0 || now - s.lastKnock[p] > 1999) {
    s.pendingFall[p] = now | 1;
    e = -1;
  }
  if (s.timed) return;
  s.falls[p] += 1;
  Logf("pvp: player %d fell (%d of %d)", p + 1, s.falls[p], settings_.lives);
  if (s.falls[p] < settings_.lives) return;
  s.eliminated[p] = 1;
  s.elimTick[p] = now;
  if (e == -1)
    s.lateCredit[p] = now | 1;
  else
    io_.CountVersusElimination(e);
  // last ends as the single survivor's index, or -1 when nobody is left, which EndRound takes as a
  // draw.
  int left = 0, perTeam[2] = {0, 0}, last = -1;
  for (int i = 0; i < 4; ++i) {
    if (!Present(i) || s.eliminated[i]) continue;
    ++left;
    if (teams_[i] == 0 || teams_[i] == 1) ++perTeam[teams_[i]];
    last = i;
  }
  Logf("pvp: player %d is eliminated, %d left", p + 1, left);
  if (s.teams) {
    if (perTeam[0] == 0)
      EndRound(perTeam[1] > 0 ? 1 : -1);
    else if (perTeam[1] == 0)
      EndRound(0);
  } else if (left <= 1) {
    EndRound(last);
  }
}

bool Versus::HoldStill(int p, uintptr_t character) {
  if (!state_.versusOn || !io_.TwoPlayerMode() || p < 0 || p > 3) return false;
  // True once more than 4 s have passed since the elimination, while the player still has the
  // character the game started with; a replaced character is not held.
  return state_.eliminated[p] && character == state_.startChar[p] && io_.Now() - state_.elimTick[p] > 4000;
}
