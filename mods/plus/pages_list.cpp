// The players list page with its side panel, and the name keyboard page.
#include <algorithm>
#include <string>
#include <vector>

#include "lang.h"
#include "level_end.h"
#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_text.h"
#include "players.h"
#include "stats_values_rules.h"

#include "lang.h"

namespace {

// Draws the players list, the name keyboard, the who-is-playing page and the multiplayer page from
// a PageState that is only read. PagesDrawListPages picks the page from the state, and the page
// then draws its rows and, for the selected one, a side panel or card where it has one. While
// drawing, each page also registers click areas whose entry numbers are the same ones it compares
// with the selection or, on the keyboard, encode key row and column. Changing a number or a
// position therefore means changing both the drawing and the click area. PagesDrawNameRow and
// PagesDrawNameCard are shared between pages so that names, guests and new entries look alike.
const std::string& T(PageRow row) { return PageText(row); }

// A name value has three meanings here: empty is a guest, kNewNameEntry is a name still to be
// typed, and anything else is a real name. Only the last may be looked up in the records.
bool ProperName(const std::string& v) { return !v.empty() && v != kNewNameEntry; }

// The result points into s.records, so it holds only while that vector is unchanged; nullptr means
// no record has the name. The first match wins.
const PageRecord* RecordOf(const PageState& s, const std::string& name) {
  for (const PageRecord& r : s.records)
    if (PlayersNamesEqual(r.name, name)) return &r;
  return nullptr;
}

std::string HeroName(int hero) {
  // The cast relies on nine consecutive PageRow values starting at HeroVaskel, in hero number
  // order.
  return hero >= 0 && hero <= 8 ? T(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + hero)) : "?";
}

std::string Trimmed(const std::string& label) {
  // Colons and spaces are stripped from the end in any mix, so "Kills: " becomes "Kills", and a
  // label of nothing else becomes empty.
  std::string t = label;
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
  return t;
}

std::string SlotValue(const PageState& s, int slot) {
  // The new-name flag wins over a name already stored in the slot. A slot with neither gives an
  // empty string, which the drawing code shows as a guest.
  if (s.newName[slot]) return kNewNameEntry;
  return PlayersHasName(slot) ? std::string(g_playerNames.slot[slot]) : std::string();
}

}  // namespace

// The card has three forms: guest or new entry, a name without statistics, and a name with its
// figures. noteRow is a PageRow as an int so that a negative value can mean no note; an empty
// label is left out too.
void PagesDrawNameCard(const PageState& s, const std::string& label, const std::string& name, int noteRow) {
  const float tb = PagesScaleSettings().table;
  PagesFillRect(0.58f, 0.185f, 0.95f, 0.745f, PagesShade(), 0, 0, 0);
  if (!label.empty()) PagesDrawText(label, kTextSecondary, 0, 0.595f, 0.2f, tb * 0.8f, 0.34f);
  if (noteRow >= 0) PagesDrawText(T(static_cast<PageRow>(noteRow)), kTextDimmed, 0, 0.595f, 0.69f, tb * 0.8f, 0.34f);
  if (!ProperName(name)) {
    PagesDrawText(T(name.empty() ? PageRow::WhoGuest : PageRow::WhoNew), kTextSelected, 0, 0.595f, 0.245f, tb * 1.3f, 0.0f);
    if (name.empty()) PagesDrawText(T(PageRow::PlayersGuestNote), kTextNormal, 0, 0.595f, 0.34f, tb * 0.85f, 0.0f);
    return;
  }
  const PageRecord* record = RecordOf(s, name);
  // A missing record and one with empty statistics look the same to the player. The test also
  // makes the dereference below valid.
  if (!record || record->stats.empty()) {
    PagesDrawText(name, kTextSelected, 0, 0.595f, 0.255f, tb * 1.3f, 0.34f);
    PagesDrawText(T(PageRow::StatsNone), kTextNormal, 0, 0.595f, 0.45f, tb * 0.85f, 0.0f);
    return;
  }
  const PlayerStats& st = record->stats;
  int hero = StatsFavouriteHero(st);
  PagesDrawText(name, kTextSelected, 0, 0.595f, 0.255f, tb * 1.3f, 0.34f);
  // A negative hero means there is no favourite, and the line is left out instead of showing "?".
  if (hero >= 0)
    PagesDrawText(T(PageRow::StatHero) + ": " + HeroName(hero), kTextSecondary, 0, 0.595f, 0.32f, tb * 0.7f, 0.34f);
  int won = 0;
  // The comparison adds 0 or 1, so a level won five times still counts once. The total is shown
  // against a literal 15 below, which has to be kept equal to the number of level codes.
  for (const char* code : kStatsLevelCodes) won += StatsGet(st, std::string("Won_") + code) > 0;
  const std::string labels[4] = {T(PageRow::StatWins), T(PageRow::StatTime), T(PageRow::StatKills),
                                 T(PageRow::StatLevelsWon)};
  const std::string values[4] = {PagesNumberText(StatsGet(st, "Wins")) + " / " + PagesNumberText(StatsGet(st, "Levels")),
                                 PagesTimeText(StatsGet(st, "Seconds")), PagesNumberText(StatsGet(st, "Kills")),
                                 std::to_string(won) + "/15"};
  for (int i = 0; i < 4; ++i) {
    // The four figures fill a grid of two columns, left to right and then down: i = 3 lands at x
    // 0.765, y 0.53, with its value 0.035 below the label.
    float x = 0.595f + 0.17f * static_cast<float>(i % 2), y = 0.43f + 0.1f * static_cast<float>(i / 2);
    PagesDrawText(Trimmed(labels[i]), kTextSecondary, 0, x, y, tb * 0.7f, 0.16f);
    PagesDrawText(values[i], kTextSelected, 0, x, y + 0.035f, tb * 1.05f, 0.16f);
  }
}

