/*
 * Turns the counters of one finished level into statistics keys, and the last game into section
 * pairs and back. StatsApplyLevelEnd first adds what every mode shares, then takes either the
 * versus branch, which returns early, or the branch for ordinary levels. StatsLastGameRow picks
 * the numbers one player shows, StatsLastGamePairs writes them as text, and StatsParseLastGame
 * reads that text again, so the field order of the last two has to agree. Everything works on its
 * arguments and leaves loading and saving to the caller.
 */
#include "level_end_rules.h"

#include <cstdio>

namespace {

// At least two upper-case digits: 10 gives "0A" and 300 gives "12C". These become part of stored
// key names, so another format would start new keys beside the old ones.
std::string Hex(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(id));
  return text;
}

bool NamesDiffer(const std::string& a, const std::string& b) { return !PlayersNamesEqual(a, b); }

// Adds a count; 0 makes no key.
void Add(PlayerStats& stats, const std::string& key, int32_t amount) {
  if (amount != 0) StatsAdd(stats, key, amount);
}

}  // namespace

// The name becomes part of a key in an INI file, where "=" would end the key early. "Max=1" gives
// "PvpDown.max_1".
std::string StatsVersusDownKey(const std::string& name) {
  std::string key = "PvpDown.";
  // The unsigned type matters: as a signed char, a byte of 128 or more would be negative, pass the
  // test for controls and turn into "_".
  for (unsigned char c : name) {
    if (c < 32 || c == ';' || c == '=' || c == '[' || c == ']')
      key += '_';
    else if (c < 128 && c >= 'A' && c <= 'Z')
      key += static_cast<char>(c - 'A' + 'a');
    else
      key += static_cast<char>(c);
  }
  return key;
}

