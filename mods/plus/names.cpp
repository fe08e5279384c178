/*
 * Gives, renames, merges and deletes player names, keeping the slots in g_playerNames, the list of
 * known names and the sections of the players file in step. PlayersSetName and PlayersRename lead
 * into PlayersMerge, which moves the statistics first and changes the names only once that has
 * worked. PlayersReplaceName then carries the new name into the slots, the known names, the pad
 * names and the lineups, and StatsRenameVersusKeys into the other players' statistics. An empty
 * new name means deletion in both of these.
 */
#include "names.h"

#include <windows.h>

#include <cstring>

#include "level_end_rules.h"
#include "mod_log.h"
#include "pads.h"
#include "players.h"

namespace {

// The count given to lstrcpynA includes the closing zero, so a name longer than kPlayerNameMax is
// cut to that length and the slot is still terminated.
void SetSlot(int slot, const std::string& name) { lstrcpynA(g_playerNames.slot[slot], name.c_str(), kPlayerNameMax + 1); }

// Only slots 2 and 3 have a pad opened by this mod. Without an open controller the key passed on
// is empty.
void RememberPad(int slot) {
  if (slot == 2 || slot == 3) PlayersRememberPad(slot, PadsIdentityKey(slot).c_str());
}

// A null key makes WritePrivateProfileStringA delete the whole section, not one entry.
bool RemoveSection(const std::string& section) {
  char path[MAX_PATH];
  if (!PlayersFilePath(path, sizeof path)) return false;
  if (WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, path)) return true;
  ModLog("players: could not remove [%s] of QuennetPlus_players.ini (error %lu)", section.c_str(), GetLastError());
  return false;
}

// The section as written, read back: the same pairs.
bool WrittenAs(const std::string& section, const SectionPairs& pairs) {
  bool complete = false;
  SectionPairs back = PlayersReadSection(section.c_str(), &complete);
  return complete && StatsFromPairs(back) == StatsFromPairs(pairs);
}

// The spelling a name already has among all names, or empty when there is none.
std::string StoredSpelling(const std::string& name) { return PlayersFindName(PlayersAllNames(), name); }

}  // namespace

// Blanks inside the name stay as typed: "  anna  maria " becomes "Anna  Maria". A name of blanks
// alone is empty after the first loop and stays empty.
std::string PlayersTidyName(const std::string& typed) {
  std::string name = typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  for (size_t i = 0; i < name.size(); ++i)
    if (i == 0 || name[i - 1] == ' ') CharUpperBuffA(&name[i], 1);
  return name;
}

// A name known in another letter case is first renamed to the new spelling, so that one player
// doesn't end up under two spellings. An empty name skips the search for another holder, because
// several slots may be without a name.
void PlayersSetName(int slot, const std::string& name) {
  if (slot < 0 || slot > 3) return;
  for (const std::string& n : PlayersAllNames())
    if (PlayersNamesEqual(n, name) && n != name) {
      PlayersRename(n, name);
      break;
    }
  // Copied after the rename above, which can rewrite the slots, and before SetSlot overwrites the
  // buffer.
  std::string old = g_playerNames.slot[slot];
  if (!name.empty())
    for (int s = 0; s < 4; ++s)
      if (s != slot && PlayersNamesEqual(g_playerNames.slot[s], name)) {
        // The two slots trade names: with "Anna" in slot 0 and "Ben" in slot 1, giving "Ben" to
        // slot 0 leaves "Anna" in slot 1.
        SetSlot(s, old);
        RememberPad(s);
        ModLog("players: player %d is now \"%s\"", s + 1, PlayersName(s).c_str());
      }
  SetSlot(slot, name);
  if (!name.empty() && PlayersFindName(g_playerNames.known, name).empty()) g_playerNames.known.push_back(name);
  PlayersSaveNames();
  RememberPad(slot);
  ModLog("players: player %d is now \"%s\"", slot + 1, PlayersName(slot).c_str());
}