namespace {

// Entry numbers are those of DrawPlayersList. Slots 0 to 3 show a name card and links 4 to 8 a
// panel with a heading. Link 6 has no branch below, so it shows the heading alone.
void SidePanel(const PageState& s, int entry) {
  const float tb = PagesScaleSettings().table;
  if (entry >= 0 && entry <= 3) {
    std::string value = SlotValue(s, entry);
    PagesDrawNameCard(s, PagesDefaultPlayer(entry), value,
             static_cast<int>(ProperName(value) ? PageRow::PlayersOpenCard : PageRow::PlayersTypeName));
    return;
  }
  // This range check protects the kLinks index, and leaves entry 9, the way back, without a panel.
  if (entry < 4 || entry > 8) return;
  static const PageRow kLinks[6] = {PageRow::PlayersStats,  PageRow::PlayersCards, PageRow::PlayersRecords,
                                    PageRow::PlayersLast,   PageRow::PlayersManage, PageRow::PlayersBack};
  PagesShadePanel();
  PagesDrawText(T(kLinks[entry - 4]), kTextHeading, 0, 0.595f, 0.2f, tb * 1.1f, 0.34f);
  if (entry == 4) {
    static const PageRow kTabs[6] = {PageRow::TabGames, PageRow::TabLevels, PageRow::TabFight,
                                     PageRow::TabFoes,  PageRow::TabBosses, PageRow::TabPvp};
    for (int k = 0; k < 6; ++k)
      PagesDrawText(T(kTabs[k]), kTextNormal, 0, 0.605f, 0.28f + 0.06f * static_cast<float>(k), tb * 0.9f, 0.34f);
  } else if (entry == 5) {
    if (s.records.empty()) PagesDrawText(T(PageRow::StatsNone), kTextNormal, 0, 0.595f, 0.28f, tb, 0.0f);
    // Seven lines at most, in record order; the last one is at y 0.64, inside the panel.
    for (size_t i = 0; i < s.records.size() && i < 7; ++i) {
      float y = 0.28f + 0.06f * static_cast<float>(i);
      PagesDrawText(s.records[i].name, kTextNormal, 0, 0.63f, y, tb * 0.85f, 0.204f);
      PagesDrawText(PagesTimeText(StatsGet(s.records[i].stats, "Seconds")), kTextSecondary, 1, 0.935f, y, tb * 0.75f,
                    0.119f);
    }
  } else if (entry == 7) {
    const LastGame& last = StatsLastGame();
    if (last.rows.empty()) {
      PagesDrawText(T(PageRow::PlayersLastNone), kTextNormal, 0, 0.595f, 0.28f, tb * 0.85f, 0.0f);
      return;
    }
    // Kind 1 is a co-op result and 3 a versus one; every other kind gets the lost heading.
    std::string head = T(last.kind == 1 ? PageRow::PlayersLastCoop : last.kind == 3 ? PageRow::PlayersLastPvp
                                                                                    : PageRow::PlayersLastLost);
    std::string level = last.level.empty() ? std::string() : LangGameText(last.level.c_str());
    // A lookup that gives back the level code unchanged has found no readable name, so the heading
    // goes without a level instead of showing the raw code.
    if (!level.empty() && level != last.level) head += ": " + level;
    PagesDrawText(head, kTextSecondary, 0, 0.595f, 0.28f, tb * 0.8f, 0.34f);
    for (size_t i = 0; i < last.rows.size() && i < 4; ++i)
      PagesDrawText(PagesSummaryLine(last.rows[i], last.kind), kTextNormal, 0, 0.595f,
                    0.34f + 0.06f * static_cast<float>(i), tb * 0.7f, 0.34f);
  } else if (entry == 8) {
    PagesDrawText(T(PageRow::PlayersManageNote), kTextNormal, 0, 0.595f, 0.28f, tb * 0.85f, 0.0f);
  }
}

void DrawPlayersList(const PageState& s) {
  const float ts = PagesScaleSettings().text;
  PagesDrawText(T(PageRow::PlayersTitle), kTextTitle, 0, 0.1f, 0.09f, ts * 1.2f, 0.0f);
  PagesDrawHeading(T(PageRow::PlayersWhoHead), 0.1f, 0.17f, 0.575f);
  for (int i = 0; i < 4; ++i) {
    float y = 0.205f + 0.055f * static_cast<float>(i);
    bool selected = s.listEntry == i;
    // The shade goes first so that the row's text is drawn over it.
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    PagesDrawNameRow(i, selected, PagesDefaultPlayer(i), 0.125f, y, 0.055f, 0.575f, SlotValue(s, i), 0.222f);
  }
  PagesDrawHeading(T(PageRow::PlayersStatsHead), 0.1f, 0.445f, 0.575f);
  PagesDrawHeading(T(PageRow::PlayersNamesHead), 0.1f, 0.715f, 0.575f);
  // The order has to match kLinks in SidePanel, since both are indexed by entry - 4; otherwise a
  // link would open the panel of another.
  static const PageRow kLinks[6] = {PageRow::PlayersStats, PageRow::PlayersCards,  PageRow::PlayersRecords,
                                    PageRow::PlayersLast,  PageRow::PlayersManage, PageRow::PlayersBack};
  for (int j = 4; j <= 9; ++j) {
    // Entries 4 to 7 stand under the statistics heading and 8 and 9 under the names heading, so
    // the position restarts at 0.75: entry 7 is at 0.645 and entry 8 at 0.75.
    float y = j <= 7 ? 0.48f + 0.055f * static_cast<float>(j - 4) : 0.75f + 0.055f * static_cast<float>(j - 8);
    bool selected = s.listEntry == j;
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    // The area starts 0.006 above the text and is 0.055 high, exactly the row step, so
    // neighbouring rows touch without a gap or overlap.
    PagesAddClickArea(kClickEntry, j, 0.08f, y - 0.006f, 0.575f, y + 0.049f);
    PagesDrawText(T(kLinks[j - 4]), selected ? kTextSelected : kTextNormal, 0, 0.125f, y, ts * 0.85f, 0.44f);
  }
  SidePanel(s, s.listEntry);
  PagesDrawHelpLine(T(PageRow::PlayersHelp));
}

void DrawKeyboard(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  std::string title;
  // This flag is tested before the special targets because the target is then a player number. In
  // the last branch the special targets have already been ruled out; the mask keeps the number
  // within 0 to 3.
  if (s.typingForWhoIsPlaying)
    title = PagesReplaceAll(T(PageRow::WhoEdit), "{player}", PagesDefaultPlayer(s.typingTarget & 3));
  else if (s.typingTarget == kTypeAddName)
    title = T(PageRow::PlayersAddName);
  else if (s.typingTarget == kTypeRename)
    title = PagesReplaceAll(T(PageRow::PlayersRenameTitle), "{name}", s.actedOn);
  else
    title = PagesReplaceAll(T(PageRow::PlayersEdit), "{player}", PagesDefaultPlayer(s.typingTarget & 3));
  PagesDrawText(title, kTextTitle, 0, 0.1f, 0.14f, sc.text, 0.85f);
  PagesDrawText(s.typed + "_", kTextSelected, 0, 0.1f, 0.24f, sc.text * 1.2f, 0.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) {
      bool selected = s.keyRow == r && s.keyColumn == c;
      // The buffer becomes "[A]" for the selected key and " A" otherwise, where the zero in third
      // place ends the string early. The leading space stands in for the bracket so that the
      // letter moves little when selected.
      char key[4] = {selected ? '[' : ' ', kPagesKeyRows[r][c], selected ? ']' : 0, 0};
      float x = 0.1f + 0.07f * static_cast<float>(c), y = 0.38f + 0.08f * static_cast<float>(r);
      PagesDrawText(key, selected ? kTextSelected : kTextNormal, 0, x, y, sc.text, 0.0f);
      // The number packs row and column: row 2, column 3 is 23. The grid uses 0 to 39, and the
      // buttons below continue with 40 to 42.
      PagesAddClickArea(kClickEntry, 10 * r + c, x - 0.01f, y, x + 0.06f, y + 0.08f);
    }
  static const PageRow kButtons[3] = {PageRow::PlayersSpace, PageRow::PlayersDelete, PageRow::PlayersDone};
  for (int k = 0; k < 3; ++k) {
    // The buttons are key row 4, with only columns 0 to 2 in use.
    bool selected = s.keyRow == 4 && s.keyColumn == k;
    std::string text = selected ? "[" + T(kButtons[k]) + "]" : " " + T(kButtons[k]);
    float x = 0.1f + 0.24f * static_cast<float>(k);
    PagesDrawText(text, selected ? kTextSelected : kTextNormal, 0, x, 0.72f, sc.text, 0.0f);
    PagesAddClickArea(kClickEntry, 40 + k, x - 0.01f, 0.72f, x + 0.21f, 0.8f);
  }
  PagesDrawText(T(PageRow::PlayersEditHelp), kTextDimmed, 0, 0.1f, 0.84f, sc.table, 0.85f);
}

void DrawWhoIsPlaying(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  // The count is held within 1 to 4 before it limits any loop over the lineup.
  const int count = s.whoCount < 1 ? 1 : s.whoCount > 4 ? 4 : s.whoCount;
  PagesDrawText(T(PageRow::WhoTitle), kTextTitle, 0, 0.1f, 0.09f, sc.text * 1.2f, 0.0f);
  for (int k = 0; k < count; ++k) {
    float y = 0.205f + 0.06f * static_cast<float>(k);
    bool selected = s.whoRow == k;
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.06f);
    PagesDrawNameRow(k, selected, PagesDefaultPlayer(k), 0.125f, y, 0.06f, 0.575f, s.lineup[k], 0.222f);
  }
  // Start and back follow the players in position and number: with two players they are rows 2 and
  // 3, at y 0.365 and 0.425.
  float y0 = 0.245f + 0.06f * static_cast<float>(count);
  for (int e = 0; e < 2; ++e) {
    float y = y0 + 0.06f * static_cast<float>(e);
    bool selected = s.whoRow == count + e;
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.06f);
    PagesAddClickArea(kClickEntry, count + e, 0.08f, y - 0.006f, 0.575f, y + 0.054f);
    PagesDrawText(T(e == 0 ? PageRow::WhoStart : PageRow::PlayersBack), selected ? kTextSelected : kTextNormal, 0,
                  0.125f, y, sc.text * 0.85f, 0.44f);
  }
  // whoRow indexes the lineup here, so it must not be negative. Only a new entry gets the note
  // about typing a name; guests and known names pass -1.
  if (s.whoRow < count) {
    const std::string& name = s.lineup[s.whoRow];
    PagesDrawNameCard(s, PagesDefaultPlayer(s.whoRow), name, name == kNewNameEntry ? static_cast<int>(PageRow::PlayersTypeName) : -1);
  } else if (s.whoRow == count) {
    // With start selected, the panel sums up who is about to play, dimming guests and unnamed new
    // entries. The back row gets no panel.
    PagesShadePanel();
    PagesDrawText(T(PageRow::WhoStart), kTextHeading, 0, 0.595f, 0.2f, sc.table * 1.1f, 0.34f);
    for (int k = 0; k < count; ++k) {
      const std::string& name = s.lineup[k];
      std::string shown = ProperName(name) ? name : T(name.empty() ? PageRow::WhoGuest : PageRow::WhoNew);
      PagesDrawText(PagesDefaultPlayer(k) + ": " + shown, ProperName(name) ? kTextNormal : kTextDimmed, 0, 0.635f,
                    0.28f + 0.07f * static_cast<float>(k), sc.table * 0.85f, 0.3f);
    }
  }
  PagesDrawHelpLine(T(PageRow::WhoHelp));
}

