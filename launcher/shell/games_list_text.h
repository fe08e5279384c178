// The games list as text: reading the Game lines of Lanthorn.ini and composing the file that
// SaveGameList writes (portable; the file access and identification are the caller's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/game_entry.h"
#include "common/ini_text.h"

// A Game line as the launcher writes it is at most this long ("Game = " and the value): a longer
// value is no game of ours (no location is that long) and its line is skipped.
constexpr size_t kGameLineMaxLength = 1023;
constexpr size_t kGameValueMaxLength = kGameLineMaxLength - 7;
// Lanthorn.ini larger than this is not read for the games list nor rewritten (a 32-bit launcher
// must not try to hold a runaway file); the user is told and the file stays as it is.
constexpr size_t kLauncherIniMaxBytes = 16u << 20;

// When the line is a Game line ("Game" in any case at its start after any blanks, and an "="), its
// value: the text after the first "=", trailing line ends and blanks and then leading blanks
// removed.
bool GameLineValue(const std::string& line, std::string* value);
// Splits a value at its first "|" into the kind word and the location; false without a "|".
bool SplitGameValue(const std::string& value, std::string* word, std::string* location);
// The location part of a kept value (after its first "|", or the whole value).
std::string KeptValueLocation(const std::string& value);
// The drive or share root a location depends on ("D:\", "\\server\share\"), or empty for any other
// location (counted as reachable).
std::string LocationRoot(const std::string& location);

// Returns the entry's index: an entry with the same location (compared as paths) is overwritten,
// otherwise the entry is appended.
int AddOrUpdateGameEntry(std::vector<GameEntry>& games, const GameEntry& entry);

// Removes entry `index` (when valid) and returns the selection that follows: 0 when the selected
// entry was removed and entries remain, -1 when none remain, one less when an earlier entry went.
int RemoveGameEntry(std::vector<GameEntry>& games, int selected, int index);

struct GameListSources {
  // Identifies a location into an entry and returns its kind (IdentifyGame).
  std::function<GameKind(const std::string& location, GameEntry* entry)> identify;
  // Whether a drive or share root exists.
  std::function<bool(const std::string& root)> rootExists;
};

// Reads the Game lines of the file's [Games] sections into a list (section headers are found as
// the profile functions find them: after blanks, and in any letter case); values of games on
// missing drives or shares go to `kept` unchanged. A UTF-8 byte-order mark is no part of the text.
std::vector<GameEntry> ParseGameList(const std::string& text, const GameListSources& sources,
                                     std::vector<std::string>* kept);

// The new file text: the old one with its first [Games] section holding one line per entry and
// per kept value whose location no entry has, in the file's own line ends. Every line outside the
// [Games] sections stays byte for byte where it was, a byte-order mark at the start too; of the
// sections only their header and the blank lines at their end stay, and only in the first one.
// A file without the section gets it, under a two-line comment header, before its first section.
// Composing the result again changes nothing.
std::string ComposeGameListFile(const std::string& oldText, const std::vector<GameEntry>& games,
                                const std::vector<std::string>& kept);
