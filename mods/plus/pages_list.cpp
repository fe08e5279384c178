// The players list page with its side panel, and the name keyboard page.
#include <string>

#include "lang.h"
#include "level_end.h"
#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_text.h"
#include "players.h"
#include "stats_values_rules.h"

namespace {

const std::string& T(PageRow row) { return PageText(row); }

bool ProperName(const std::string& v) { return !v.empty() && v != kNewNameEntry; }

const PageRecord* RecordOf(const PageState& s, const std::string& name) {
  for (const PageRecord& r : s.records)
    if (PlayersNamesEqual(r.name, name)) return &r;
  return nullptr;
}

std::string HeroName(int hero) {
  return hero >= 0 && hero <= 8 ? T(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + hero)) : "?";
}

std::string Trimmed(const std::string& label) {
  std::string t = label;
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
  return t;
}

std::string SlotValue(const PageState& s, int slot) {
  if (s.newName[slot]) return kNewNameEntry;
  return PlayersHasName(slot) ? std::string(g_playerNames.slot[slot]) : std::string();
}

void NameCard(const PageState& s, const std::string& label, const std::string& name, int noteRow) {
  const float tb = PagesScaleSettings().table;
  PagesFillRect(0.58f, 0.185f, 0.95f, 0.745f, PagesShade(), 0, 0, 0);
  PagesDrawText(label, kTextSecondary, 0, 0.595f, 0.2f, tb * 0.8f, 0.34f);
  if (noteRow >= 0) PagesDrawText(T(static_cast<PageRow>(noteRow)), kTextDimmed, 0, 0.595f, 0.69f, tb * 0.8f, 0.34f);
  if (!ProperName(name)) {
    PagesDrawText(T(name.empty() ? PageRow::WhoGuest : PageRow::WhoNew), kTextSelected, 0, 0.595f, 0.245f, tb * 1.3f, 0.0f);
    if (name.empty()) PagesDrawText(T(PageRow::PlayersGuestNote), kTextNormal, 0, 0.595f, 0.34f, tb * 0.85f, 0.0f);
    return;
  }
  const PageRecord* record = RecordOf(s, name);
  if (!record || record->stats.empty()) {
    PagesDrawText(name, kTextSelected, 0, 0.595f, 0.255f, tb * 1.3f, 0.34f);
    PagesDrawText(T(PageRow::StatsNone), kTextNormal, 0, 0.595f, 0.45f, tb * 0.85f, 0.0f);
    return;
  }
  const PlayerStats& st = record->stats;
  int hero = StatsFavouriteHero(st);
  PagesDrawText(name, kTextSelected, 0, 0.595f, 0.255f, tb * 1.3f, 0.34f);
  if (hero >= 0)
    PagesDrawText(T(PageRow::StatHero) + ": " + HeroName(hero), kTextSecondary, 0, 0.595f, 0.32f, tb * 0.7f, 0.34f);
  int won = 0;
  for (const char* code : kStatsLevelCodes) won += StatsGet(st, std::string("Won_") + code) > 0;
  const std::string labels[4] = {T(PageRow::StatWins), T(PageRow::StatTime), T(PageRow::StatKills),
                                 T(PageRow::StatLevelsWon)};
  const std::string values[4] = {PagesNumberText(StatsGet(st, "Wins")) + " / " + PagesNumberText(StatsGet(st, "Levels")),
                                 PagesTimeText(StatsGet(st, "Seconds")), PagesNumberText(StatsGet(st, "Kills")),
                                 std::to_string(won) + "/15"};
  for (int i = 0; i < 4; ++i) {
    float x = 0.595f + 0.17f * static_cast<float>(i % 2), y = 0.43f + 0.1f * static_cast<float>(i / 2);
    PagesDrawText(Trimmed(labels[i]), kTextSecondary, 0, x, y, tb * 0.7f, 0.16f);
    PagesDrawText(values[i], kTextSelected, 0, x, y + 0.035f, tb * 1.05f, 0.16f);
  }
}