// The two players of the first team for the split index (1 and 2, 1 and 3, 1 and 4), the other two.
void TeamPlayers(int split, int first[2], int second[2]) {
  // Player 0 is always in the first team and the split picks the partner: split 1 gives {0, 2}
  // against {1, 3}. An index out of range counts as split 0.
  int partner = 1 + (split >= 0 && split <= 2 ? split : 0);
  first[0] = 0;
  first[1] = partner;
  int n = 0;
  // Exactly two of the players 1 to 3 are not the partner, so both places of second are filled.
  for (int p = 1; p < 4; ++p)
    if (p != partner) second[n++] = p;
}

std::string SettingValue(const PagesMultiplayer& m, int row) {
  switch (row) {
    case 10: return T(m.mode == 0 ? PageRow::MultiCampaign : m.mode == 1 ? PageRow::MultiFfa : PageRow::MultiTeams);
    // Teams always play with four, whatever the stored counts say. The other two modes keep
    // separate counts, so switching between them shows each one's own number.
    case 11: return std::to_string(m.mode == 2 ? 4 : m.mode == 1 ? m.versusPlayers : m.coopPlayers);
    case 12: {
      int a[2], b[2];
      TeamPlayers(m.teamSplit, a, b);
      std::string v = T(PageRow::MultiSplitValue);
      // Player indexes count from 0 and the text from 1: split 1 shows 1 and 3 against 2 and 4.
      v = PagesReplaceAll(v, "{a}", std::to_string(a[0] + 1));
      v = PagesReplaceAll(v, "{b}", std::to_string(a[1] + 1));
      v = PagesReplaceAll(v, "{c}", std::to_string(b[0] + 1));
      return PagesReplaceAll(v, "{d}", std::to_string(b[1] + 1));
    }
    case 13: return T(m.enemies ? PageRow::MultiEnemiesOn : PageRow::MultiHeroesOnly);
    case 14: return T(m.timed ? PageRow::MultiRuleTime : PageRow::MultiRuleLast);
    case 15: return std::to_string(m.lives);
    case 16: return PagesReplaceAll(T(PageRow::MultiMinutes), "{n}", std::to_string(m.minutes));
    case 17:
      return m.rounds <= 1 ? T(PageRow::MultiSingle) : PagesReplaceAll(T(PageRow::MultiBestOf), "{n}", std::to_string(m.rounds));
    default: return std::string();
  }
}

