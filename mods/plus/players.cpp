#include "players.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "lang.h"
#include "level_stats_glue.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "plus.h"

PlayerNames g_playerNames = {};

namespace {

constexpr DWORD kSectionBuffer = 32768;
constexpr DWORD kNamesBuffer = 16384;
constexpr DWORD kAddSectionBuffer = 16384;
constexpr DWORD kAddNamesBuffer = 4096;
constexpr size_t kKnownMax = 1 << 20;
bool g_knownWhole = true;

// The profile functions' "buffer too small" answer for section reads: size - 2.
bool Filled(DWORD got, DWORD size) { return got >= size - 2; }

bool SlotValid(int i) { return i >= 0 && i <= 3; }

bool WriteString(const char* section, const char* key, const char* value) {
  char path[MAX_PATH];
  if (!PlayersFilePath(path, sizeof path)) return false;
  if (WritePrivateProfileStringA(section, key, value, path)) return true;
  ModLog("players: could not write %s in [%s] of QuennetPlus_players.ini (error %lu)", key, section, GetLastError());
  return false;
}

}  // namespace

bool PlayersAskWhoPlaysOn() { return ModIniGetInt("Players", "AskWhoPlays", 1) != 0; }

bool PlayersFilePath(char* out, size_t size) { return ModGamePath(out, size, "QuennetPlus_players.ini"); }

void PlayersLoadNames() {
  g_playerNames.known.clear();
  char path[MAX_PATH];
  bool have = PlayersFilePath(path, sizeof path);
  for (int i = 0; i < 4; ++i) {
    char key[4] = {'P', static_cast<char>('1' + i), 0};
    char* slot = g_playerNames.slot[i];
    slot[0] = 0;
    if (!have) continue;
    // Read with room to spare: a longer value is refused, never taken cut to 12 bytes.
    char read[64];
    GetPrivateProfileStringA("Names", key, "", read, sizeof read, path);
    if (read[0] && !PlayersNameAllowed(read)) {
      ModLog("players: the name of player %d in QuennetPlus_players.ini is not a name; left out", i + 1);
      continue;
    }
    lstrcpynA(slot, read, kPlayerNameMax + 1);
  }
  if (!have) return;
  std::vector<char> known(4096);
  DWORD got = 0;
  for (;;) {
    got = GetPrivateProfileStringA("Names", "Known", "", known.data(), static_cast<DWORD>(known.size()), path);
    if (got + 1 < known.size() || known.size() >= kKnownMax) break;
    known.resize(known.size() * 4);
  }
  g_knownWhole = got + 1 < known.size();
  if (!g_knownWhole)
    ModLog("players: Known in [Names] of QuennetPlus_players.ini is longer than %u characters; the names after that are "
           "left out here and it is not written again",
           static_cast<unsigned>(known.size() - 1));
  g_playerNames.known = PlayersSplitKnown(known.data());
}

bool PlayersSaveNames() {
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    char key[4] = {'P', static_cast<char>('1' + i), 0};
    ok = WriteString("Names", key, g_playerNames.slot[i]) && ok;
  }
  if (!g_knownWhole) return ok;
  return WriteString("Names", "Known", PlayersJoinKnown(g_playerNames.known).c_str()) && ok;
}

bool PlayersHasName(int i) { return SlotValid(i) && PlayersEnabled() && g_playerNames.slot[i][0]; }

std::string PlayersName(int i) {
  if (PlayersHasName(i)) return g_playerNames.slot[i];
  std::string text = LangText(TextKey::Player, i + 1, "", "");
  size_t digit = text.find(static_cast<char>('1' + (SlotValid(i) ? i : 0)));
  return digit == std::string::npos ? text : text.substr(0, digit + 1);
}

std::vector<std::string> PlayersListNames() {
  std::vector<std::string> names;
  char path[MAX_PATH];
  if (!PlayersFilePath(path, sizeof path)) return names;
  // A file of many players is read again with room for all of them (up to 1 MiB of names); past
  // that the name cut at the end is left out.
  std::vector<char> buffer(kNamesBuffer);
  DWORD got = 0;
  for (;;) {
    got = GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), path);
    if (!Filled(got, static_cast<DWORD>(buffer.size())) || buffer.size() >= (1u << 20)) break;
    buffer.resize(buffer.size() * 4);
  }
  const bool cut = Filled(got, static_cast<DWORD>(buffer.size()));
  for (size_t at = 0; at < got && buffer[at];) {
    size_t len = strnlen(&buffer[at], got - at);
    if (cut && at + len >= got) break;
    std::string section(&buffer[at], len);
    if (section.size() > 6 && section.compare(0, 6, "Stats.") == 0) {
      std::string name = section.substr(6);
      if (PlayersNameAllowed(name)) names.push_back(name);
    }
    at += len + 1;
  }
  std::sort(names.begin(), names.end(), PlayersNameLess);
  return names;
}

std::vector<std::string> PlayersAllNames() {
  std::vector<std::string> names = PlayersListNames();
  for (const std::string& k : g_playerNames.known)
    if (PlayersFindName(names, k).empty()) names.push_back(k);
  std::sort(names.begin(), names.end(), PlayersNameLess);
  return names;
}

std::string PlayersFindName(const std::vector<std::string>& list, const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& n : list)
    if (PlayersNamesEqual(n, name)) return n;
  return {};
}