void PlayersRename(const std::string& from, const std::string& to) {
  if (to.empty() || to == from) return;
  if (PlayersMerge(from, to)) ModLog("players: \"%s\" renamed \"%s\"", from.c_str(), to.c_str());
}

// Names that differ by more than letter case have their statistics added together; a mere change
// of case rewrites the section under the new spelling. In both cases the slots and lists are
// touched only after the statistics are in place, so a failure returns before any name has
// changed.
bool PlayersMerge(const std::string& from, const std::string& into) {
  if (into.empty() || into == from) return false;
  const std::string oldSection = "Stats." + from;
  if (!PlayersNamesEqual(from, into)) {
    // The spelling in use wins over the one passed in: merging into "BEN" while "Ben" exists
    // continues with "Ben".
    std::string target = StoredSpelling(into);
    if (target.empty()) target = into;
    bool fromWhole = false, intoWhole = false;
    PlayerStats source = StatsLoad(from, &fromWhole), merged = StatsLoad(target, &intoWhole);
    // A section read only in part would lose its remaining entries when written back, so both must
    // be whole before anything is written.
    if (!fromWhole || !intoWhole) {
      ModLog("players: the statistics of \"%s\" or \"%s\" can't be read whole; \"%s\" is NOT merged into \"%s\"",
             from.c_str(), target.c_str(), from.c_str(), target.c_str());
      return false;
    }
    StatsMergeInto(merged, source);
    // Two players without statistics need no section, and none is created for them.
    if (!merged.empty()) {
      SectionPairs pairs = StatsToPairs(merged);
      // The old section goes only once the merged one is in the file.
      if (!StatsSave(target, merged, false) || !WrittenAs("Stats." + target, pairs)) {
        ModLog("players: the merged statistics of \"%s\" could NOT be written (error %lu); \"%s\" and \"%s\" are kept "
               "as they were",
               target.c_str(), GetLastError(), from.c_str(), target.c_str());
        return false;
      }
    }
    if (!source.empty() && !RemoveSection(oldSection)) return false;
    PlayersReplaceName(from, target);
    StatsRenameVersusKeys(from, target);
    ModLog("players: \"%s\" merged into \"%s\"", from.c_str(), target.c_str());
    return true;
  }
  // Only the letter case differs: the section is written again under the new spelling.
  bool whole = false;
  SectionPairs pairs = PlayersReadSection(oldSection.c_str(), &whole);
  if (!whole) {
    ModLog("players: [%s] can't be read whole; \"%s\" is NOT written \"%s\"", oldSection.c_str(), from.c_str(),
           into.c_str());
    return false;
  }
  if (!pairs.empty()) {
    // Section names in an INI file are matched without regard to case, so both spellings address
    // the same section. It has to go before the new one is written, or the old header would stay.
    if (!RemoveSection(oldSection)) return false;
    if (!PlayersWriteSection(("Stats." + into).c_str(), pairs, false)) {
      ModLog("players: the statistics of \"%s\" could NOT be written under \"%s\" (error %lu); kept as \"%s\"",
             from.c_str(), into.c_str(), GetLastError(), from.c_str());
      // The section is already gone here; the pairs still in memory are put back under the old
      // spelling.
      PlayersWriteSection(oldSection.c_str(), pairs);
      return false;
    }
  }
  PlayersReplaceName(from, into);
  ModLog("players: \"%s\" written \"%s\"", from.c_str(), into.c_str());
  return true;
}

bool PlayersDeleteName(const std::string& name) {
  if (name.empty()) return false;
  bool whole = false;
  // The pairs only tell whether there is a section to remove; a player without one can still be
  // deleted.
  SectionPairs pairs = PlayersReadSection(("Stats." + name).c_str(), &whole);
  if (!pairs.empty() && !RemoveSection("Stats." + name)) {
    ModLog("players: \"%s\" is NOT deleted: its statistics could not be removed", name.c_str());
    return false;
  }
  PlayersReplaceName(name, "");
  StatsRenameVersusKeys(name, "");
  ModLog("players: \"%s\" deleted with its statistics", name.c_str());
  return true;
}