PageRow SettingLabel(int row) {
  static const PageRow kLabels[8] = {PageRow::MultiMode,  PageRow::MultiPlayers, PageRow::MultiSplit,
                                     PageRow::MultiEnemies, PageRow::MultiRule,  PageRow::MultiLives,
                                     PageRow::MultiTime,  PageRow::MultiRounds};
  // A row outside 10 to 17 gets the mode label, while SettingValue gives an empty value for it.
  return kLabels[row >= 10 && row <= 17 ? row - 10 : 0];
}

// whoRow shares one number range between three areas: settings are 10 to 17, players 0 to 3 and
// the buttons 20 and 21. whoPlayersBox says which box has the selection, and both are tested
// together when a row is highlighted.
void DrawMultiplayer(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  const PagesMultiplayer& m = s.multi;
  std::vector<int> rows = PagesGamePages().SettingRows();
  const int count = s.whoCount < 1 ? 1 : s.whoCount > 4 ? 4 : s.whoCount;
  const float rh = rows.size() > 5 ? 0.052f : 0.06f;
  // The taller of the two boxes sets the common bottom, which is then held within 0.665 to 0.8.
  // Six settings in team mode with four players need 0.24 + 0.312 + 0.175 = 0.727 on the left and
  // 0.478 on the right, so 0.727 is used.
  float bottom = std::max(0.27f + static_cast<float>(count) * rh,
                          0.24f + static_cast<float>(rows.size()) * rh + (m.mode == 2 ? 0.175f : 0.07f));
  bottom = std::min(std::max(bottom, 0.665f), 0.8f);
  PagesDrawText(T(PageRow::MultiTitle), kTextTitle, 0, 0.06f, 0.075f, sc.text * 1.2f, 0.0f);
  bool onButtons = s.whoRow == 20 || s.whoRow == 21;
  float shade = PagesShade();
  // The box with the selection is shaded darker or stronger by the factor 1.3; while a button is
  // selected both boxes stay at 0.85.
  PagesFillRect(0.05f, 0.165f, 0.47f, bottom, !onButtons && !s.whoPlayersBox ? 1.3f * shade : 0.85f * shade, 0, 0, 0);
  PagesFillRect(0.53f, 0.165f, 0.95f, bottom, !onButtons && s.whoPlayersBox ? 1.3f * shade : 0.85f * shade, 0, 0, 0);
  PagesDrawHeading(T(PageRow::MultiGame), 0.07f, 0.185f, 0.45f);
  const float ts = sc.text * 0.75f;
  for (size_t i = 0; i < rows.size(); ++i) {
    int row = rows[i];
    float y = 0.24f + rh * static_cast<float>(i);
    bool selected = !s.whoPlayersBox && s.whoRow == row;
    if (selected) PagesShadeRow(0.065f, y, 0.455f, rh);
    int kind = selected ? kTextSelected : kTextNormal;
    PagesDrawText(T(SettingLabel(row)), kind, 0, 0.08f, y, ts, 0.125f);
    PagesDrawArrow(false, selected, 0.215f, y + 0.006f, 0.03f);
    std::string value = SettingValue(m, row);
    PagesDrawText(value, kind, 0, 0.2374f, y, ts, 0.1802f);
    // The measured width gets the same limit as the drawn text, so the right arrow follows a short
    // value closely and stops at the limit for a long one.
    float w = std::min(PagesTextWidth(kind, value, ts), 0.1802f);
    PagesDrawArrow(true, selected, 0.2374f + w + 0.008f, y + 0.006f, 0.03f);
    PagesAddClickArea(kClickLeftArrow, row, 0.203f, y - 0.006f, 0.2354f, y - 0.006f + rh);
    PagesAddClickArea(kClickRightArrow, row, 0.2374f + w + 0.002f, y - 0.006f, 0.2374f + w + 0.03f, y - 0.006f + rh);
    // This area covers the whole row and overlaps both arrow areas, which are registered before
    // it; PagesDrawNameRow keeps the same order.
    PagesAddClickArea(kClickEntry, row, 0.05f, y - 0.006f, 0.47f, y - 0.006f + rh);
  }
  // This is 0.03 below the last setting. In team mode the two team lines follow at 0.045 and 0.095
  // further down, which the 0.175 in the bottom calculation leaves room for.
  float yb = 0.27f + static_cast<float>(rows.size()) * rh;
  int first[2], second[2];
  TeamPlayers(m.teamSplit, first, second);
  // Guests and new entries have no name to show in a team line, so the default player name stands
  // in.
  auto player = [&](int p) { return s.lineup[p].empty() || s.lineup[p] == kNewNameEntry ? PagesDefaultPlayer(p) : s.lineup[p]; };
  if (m.mode == 2) {
    PagesDrawHeading(T(PageRow::MultiTeamsHead), 0.07f, yb, 0.45f);
    for (int side = 0; side < 2; ++side) {
      const int* team = side == 0 ? first : second;
      std::string pair = LangText(TextKey::And, 0, player(team[1]).c_str(), player(team[0]).c_str());
      std::string label = LangText(side == 0 ? TextKey::TeamSun : TextKey::TeamMoon, 0, nullptr, nullptr);
      std::string line = LangText(TextKey::Team, 0, pair.c_str(), label.c_str());
      PagesDrawText(line, side == 0 ? kTextSelected : kTextLabel, 0, 0.08f, yb + (side == 0 ? 0.045f : 0.095f),
                    sc.table * 0.85f, 0.37f);
    }
  } else {
    PagesDrawText(T(m.mode == 1 ? PageRow::MultiArenaNote : PageRow::MultiMapNote), kTextDimmed, 0, 0.08f, yb,
                  sc.table * 0.8f, 0.37f);
  }
  PagesDrawHeading(T(PageRow::PlayersWhoHead), 0.55f, 0.185f, 0.93f);
  // In team mode the name rows end 0.08 earlier, leaving that width for the team label on the
  // right.
  const float side = m.mode == 2 ? 0.08f : 0.0f;
  for (int k = 0; k < count; ++k) {
    float y = 0.24f + rh * static_cast<float>(k);
    bool selected = s.whoPlayersBox && s.whoRow == k;
    if (selected) PagesShadeRow(0.545f, y, 0.935f, rh);
    PagesDrawNameRow(k, selected, std::to_string(k + 1), 0.56f, y, rh, 0.93f - side, s.lineup[k], 0.035f);
    if (m.mode == 2) {
      bool sun = k == first[0] || k == first[1];
      PagesDrawText(T(sun ? PageRow::MultiSun : PageRow::MultiMoon), sun ? kTextSelected : kTextLabel, 1, 0.92f,
                    y + 0.006f, sc.table * 0.8f, 0.08f);
    }
  }
  const float bs = sc.text * 0.85f * 1.1f;
  float ws = PagesTextWidth(kTextSelected, T(PageRow::WhoStart), bs);
  float wb = PagesTextWidth(kTextNormal, T(PageRow::PlayersBack), bs);
  // The pair is centred as one block: widths of 0.1 and 0.08 with the 0.12 gap make 0.3, so it
  // starts at 0.35 and back at 0.57. Each width is measured in a fixed text kind, so the buttons
  // keep their places when the selection moves.
  float y = bottom + 0.035f, x0 = 0.5f - (ws + 0.12f + wb) / 2.0f;
  for (int b = 0; b < 2; ++b) {
    float x = b == 0 ? x0 : x0 + ws + 0.12f, w = b == 0 ? ws : wb;
    bool selected = s.whoRow == 20 + b;
    if (selected) PagesShadeRow(x - 0.025f, y, x + w + 0.025f, rh + 0.01f);
    PagesAddClickArea(kClickEntry, 20 + b, x - 0.025f, y - 0.006f, x + w + 0.025f, y - 0.006f + rh);
    PagesDrawText(T(b == 0 ? PageRow::WhoStart : PageRow::PlayersBack), selected ? kTextSelected : kTextNormal, 0, x, y,
                  bs, 0.0f);
  }
  PagesDrawHelpLine(T(PageRow::MultiHelp));
}

}  // namespace