// `player.counts` and `game.run` must not be null, and `index` must be 0..3 because it selects a
// bit, a name and an opponent slot. `stats` should already hold the stored values, as counts are
// added on top and bests are compared with them.
void StatsApplyLevelEnd(PlayerStats& stats, const LevelEndGame& game, const LevelEndPlayer& player, int index,
                        const std::string& shownName, const std::function<void(const std::string&)>& log) {
  const PlayerLevelStats& p = *player.counts;
  const LevelRunState& run = *game.run;
  const std::string h = std::to_string(p.hero);
  const int32_t seconds = static_cast<int32_t>(game.elapsedMs / 1000);
  char line[640];
  if (game.elapsedMs > 999) Add(stats, "Seconds", seconds);
  // Games per hero are kept apart by mode: hero 3 raises "Hero3" in a level and "Hero3Pvp" in
  // versus.
  StatsAdd(stats, run.versus ? "Hero" + h + "Pvp" : "Hero" + h, 1);
  Add(stats, "Kills", p.kills);
  Add(stats, "Hero" + h + "Kills", p.kills);
  Add(stats, "RangedKills", p.rangedKills);
  Add(stats, "KillingMoves", p.killingMoves);
  Add(stats, "SpearKills", p.spearKills);
  Add(stats, "ParriedHits", p.parriedHits);
  Add(stats, "Ladders", p.ladders);
  Add(stats, "Burned", p.burned);
  Add(stats, "Kicks", p.kicks);
  Add(stats, "KicksHit", p.kicksLanded);
  Add(stats, "SpeedHits", p.speedHits);
  Add(stats, "FierceHits", p.fierceHits);
  Add(stats, "ShieldsBroken", p.shieldsBroken);
  std::snprintf(line, sizeof line,
                "players: %s, kicks %d (landed %d, on opponents %d), speed attacks that hit %d, fierce %d, shields "
                "broken %d",
                shownName.c_str(), p.kicks, p.kicksLanded, p.pvpKicks, p.speedHits, p.fierceHits, p.shieldsBroken);
  log(line);
  std::string picked;
  // Kinds run from 1, so slot 0 is not read. Two of kind 2 and one of kind 5 build " 2x2 5x1";
  // each entry brings its own leading space.
  for (int kind = 1; kind <= 8; ++kind) {
    Add(stats, "Pick" + std::to_string(kind), p.pickUps[kind]);
    if (p.pickUps[kind] > 0) picked += " " + std::to_string(kind) + "x" + std::to_string(p.pickUps[kind]);
  }
  std::snprintf(line, sizeof line,
                "players: %s, spear kills %d, parried %d blows and %d arrows, ladders %d, set on fire %d, picked up:%s",
                shownName.c_str(), p.spearKills, p.parriedHits, 0, p.ladders, p.burned,
                picked.empty() ? " nothing" : picked.c_str());
  log(line);
  // Bests go through StatsRaise, not StatsAdd, since they are the peak of a single level and not a
  // sum over levels.
  if (p.bestBlow > 0) StatsRaise(stats, "BestMulti", p.bestBlow);
  if (run.single) Add(stats, "SoloKills", p.kills);
  std::string foes, combos;
  // Type ids are written in hex in both the key and the log: three kills of type 18 add 3 to
  // "Foe12" and log " 12x3".
  for (const auto& [type, kills] : player.foeKills) {
    Add(stats, "Foe" + Hex(type), kills);
    foes += " " + Hex(type) + "x" + std::to_string(kills);
  }
  if (!foes.empty()) log("players: " + shownName + ", kills by enemy type:" + foes);
  for (const auto& [state, count] : player.combos) {
    Add(stats, "Combo" + Hex(state), count);
    combos += " " + Hex(state) + "x" + std::to_string(count);
  }
  if (!combos.empty()) log("players: " + shownName + ", combos by state:" + combos);
  Add(stats, "Assists", p.assists);
  Add(stats, "Hero" + h + "Assists", p.assists);
  Add(stats, "Deaths", p.deaths);
  Add(stats, "Hero" + h + "Deaths", p.deaths);

  if (run.versus) {
    // Without a noted result the game counts neither as played nor as won, but the knock-downs,
    // falls and kicks further down are still added.
    bool noted = run.resultMarker != -2;
    // One bit per player, the lowest for player 0: a mask of 5 means players 0 and 2 won.
    bool won = noted && (run.winnersMask >> index & 1u) != 0;
    if (noted) {
      StatsAdd(stats, "PvpGames", 1);
      if (won) StatsAdd(stats, "PvpWins", 1);
      // Only a plain single game can set the fastest win. Wins of less than a second are left out
      // because they would be stored as 0, which the next lines read as no record yet.
      if (won && !run.tournament && !run.timedGame && game.elapsedMs > 999) {
        int32_t stored = StatsGet(stats, "FastestPvpWin");
        // A lower time wins here, so it is assigned directly: a stored 95 gives way to 80 but
        // stays against 120.
        if (stored == 0 || stored > seconds) stats["FastestPvpWin"] = seconds;
      }
      // The tournament, team and timed counters are independent of each other. Winning a timed
      // team tournament raises PvpWins, PvpCups, PvpTeamWins and PvpTimedWins by one each.
      if (run.tournament) {
        StatsAdd(stats, "PvpTourneys", 1);
        if (won) StatsAdd(stats, "PvpCups", 1);
      }
      if (run.teamGame) {
        StatsAdd(stats, "PvpTeamGames", 1);
        if (won) StatsAdd(stats, "PvpTeamWins", 1);
      }
      if (run.timedGame) {
        StatsAdd(stats, "PvpTimedGames", 1);
        if (won) StatsAdd(stats, "PvpTimedWins", 1);
        if (p.pvpKills > 0) StatsRaise(stats, "BestTimedKills", p.pvpKills);
      }
    }
    Add(stats, "PvpKills", p.pvpKills);
    Add(stats, "Hero" + h + "PvpKills", p.pvpKills);
    Add(stats, "PvpFalls", p.pvpFalls);
    Add(stats, "Hero" + h + "PvpFalls", p.pvpFalls);
    Add(stats, "PvpElims", p.pvpElims);
    Add(stats, "PvpRounds", p.pvpRounds);
    Add(stats, "PvpRoundWins", p.pvpRoundWins);
    Add(stats, "PvpKicks", p.pvpKicks);
    for (int k = 0; k < 4; ++k) {
      const std::string& other = game.names[k];
      // Skips the player himself, opponents never downed, guests, who have no name to make a key
      // from, and an opponent who plays under the same name.
      if (k == index || p.downsOf[k] <= 0 || other.empty() || !NamesDiffer(other, game.names[index])) continue;
      Add(stats, StatsVersusDownKey(other), p.downsOf[k]);
    }
    // Keeps versus games out of the level totals, wins and best kills below.
    return;
  }
  // Counts levels that were left as well as those won.
  StatsAdd(stats, "Levels", 1);
  if (p.kills > 0) StatsRaise(stats, "BestKills", p.kills);
  if (p.assists > 0) StatsRaise(stats, "BestAssists", p.assists);
  // The win and the ratings stand or fall together: a won level whose record can't be read adds to
  // Levels but not to Wins.
  if (!game.won || !player.result.readable) return;
  const LevelResultRecord& r = player.result;
  StatsAdd(stats, "Wins", 1);
  StatsAdd(stats, "Hero" + h + "Wins", 1);
  // A level ended by F9 still counts in Wins above, but not as a win of that particular level.
  if (!run.endedByF9 && !run.levelId.empty()) StatsAdd(stats, "Won_" + run.levelId, 1);
  // The fraction is cut off: 1250.9 adds 1250, and anything below 1 adds no key.
  Add(stats, "Experience", static_cast<int32_t>(r.experience));
  Add(stats, "Perfect", r.perfect);
  Add(stats, "Excellent", r.excellent);
  Add(stats, "Good", r.good);
  Add(stats, "Fair", r.fair);
  if (r.perfect > 0) StatsRaise(stats, "BestPerfect", r.perfect);
}