// Puts `to` wherever `from` stands; an empty `to` clears the name. It doesn't touch the
// statistics, which the callers handle before.
void PlayersReplaceName(const std::string& from, const std::string& to) {
  // False for a deletion and for a change of case, where a slot can't collide with a different
  // player.
  bool merging = !to.empty() && !PlayersNamesEqual(from, to);
  for (int s = 0; s < 4; ++s) {
    if (!PlayersNamesEqual(g_playerNames.slot[s], from) || !g_playerNames.slot[s][0]) continue;
    bool heldElsewhere = false;
    // When two seated players are merged, the one already called `to` keeps the name and the other
    // slot becomes empty.
    for (int o = 0; o < 4; ++o) heldElsewhere |= o != s && merging && PlayersNamesEqual(g_playerNames.slot[o], to);
    SetSlot(s, heldElsewhere ? std::string() : to);
  }
  std::vector<std::string> known;
  // Rebuilt so that a merge leaves one entry: Anna, Ben, Cleo with Anna merged into Ben becomes
  // Ben, Cleo.
  for (const std::string& k : g_playerNames.known) {
    std::string n = PlayersNamesEqual(k, from) ? to : k;
    if (!n.empty() && PlayersFindName(known, n).empty()) known.push_back(n);
  }
  g_playerNames.known = known;
  PlayersSaveNames();

  bool whole = false;
  SectionPairs pads = PlayersReadSection("PadNames", &whole), kept;
  bool changed = false;
  for (auto& p : pads) {
    if (!PlayersNamesEqual(p.second, from)) {
      kept.push_back(p);
      continue;
    }
    changed = true;
    // A deleted name takes its pad's entry with it, whereas a lineup below keeps the key with an
    // empty value.
    if (!to.empty()) kept.push_back({p.first, to});
  }
  // Written only when the section was read whole, since writing replaces it with just the pairs
  // held here.
  if (changed && whole) PlayersWriteSection("PadNames", kept);
  for (int n = 1; n <= 4; ++n) {
    char section[16];
    wsprintfA(section, "Lineup%d", n);
    SectionPairs lineup = PlayersReadSection(section, &whole);
    bool touched = false;
    for (auto& p : lineup)
      if (!p.second.empty() && PlayersNamesEqual(p.second, from)) {
        p.second = to;
        touched = true;
      }
    if (touched && whole) PlayersWriteSection(section, lineup);
  }
}

// Moves the count stored under the key of `from` to the key of `to` in each listed player's
// statistics. A player with 3 under the old key and 2 under the new one ends with 5. An empty `to`
// drops the old count.
void StatsRenameVersusKeys(const std::string& from, const std::string& to) {
  const std::string oldKey = StatsVersusDownKey(from);
  const std::string newKey = to.empty() ? std::string() : StatsVersusDownKey(to);
  for (const std::string& name : PlayersListNames()) {
    bool whole = false;
    PlayerStats stats = StatsLoad(name, &whole);
    // Saving a partly read section would lose the rest, so it is left alone.
    if (!whole) continue;
    // The merged player's own section: counts of the two names against each other would now be
    // counts against oneself, so both keys are dropped there.
    bool own = !to.empty() && PlayersNamesEqual(name, to), changed = false;
    auto at = stats.find(oldKey);
    if (at != stats.end()) {
      int32_t count = at->second;
      stats.erase(at);
      changed = true;
      if (!newKey.empty() && !own) StatsAdd(stats, newKey, count);
    }
    if (own && !newKey.empty() && stats.erase(newKey)) changed = true;
    if (changed) StatsSave(name, stats);
  }
}
