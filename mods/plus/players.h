// Who plays: the names of players 1..4, every name ever given, the name last used with each
// extra pad, the lineups and every name's statistics, all in QuennetPlus_players.ini in the
// game folder. Each operation rereads the file through the Windows profile functions and
// writes each change at once; only the names are kept in memory. Game thread only.
#pragma once

#include <string>
#include <vector>

#include "players_rules.h"

struct PlayerNames {
  char slot[4][kPlayerNameMax + 1];  // slot i for player i + 1; empty: a guest
  std::vector<std::string> known;    // every name given, in the order given
};
extern PlayerNames g_playerNames;

// [Players] AskWhoPlays of QuennetPlus.ini (default on).
bool PlayersAskWhoPlaysOn();

// "<game folder>\QuennetPlus_players.ini"; false when the folder is unknown.
bool PlayersFilePath(char* out, size_t size);

void PlayersLoadNames();
bool PlayersSaveNames();
bool PlayersHasName(int i);
// The slot's name, or the default player text for a guest.
std::string PlayersName(int i);
// The names of the file's "Stats.<name>" sections, sorted without regard to case.
std::vector<std::string> PlayersListNames();
// PlayersListNames and the known names, sorted without regard to case.
std::vector<std::string> PlayersAllNames();
// The list's own spelling of `name`; empty when not found.
std::string PlayersFindName(const std::vector<std::string>& list, const std::string& name);

// The section's entries; `complete` is false when the section didn't fit the read buffer (or
// the file couldn't be read), and such a section must not be written back whole.
SectionPairs PlayersReadSection(const char* section, bool* complete = nullptr);
// Replaces every key of the section; false (and a log line) when the write failed.
bool PlayersWriteSection(const char* section, const SectionPairs& pairs, bool logFailure = true);

PlayerStats StatsLoad(const std::string& name, bool* complete = nullptr);
bool StatsSave(const std::string& name, const PlayerStats& stats, bool logFailure = true);

// Stores the name of player i (2 or 3) under the identity key of that player's pad.
void PlayersRememberPad(int i, const char* padKey);
// Gives player i (2 or 3) the name stored for its pad, unless the who-is-playing page chooses.
void PlayersNameFromPad(int i, const char* padKey);

// Adds the values of QuennetPlus_add.ini once into the players file, then renames it ".done".
void PlayersMergeAddFile();

// At start-up with co-op on: with [Players] Enabled, the add file, then the names.
void PlayersInstall();