SectionPairs PlayersReadSection(const char* section, bool* complete) {
  if (complete) *complete = false;
  char path[MAX_PATH];
  if (!PlayersFilePath(path, sizeof path)) return {};
  std::vector<char> buffer(kSectionBuffer);
  DWORD got = GetPrivateProfileSectionA(section, buffer.data(), kSectionBuffer, path);
  bool whole = !Filled(got, kSectionBuffer);
  if (!whole) ModLog("players: [%s] of QuennetPlus_players.ini is too long to read whole; it is left as it is", section);
  if (complete) *complete = whole;
  return PlayersParseSection(buffer.data(), got);
}

bool PlayersWriteSection(const char* section, const SectionPairs& pairs, bool logFailure) {
  char path[MAX_PATH];
  if (!PlayersFilePath(path, sizeof path)) return false;
  std::string block = PlayersBuildSection(pairs);
  if (WritePrivateProfileSectionA(section, block.c_str(), path)) return true;
  if (logFailure)
    ModLog("players: could not write [%s] of QuennetPlus_players.ini (error %lu)", section, GetLastError());
  return false;
}

PlayerStats StatsLoad(const std::string& name, bool* complete) {
  return StatsFromPairs(PlayersReadSection(("Stats." + name).c_str(), complete));
}

bool StatsSave(const std::string& name, const PlayerStats& stats, bool logFailure) {
  return PlayersWriteSection(("Stats." + name).c_str(), StatsToPairs(stats), logFailure);
}

void PlayersRememberPad(int i, const char* padKey) {
  if ((i != 2 && i != 3) || !g_playerNames.slot[i][0] || !padKey || !padKey[0]) return;
  WriteString("PadNames", padKey, g_playerNames.slot[i]);
}

void PlayersNameFromPad(int i, const char* padKey) {
  if ((i != 2 && i != 3) || !padKey || !padKey[0] || !PlayersEnabled() || PlayersAskWhoPlaysOn()) return;
  char path[MAX_PATH], name[kPlayerNameMax + 1];
  if (!PlayersFilePath(path, sizeof path)) return;
  GetPrivateProfileStringA("PadNames", padKey, "", name, sizeof name, path);
  if (!name[0] || !PlayersNameAllowed(name) || PlayersNamesEqual(name, g_playerNames.slot[i])) return;
  for (int s = 0; s < 4; ++s)
    if (s != i && PlayersNamesEqual(name, g_playerNames.slot[s])) return;
  lstrcpynA(g_playerNames.slot[i], name, kPlayerNameMax + 1);
  PlayersSaveNames();
  ModLog("players: the controller of player %d is known: name \"%s\"", i + 1, name);
}

void PlayersMergeAddFile() {
  char add[MAX_PATH], working[MAX_PATH], done[MAX_PATH];
  if (!ModGamePath(add, sizeof add, "QuennetPlus_add.ini") ||
      !ModGamePath(working, sizeof working, "QuennetPlus_add.ini.working") ||
      !ModGamePath(done, sizeof done, "QuennetPlus_add.ini.done"))
    return;
  if (GetFileAttributesA(working) != INVALID_FILE_ATTRIBUTES)
    ModLog("players: QuennetPlus_add.ini.working is left from a start that ended while adding it; it is not added again");
  if (GetFileAttributesA(add) == INVALID_FILE_ATTRIBUTES) return;
  // Out of the way first: a start that ends halfway through never adds the same values twice.
  if (!MoveFileExA(add, working, MOVEFILE_REPLACE_EXISTING)) {
    ModLog("players: QuennetPlus_add.ini could not be renamed (error %lu); nothing added", GetLastError());
    return;
  }
  std::vector<char> names(kAddNamesBuffer), block(kAddSectionBuffer);
  DWORD got = GetPrivateProfileSectionNamesA(names.data(), kAddNamesBuffer, working);
  if (Filled(got, kAddNamesBuffer)) ModLog("players: QuennetPlus_add.ini has more sections than are read at once");
  for (size_t at = 0; at < got && names[at];) {
    size_t len = strnlen(&names[at], got - at);
    std::string section(&names[at], len);
    at += len + 1;
    if (section.size() <= 6 || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, section.c_str(), 6, "Stats.", 6) != CSTR_EQUAL)
      continue;
    std::string name = section.substr(6);
    if (!PlayersNameAllowed(name)) {
      ModLog("players: QuennetPlus_add.ini: [%s] is not a player's name; left out", section.c_str());
      continue;
    }
    DWORD used = GetPrivateProfileSectionA(section.c_str(), block.data(), kAddSectionBuffer, working);
    if (Filled(used, kAddSectionBuffer)) {
      ModLog("players: QuennetPlus_add.ini: [%s] is too long to read whole; left out", section.c_str());
      continue;
    }
    PlayerStats values = StatsFromPairs(PlayersParseSection(block.data(), used));
    bool complete = false;
    PlayerStats stats = StatsLoad(name, &complete);
    if (!complete) {
      ModLog("players: QuennetPlus_add.ini: the statistics of %s could not be read whole; nothing added", name.c_str());
      continue;
    }
    StatsMergeInto(stats, values);
    if (StatsSave(name, stats))
      ModLog("players: QuennetPlus_add.ini: %d values added to %s", static_cast<int>(values.size()), name.c_str());
  }
  if (!MoveFileExA(working, done, MOVEFILE_REPLACE_EXISTING))
    ModLog("players: QuennetPlus_add.ini.working could not be renamed to .done (error %lu)", GetLastError());
}