// One row holds a label, a left arrow, the name and a right arrow. The entry number goes into all
// three click areas, so the kind of area tells a change of name from a selection of the row.
void PagesDrawNameRow(int entry, bool selected, const std::string& label, float x, float y, float rowHeight,
                      float right, const std::string& name, float labelWidth) {
  const float ts = PagesScaleSettings().text * 0.85f;
  PagesDrawText(label, selected ? kTextSelected : kTextNormal, 0, x, y, ts, labelWidth - 0.007f);
  float nx = x + labelWidth;
  std::string shown = ProperName(name) ? name : T(name.empty() ? PageRow::WhoGuest : PageRow::WhoNew);
  PagesDrawArrow(false, selected, nx + 0.033f, y + 0.006f, 0.03f);
  // What is subtracted from the right edge is room for the right arrow. On the players list, with
  // the name at 0.4024 and the edge at 0.575, 0.1382 is left for the name.
  float tx = nx + 0.0554f, allowed = right - 0.012f - 0.0144f - 0.008f - tx;
  int kind = selected ? kTextSelected : ProperName(name) ? kTextNormal : kTextDimmed;
  PagesDrawText(shown, kind, 0, tx, y, ts, allowed);
  float w = PagesTextWidth(kind, shown, ts);
  // Without this limit a long name would push the right arrow and its click area past the row's
  // edge.
  if (w > allowed) w = allowed;
  float rx = tx + w + 0.008f;
  PagesDrawArrow(true, selected, rx, y + 0.006f, 0.03f);
  PagesAddClickArea(kClickLeftArrow, entry, nx + 0.021f, y - 0.006f, nx + 0.0534f, y - 0.006f + rowHeight);
  PagesAddClickArea(kClickRightArrow, entry, tx + w + 0.002f, y - 0.006f, tx + w + 0.03f, y - 0.006f + rowHeight);
  PagesAddClickArea(kClickEntry, entry, x - 0.02f, y - 0.006f, right, y - 0.006f + rowHeight);
}

void PagesDrawListPages(const PageState& s) {
  if (s.state == kPagePlayersList)
    DrawPlayersList(s);
  else if (s.state == kPageKeyboard)
    DrawKeyboard(s);
  else if (s.state == kPageWhoIsPlaying && s.multiplayerShown)
    DrawMultiplayer(s);
  else if (s.state == kPageWhoIsPlaying)
    DrawWhoIsPlaying(s);
}