void SidePanel(const PageState& s, int entry) {
  const float tb = PagesScaleSettings().table;
  if (entry >= 0 && entry <= 3) {
    std::string value = SlotValue(s, entry);
    NameCard(s, PagesDefaultPlayer(entry), value,
             static_cast<int>(ProperName(value) ? PageRow::PlayersOpenCard : PageRow::PlayersTypeName));
    return;
  }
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
    std::string head = T(last.kind == 1 ? PageRow::PlayersLastCoop : last.kind == 3 ? PageRow::PlayersLastPvp
                                                                                    : PageRow::PlayersLastLost);
    std::string level = last.level.empty() ? std::string() : LangGameText(last.level.c_str());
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
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    PagesDrawNameRow(i, selected, PagesDefaultPlayer(i), 0.125f, y, 0.055f, 0.575f, SlotValue(s, i), 0.222f);
  }
  PagesDrawHeading(T(PageRow::PlayersStatsHead), 0.1f, 0.445f, 0.575f);
  PagesDrawHeading(T(PageRow::PlayersNamesHead), 0.1f, 0.715f, 0.575f);
  static const PageRow kLinks[6] = {PageRow::PlayersStats, PageRow::PlayersCards,  PageRow::PlayersRecords,
                                    PageRow::PlayersLast,  PageRow::PlayersManage, PageRow::PlayersBack};
  for (int j = 4; j <= 9; ++j) {
    float y = j <= 7 ? 0.48f + 0.055f * static_cast<float>(j - 4) : 0.75f + 0.055f * static_cast<float>(j - 8);
    bool selected = s.listEntry == j;
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    PagesAddClickArea(kClickEntry, j, 0.08f, y - 0.006f, 0.575f, y + 0.049f);
    PagesDrawText(T(kLinks[j - 4]), selected ? kTextSelected : kTextNormal, 0, 0.125f, y, ts * 0.85f, 0.44f);
  }
  SidePanel(s, s.listEntry);
  PagesDrawHelpLine(T(PageRow::PlayersHelp));
}

void DrawKeyboard(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  std::string title;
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
      char key[4] = {selected ? '[' : ' ', kPagesKeyRows[r][c], selected ? ']' : 0, 0};
      float x = 0.1f + 0.07f * static_cast<float>(c), y = 0.38f + 0.08f * static_cast<float>(r);
      PagesDrawText(key, selected ? kTextSelected : kTextNormal, 0, x, y, sc.text, 0.0f);
      PagesAddClickArea(kClickEntry, 10 * r + c, x - 0.01f, y, x + 0.06f, y + 0.08f);
    }
  static const PageRow kButtons[3] = {PageRow::PlayersSpace, PageRow::PlayersDelete, PageRow::PlayersDone};
  for (int k = 0; k < 3; ++k) {
    bool selected = s.keyRow == 4 && s.keyColumn == k;
    std::string text = selected ? "[" + T(kButtons[k]) + "]" : " " + T(kButtons[k]);
    float x = 0.1f + 0.24f * static_cast<float>(k);
    PagesDrawText(text, selected ? kTextSelected : kTextNormal, 0, x, 0.72f, sc.text, 0.0f);
    PagesAddClickArea(kClickEntry, 40 + k, x - 0.01f, 0.72f, x + 0.21f, 0.8f);
  }
  PagesDrawText(T(PageRow::PlayersEditHelp), kTextDimmed, 0, 0.1f, 0.84f, sc.table, 0.85f);
}

}  // namespace

void PagesDrawNameRow(int entry, bool selected, const std::string& label, float x, float y, float rowHeight,
                      float right, const std::string& name, float labelWidth) {
  const float ts = PagesScaleSettings().text * 0.85f;
  PagesDrawText(label, selected ? kTextSelected : kTextNormal, 0, x, y, ts, labelWidth - 0.007f);
  float nx = x + labelWidth;
  std::string shown = ProperName(name) ? name : T(name.empty() ? PageRow::WhoGuest : PageRow::WhoNew);
  PagesDrawArrow(false, selected, nx + 0.033f, y + 0.006f, 0.03f);
  float tx = nx + 0.0554f, allowed = right - 0.012f - 0.0144f - 0.008f - tx;
  int kind = selected ? kTextSelected : ProperName(name) ? kTextNormal : kTextDimmed;
  PagesDrawText(shown, kind, 0, tx, y, ts, allowed);
  float w = PagesTextWidth(kind, shown, ts);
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
}