// `first` and `third` change meaning with the mode: knock-downs and falls in versus, kills and
// deaths otherwise. Outside versus the team stays -1 and the round and kick fields stay 0, so a
// reader must look at the game's kind first.
LastGameRow StatsLastGameRow(const LevelEndGame& game, const PlayerLevelStats& p, int index,
                             const std::string& shownName) {
  LastGameRow row;
  row.name = shownName;
  row.hero = p.hero;
  row.assists = p.assists;
  if (game.run->versus) {
    row.first = p.pvpKills;
    row.third = p.pvpFalls;
    row.team = game.run->teams[index];
    row.won = (game.run->winnersMask >> index & 1u) != 0;
    row.roundsWon = p.pvpRoundWins;
    row.kicks = p.pvpKicks;
  } else {
    row.first = p.kills;
    row.third = p.deaths;
  }
  return row;
}

SectionPairs StatsLastGamePairs(const LastGame& last) {
  SectionPairs pairs = {{"Kind", std::to_string(last.kind)},
                        {"Level", last.level},
                        {"Count", std::to_string(last.rows.size())}};
  // Optional keys are left out when empty or false; the parser's defaults then give the same
  // values back.
  if (!last.mode.empty()) pairs.push_back({"Mode", last.mode});
  if (!last.result.empty()) pairs.push_back({"Result", last.result});
  if (last.tournament) pairs.push_back({"Tournament", "1"});
  for (size_t i = 0; i < last.rows.size(); ++i) {
    const LastGameRow& r = last.rows[i];
    // Nine fields in a fixed order. A versus row "Ada|2|5|1|3|0|1|2|4" is hero 2 with 5
    // knock-downs, 1 assist, 3 falls, team 0, a win, 2 rounds won and 4 kicks.
    pairs.push_back({"R" + std::to_string(i), r.name + "|" + std::to_string(r.hero) + "|" + std::to_string(r.first) +
                                                  "|" + std::to_string(r.assists) + "|" + std::to_string(r.third) +
                                                  "|" + std::to_string(r.team) + "|" + (r.won ? "1" : "0") + "|" +
                                                  std::to_string(r.roundsWon) + "|" + std::to_string(r.kicks)});
  }
  return pairs;
}

// Unknown keys are passed over and missing ones leave the defaults of LastGame. Rows keep the
// order of the section; the number after "R" is not used for sorting.
LastGame StatsParseLastGame(const SectionPairs& pairs) {
  LastGame last;
  for (const auto& [key, value] : pairs) {
    if (key == "Kind") {
      last.kind = StatsParseCount(value);
    } else if (key == "Mode") {
      last.mode = value;
    } else if (key == "Level") {
      last.level = value;
    } else if (key == "Result") {
      last.result = value;
    } else if (key == "Tournament") {
      // The digit test is what tells rows such as "R0" from other keys that start with "R".
      last.tournament = value == "1";
    } else if (key.size() >= 2 && key[0] == 'R' && key[1] >= '0' && key[1] <= '9') {
      // Only the first 159 characters of a row are read, so fields beyond them are lost and the
      // row may fall back to its short form below.
      std::string copy = value.substr(0, 159);
      std::vector<std::string> fields;
      size_t at = 0;
      while (at <= copy.size() && fields.size() < 9) {
        size_t bar = copy.find('|', at);
        std::string field = copy.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        // Empty fields are dropped, which moves the later ones forward: "Ada||3" gives two fields,
        // not three.
        if (!field.empty()) fields.push_back(field);
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      // Name, hero and the three counts are the least a row needs; a shorter one is skipped and
      // the rows after it are still read.
      if (fields.size() < 5) continue;
      LastGameRow row;
      row.name = fields[0];
      row.hero = StatsParseCount(fields[1]);
      row.first = StatsParseCount(fields[2]);
      row.assists = StatsParseCount(fields[3]);
      row.third = StatsParseCount(fields[4]);
      // The versus fields are taken all together or not at all, so a row of 5 to 8 fields keeps
      // team -1 and no win.
      if (fields.size() == 9) {
        row.team = StatsParseCount(fields[5]);
        row.won = StatsParseCount(fields[6]) != 0;
        row.roundsWon = StatsParseCount(fields[7]);
        row.kicks = StatsParseCount(fields[8]);
      }
      last.rows.push_back(row);
    }
  }
  return last;
}
