// The records page and the names manager pages: the names list and the merge pick, the action
// menu and the yes/no question with the names' badges.
#include <algorithm>
#include <string>
#include <vector>

#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_layout_rules.h"
#include "pages_text.h"
#include "players.h"
#include "portraits.h"
#include "stats_values_rules.h"

namespace {

const std::string& T(PageRow row) { return PageText(row); }

// Names are matched by PlayersNamesEqual, not by ==. The pointer leads into s.records and holds
// only until that vector changes; null means that the name has no record.
const PageRecord* RecordOf(const PageState& s, const std::string& name) {
  for (const PageRecord& r : s.records)
    if (PlayersNamesEqual(r.name, name)) return &r;
  return nullptr;
}

// The favourite hero's portrait of a name, or null.
IDirect3DTexture8* Portrait(const PageState& s, const std::string& name) {
  // A name without a record and a record without a favourite hero both end as -1, so callers have
  // one null case to handle.
  const PageRecord* r = RecordOf(s, name);
  int hero = r ? StatsFavouriteHero(r->stats) : -1;
  if (hero < 0) return nullptr;
  return PagesIcon(("Hero" + std::to_string(hero)).c_str());
}

void Picture(IDirect3DTexture8* texture, float x0, float y0, float x1, float y1, float brightness = 1.0f) {
  if (!texture) return;
  void* t = texture;
  PagesDrawTexture(&t, x0, y0, x1, y1, brightness);
}

constexpr float kDarkRed[3] = {0.42f, 0.07f, 0.05f};

void RecordCard(const PageState& s, const PagesRecordRow& row, const PagesRecordHolding& h, float x, float y,
                float width) {
  const float tb = PagesScaleSettings().table;
  PagesFillRect(x, y, x + width, y + 0.2f, 0.9f * PagesShade(), 0, 0, 0);
  if (h.held) PagesFillRect(x, y, x + width, y + 0.004f, 0.9f, 0.86f, 0.72f, 0.4f);
  PagesDrawText(T(row.card), kTextSecondary, 0, x + 0.012f, y + 0.016f, tb * 0.8f, width - 0.024f);
  // Leaving here also protects the code below, where h.holders.front() needs at least one holder.
  if (!h.held) {
    PagesDrawText("-", kTextDimmed, 0, x + 0.012f, y + 0.055f, tb * 1.6f, 0);
    return;
  }
  // The flag for "lower is better" also chooses the format: such records are written as times, the
  // rest as plain numbers.
  std::string value = row.lowerBetter ? PagesTimeText(h.best) : PagesNumberText(h.best);
  PagesDrawText(value, kTextSelected, 0, x + 0.012f, y + 0.055f, tb * 1.6f, width - 0.024f);
  // The text starts at the left margin, or 0.038125 further right behind a portrait. Its width is
  // what remains up to the right margin, so it shrinks by the same amount.
  float nx = x + 0.012f;
  if (IDirect3DTexture8* p = Portrait(s, h.holders.front())) {
    Picture(p, x + 0.012f, y + 0.135f, x + 0.040125f, y + 0.185f);
    nx += 0.038125f;
  }
  PagesDrawText(h.text, kTextNormal, 0, nx, y + 0.145f, tb * 0.95f, x + width - 0.012f - nx);
}

void DrawRecords(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  PagesDrawText(T(PageRow::PlayersRecords), kTextTitle, 2, 0.5f, 0.07f, sc.text * 1.1f, 0.9f);
  // The whole page is one click area, so a click on it acts as confirm and returns to the players
  // list.
  PagesAddClickArea(kClickEntry, 0, 0, 0, 1, 1);
  PagesDrawHeading(T(PageRow::RecordsInLevel), 0.05f, 0.165f, 0.95f);
  PagesDrawHeading(T(PageRow::RecordsOverall), 0.05f, 0.455f, 0.49f);
  PagesDrawHeading(T(PageRow::TabPvp), 0.51f, 0.455f, 0.95f);
  std::vector<std::pair<std::string, PlayerStats>> records;
  for (const PageRecord& r : s.records) records.push_back({r.name, r.stats});
  std::vector<PagesRecordHolding> held;
  // PagesRecordCard needs the full number of cards in group 0 for its layout, so the table is
  // walked once to count before the first card is placed.
  int inLevel = 0;
  for (const PagesRecordRow& row : kPagesRecords) inLevel += row.group == 0;
  // One running card number per group. A row's group is used as the index and has to be 0, 1 or 2.
  int k[3] = {};
  for (const PagesRecordRow& row : kPagesRecords) {
    // The holdings are kept after their cards are drawn, because the line about the most records
    // is worked out from all of them.
    held.push_back(PagesRecordHolders(records, row));
    PagesCardRect c = PagesRecordCard(row.group, k[row.group]++, inLevel);
    RecordCard(s, row, held.back(), c.x, c.y, c.width);
  }
  PagesMostRecords most = PagesMostRecordsOf(held);
  if (most.count >= 1) {
    std::string text = PagesReplaceAll(T(PageRow::RecordsMost), "{n}", PagesNumberText(most.count));
    text = PagesReplaceAll(text, "{name}", most.text);
    const float size = sc.table * 1.05f;
    float w = std::min(PagesTextWidth(kTextHeading, text, size), 0.8f);
    IDirect3DTexture8* p = Portrait(s, most.names.front());
    // Portrait, gap and text are centred as one line. With a text width of 0.4 and a portrait the
    // line is 0.440125 wide, so the portrait starts at about 0.28 and the text at about 0.32.
    float line = w + (p ? 0.028125f + 0.012f : 0);
    float x = 0.5f - line / 2;
    if (p) {
      Picture(p, x, 0.765f, x + 0.028125f, 0.815f);
      x += 0.028125f + 0.012f;
    }
    PagesDrawText(text, kTextHeading, 0, x, 0.772f, size, 0.8f);
  }
  PagesDrawHelpLine(T(PageRow::PlayersBackHelp));
}

void NameRowTime(const PageState& s, const std::string& name, float x, float y, int align, float width) {
  const PageRecord* r = RecordOf(s, name);
  // A name without a record simply gets no time.
  if (!r) return;
  PagesDrawText(PagesTimeText(StatsGet(r->stats, "Seconds")), kTextSecondary, align, x, y,
                PagesScaleSettings().table * 0.8f, width);
}

void DrawNamesList(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  // The names manager and the merge pick share this list. The pick changes the title and leaves
  // out the entry for adding a name.
  bool pick = s.state == kPageMergePick;
  std::string title = pick ? PagesReplaceAll(T(PageRow::PlayersPick), "{name}", s.actedOn) : T(PageRow::PlayersManage);
  PagesDrawText(title, kTextTitle, 0, 0.1f, 0.09f, sc.text * 1.2f, 0.85f);
  PagesDrawHelpLine(T(PageRow::PlayersListHelp));
  const int count = static_cast<int>(s.names.size());
  if (!pick) {
    // The entry for adding a name comes after the last name and has the index count: with 5 names,
    // 0 to 4 are names and 5 adds one. Pages::Action counts the same way.
    bool selected = s.namesSelection >= count;
    PagesAddClickArea(kClickEntry, count, 0.08f, 0.664f, 0.575f, 0.719f);
    if (selected) PagesShadeRow(0.1f, 0.67f, 0.575f, 0.055f);
    PagesDrawText(T(PageRow::PlayersAddName), selected ? kTextSelected : kTextNormal, 0, 0.125f, 0.67f,
                  sc.text * 0.85f, 0.44f);
    if (selected) PagesDrawNameCard(s, "", kNewNameEntry, static_cast<int>(PageRow::PlayersTypeName));
  }
  // This comes after the add entry has been drawn, so an empty list still offers it.
  if (count == 0) {
    PagesDrawText(T(PageRow::PlayersNoNames), kTextSecondary, 0, 0.125f, 0.21f, sc.text * 0.85f, 0.45f);
    return;
  }
  PagesNamesPage page = PagesNamesListPage(s.namesSelection, count, T(PageRow::PlayersNamesHead));
  PagesDrawHeading(page.heading, 0.1f, 0.17f, 0.575f);
  for (int i = page.first; i < page.end; ++i) {
    // The height depends on the place within the visible page, while the click area below carries
    // the index in the whole list, which is what SelectEntry stores.
    float y = 0.205f + 0.055f * static_cast<float>(i - page.first);
    bool selected = i == s.namesSelection;
    if (selected) PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    PagesAddClickArea(kClickEntry, i, 0.08f, y - 0.006f, 0.575f, y + 0.049f);
    Picture(Portrait(s, s.names[i]), 0.125f, y - 0.003f, 0.14975f, y + 0.041f);
    PagesDrawText(s.names[i], selected ? kTextSelected : kTextNormal, 0, 0.16175f, y, sc.text * 0.85f, 0.27525f);
    NameRowTime(s, s.names[i], 0.563f, y + 0.008f, 1, 0.12f);
  }
  if (s.namesSelection >= 0 && s.namesSelection < count)
    PagesDrawNameCard(s, "", s.names[s.namesSelection], pick ? -1 : static_cast<int>(PageRow::PlayersManageNote));
}

void DrawNameActions(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  PagesDrawText(s.actedOn, kTextTitle, 0, 0.1f, 0.09f, sc.text * 1.2f, 0.475f);
  PagesDrawHeading(T(PageRow::PlayersManage), 0.1f, 0.17f, 0.575f);
  // The order is fixed by Pages::Action, which acts on the index: 0 renames, 1 merges, 2 removes
  // and 3 goes back.
  const PageRow entries[4] = {PageRow::PlayersRename, PageRow::PlayersMerge, PageRow::PlayersRemove,
                              PageRow::PlayersBack};
  for (int k = 0; k < 4; ++k) {
    // The last entry stands apart by an extra 0.025, at 0.395 instead of 0.37.
    float y = 0.205f + 0.055f * static_cast<float>(k) + (k == 3 ? 0.025f : 0);
    bool selected = k == s.actionChoice;
    // The selected remove entry gets the dark red bar in place of the usual shade.
    if (selected && k == 2)
      PagesFillRect(0.1f, y - 0.006f, 0.575f, y + 0.049f, 0.8f, kDarkRed[0], kDarkRed[1], kDarkRed[2]);
    else if (selected)
      PagesShadeRow(0.1f, y, 0.575f, 0.055f);
    PagesAddClickArea(kClickEntry, k, 0.08f, y - 0.006f, 0.575f, y + 0.049f);
    PagesDrawText(T(entries[k]), selected ? kTextSelected : kTextNormal, 0, 0.125f, y, sc.text * 0.85f, 0.44f);
  }
  PagesDrawNameCard(s, "", s.actedOn, -1);
  PagesDrawHelpLine(T(PageRow::PlayersListHelp));
}

// Here x is the centre of the badge: the portrait reaches 0.0225 to each side, and the name and
// time are centred on it.
void NameBadge(const PageState& s, const std::string& name, float x) {
  const float tb = PagesScaleSettings().table;
  Picture(Portrait(s, name), x - 0.0225f, 0.35f, x + 0.0225f, 0.43f);
  PagesDrawText(name, kTextSelected, 2, x, 0.44f, tb * 1.2f, 0.3f);
  NameRowTime(s, name, x, 0.49f, 2, 0.3f);
}

void DrawQuestion(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  // Kind 1 asks about removing; any other kind is drawn as a merge.
  bool remove = s.questionKind == 1;
  PagesDrawText(s.actedOn, kTextTitle, 0, 0.1f, 0.09f, sc.text * 1.2f, 0.85f);
  PagesFillRect(0.15f, 0.24f, 0.85f, 0.68f, PagesShade(), 0, 0, 0);
  std::string ask = PagesReplaceAll(T(remove ? PageRow::PlayersAskRemove : PageRow::PlayersAskMerge), "{other}",
                                    s.mergeTarget);
  ask = PagesReplaceAll(ask, "{name}", s.actedOn);
  PagesDrawText(ask, kTextHeading, 2, 0.5f, 0.27f, sc.table, 0.66f);
  if (remove) {
    NameBadge(s, s.actedOn, 0.5f);
  } else {
    // The arrow runs from s.actedOn to s.mergeTarget, the same order in which Pages::Action passes
    // them to MergeName.
    NameBadge(s, s.actedOn, 0.33f);
    PagesDrawArrow(true, false, 0.488f, 0.37f, 0.045f);
    NameBadge(s, s.mergeTarget, 0.67f);
  }
  for (int b = 0; b < 2; ++b) {
    // Button 0 is yes and button 1 is no, as in s.answer. They cover 0.32 to 0.48 and 0.52 to
    // 0.68, evenly around the middle.
    float x0 = b == 0 ? 0.32f : 0.52f, x1 = x0 + 0.16f;
    bool selected = s.answer == b;
    PagesFillRect(x0, 0.569f, x1, 0.629f, (selected ? 1.3f : 0.5f) * PagesShade(), 0, 0, 0);
    // Only a selected yes to removing turns red, painted over the shade drawn just before.
    if (remove && selected && b == 0)
      PagesFillRect(x0, 0.569f, x1, 0.629f, 0.8f, kDarkRed[0], kDarkRed[1], kDarkRed[2]);
    PagesAddClickArea(kClickEntry, b, x0, 0.569f, x1, 0.629f);
    PagesDrawText(T(b == 0 ? PageRow::PlayersYes : PageRow::PlayersNo), selected ? kTextSelected : kTextNormal, 2,
                  x0 + 0.08f, 0.575f, sc.text * 0.85f, 0.14f);
  }
  PagesDrawHelpLine(T(PageRow::PlayersConfirmHelp));
}

}  // namespace

// Draws the page of the current state and returns true, or returns false for a state that is not
// handled here.
bool PagesDrawRecordPages(const PageState& s) {
  switch (s.state) {
    case kPageStatistics: PagesDrawStatistics(s); return true;
    case kPageRecords: DrawRecords(s); return true;
    case kPageNames:
    case kPageMergePick: DrawNamesList(s); return true;
    case kPageNameActions: DrawNameActions(s); return true;
    case kPageQuestion: DrawQuestion(s); return true;
    default: return false;
  }
}
