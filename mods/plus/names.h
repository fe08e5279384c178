// Giving, renaming, merging and deleting names in the players file: every place a name lives
// ([Names], Known, [PadNames], [Lineup1..4], its [Stats.<name>] section and the PvpDown.<name>
// keys of the other sections) changes together, and no two players hold one name. Game thread
// only.
#pragma once

#include <string>

// Blanks cut at the end, then at the start; the first character and each after a blank in
// upper case.
std::string PlayersTidyName(const std::string& typed);
// Player slot 0..3 takes the name (empty: none); another slot holding it takes the slot's old
// name.
void PlayersSetName(int slot, const std::string& name);
void PlayersRename(const std::string& from, const std::string& to);
// False when nothing was moved (and the old statistics stay where they were).
bool PlayersMerge(const std::string& from, const std::string& into);
bool PlayersDeleteName(const std::string& name);
void PlayersReplaceName(const std::string& from, const std::string& to);
void StatsRenameVersusKeys(const std::string& from, const std::string& to);
