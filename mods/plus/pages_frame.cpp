// The players pages' common frame, the score summary on the screen after a level and the last
// game page, drawn from the HUD draw hook once a frame.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "game_memory.h"
#include "hud.h"
#include "lang.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "page_text.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_text.h"

namespace {

// Both are fixed addresses in the game's memory. PagesDraw reads them through ReadIfReadable and
// not by plain dereference.
constexpr uintptr_t kScreen = 0x562AC0, kMenuRoot = 0x8E2F74;
constexpr float kGold[3] = {0.86f, 0.72f, 0.4f};

const std::string& T(PageRow row) { return PageText(row); }

void Gold(float x0, float y0, float x1, float y1, float alpha) {
  PagesFillRect(x0, y0, x1, y1, alpha, kGold[0], kGold[1], kGold[2]);
}

// The row with the largest first count, the first winning a tie; -1 with one row or a best of 0.
int BestRow(const LastGame& last) {
  if (last.rows.size() < 2) return -1;
  int best = 0;
  // The strict comparison keeps the earlier row on a tie: first counts of 5, 9 and 9 give row 1.
  for (size_t i = 1; i < last.rows.size(); ++i)
    if (last.rows[i].first > last.rows[best].first) best = static_cast<int>(i);
  // When nobody scored, row 0 is still the candidate here, so the test for more than 0 keeps it
  // from being named best.
  return last.rows[best].first > 0 ? best : -1;
}

// Writes the title and one line per player in the look of the game's kill counter. It draws
// nothing while the summary is switched off or not pending, when there are no rows, or when the
// counter's layout can't be copied.
void DrawSummary() {
  const PagesScales& scales = PagesScaleSettings();
  const LastGame& last = StatsLastGame();
  if (!scales.summaryOn || !StatsSummaryPending() || last.rows.empty()) return;
  static uint8_t caption[kElementCopy];
  if (!HudCopyKillCounterLayout(caption)) return;
  bool versus = last.kind == 3;
  int best = BestRow(last);
  std::vector<std::string> lines;
  std::string title = T(PageRow::PlayersSumTitle);
  if (best >= 0)
    title += "   " + PagesReplaceAll(T(versus ? PageRow::PlayersSumBestPvp : PageRow::PlayersSumBest), "{name}",
                                    last.rows[best].name);
  lines.push_back(title);
  for (const LastGameRow& row : last.rows) lines.push_back(PagesSummaryLine(row, last.kind));
  static uint8_t element[kElementCopy];
  // The element stores this buffer's address as a 32-bit value, so the code relies on addresses
  // that fit 32 bits. Both statics are reused for every line, which works because each line is
  // drawn before the next is built.
  static char buffer[192];
  float y = scales.summaryY;
  for (const std::string& line : lines) {
    // Each line starts from a fresh copy of the layout. The scale below is multiplied into the
    // element, so reusing the last line's element would compound it: at 0.8 the second line would
    // be at 0.64.
    std::memcpy(element, caption, kElementCopy);
    uintptr_t e = reinterpret_cast<uintptr_t>(element);
    *reinterpret_cast<uint32_t*>(e + kElemChildren) = 0;
    *reinterpret_cast<uint32_t*>(e + kElemClear) = 0;
    *reinterpret_cast<uint16_t*>(e + kElemVisible) = 1;
    buffer[0] = '@';
    // The count includes the terminator, so at most 190 bytes follow the '@' and a longer line is
    // cut.
    lstrcpynA(buffer + 1, line.c_str(), sizeof buffer - 1);
    *reinterpret_cast<uint32_t*>(e + kElemText) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
    *reinterpret_cast<float*>(e + kElemX) = 0.03f;
    *reinterpret_cast<float*>(e + kElemY) = y;
    for (uint32_t at : {kElemScaleX, kElemScaleY}) {
      float& s = *reinterpret_cast<float*>(e + at);
      // A stored scale of 0 counts as 1, else the product would stay 0. With a summary scale of
      // 0.8, a stored 0 gives 0.8 and a stored 0.5 gives 0.4.
      s = (s == 0.0f ? 1.0f : s) * scales.summary;
    }
    HudDrawGameElement(e);
    // The line step grows with the text: 0.045 of the screen at scale 0.8, 0.09 at 1.6.
    y += 0.045f * scales.summary / 0.8f;
  }
}

// Serves both as a page of the main menu and as the view over the map; s.lastGameShown tells them
// apart. y runs down the page as parts are added, so an optional part that is left out moves the
// rest up.
void DrawLastGame(const PageState& s) {
  const PagesScales& sc = PagesScaleSettings();
  const float tb = sc.table;
  const LastGame& last = StatsLastGame();
  PagesDrawText(T(PageRow::PlayersLast), kTextTitle, 2, 0.5f, 0.07f, sc.text * 1.1f, 0.9f);
  if (s.lastGameShown) {
    PagesFillRect(0.37f, 0.869f, 0.63f, 0.929f, 0.95f, 0, 0, 0);
    Gold(0.37f, 0.925f, 0.63f, 0.929f, 0.9f);
    PagesDrawText(T(PageRow::PlayersToMap), kTextSelected, 2, 0.5f, 0.875f, sc.text * 0.85f, 0.24f);
  } else {
    // In the menu the whole screen is one click area, so a click anywhere counts as entry 0.
    PagesAddClickArea(kClickEntry, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    PagesDrawHelpLine(T(PageRow::PlayersBackHelp));
  }
  // The title and the button or help line are drawn before this return, so an empty page still
  // shows how to leave it.
  if (last.rows.empty()) {
    PagesDrawText(T(PageRow::PlayersLastNone), kTextSecondary, 2, 0.5f, 0.3f, tb, 0.0f);
    return;
  }
  float y = 0.16f;
  if (!last.level.empty()) {
    std::string name = LangGameText(last.level.c_str());
    // A result equal to the level's key is no display name. It is skipped and the next part starts
    // at 0.16 instead of 0.225.
    if (!name.empty() && name != last.level) {
      PagesDrawText(name, kTextSelected, 0, 0.08f, y, tb * 1.4f, 0.84f);
      y = 0.225f;
    }
  }
  const bool versus = last.kind == 3;
  if (versus) {
    if (!last.result.empty()) {
      PagesDrawText(last.result, kTextNormal, 0, 0.08f, y, tb * 1.05f, 0.84f);
      y += 0.055f;
    }
    std::string heading = T(PageRow::PlayersLastPvp);
    if (!last.mode.empty()) heading += ": " + last.mode;
    PagesDrawHeading(heading, 0.08f, y, 0.92f);
  } else {
    PagesDrawHeading(T(last.kind == 1 ? PageRow::PlayersLastCoop : PageRow::PlayersLastLost), 0.08f, y, 0.92f);
  }
  std::vector<std::string> columns = PagesSplitColumns(T(versus ? PageRow::LastPvpCols : PageRow::LastCols));
  const int n = versus ? (last.tournament ? 3 : 2) : 3;
  // Columns are placed from the right: three stand at 0.66, 0.79 and 0.92, two at 0.79 and 0.92.
  auto edge = [n](int c) { return 0.92f - 0.13f * static_cast<float>(n - 1 - c); };
  y += 0.05f;
  // The second bound covers a caption text that splits into fewer than n columns.
  for (int c = 0; c < n && c < static_cast<int>(columns.size()); ++c)
    PagesDrawText(columns[c], kTextSecondary, 1, edge(c), y, tb * 0.8f, 0.12f);
  y += 0.04f;
  const int best = BestRow(last);
  // What is left for names before the first column: about 0.396 with three columns, 0.526 with
  // two.
  const float wn = 0.92f - 0.13f * static_cast<float>(n) - 0.134375f;
  long long totals[3] = {};
  const int shown = std::min<int>(4, static_cast<int>(last.rows.size()));
  for (int i = 0; i < shown; ++i, y += 0.085f) {
    const LastGameRow& row = last.rows[i];
    if (i % 2 == 1) PagesFillRect(0.035f, y - 0.006f, 0.965f, y + 0.079f, 0.45f * PagesShade(), 0, 0, 0);
    // A versus game with a mode name lights each row that won, which may be several; otherwise
    // only the best row is lit. A best of -1 matches no row.
    bool lit = versus && !last.mode.empty() ? row.won : i == best;
    if (lit) Gold(0.035f, y - 0.006f, 0.041f, y + 0.079f, 1.0f);
    PagesDrawText(row.name, lit ? kTextSelected : kTextNormal, 0, 0.134375f, y + 0.004f, tb * 1.1f, wn);
    // The hero number is added to HeroVaskel, so the nine hero texts must stay consecutive in
    // PageRow and in the order of the hero numbers. A number outside 0..8 shows "?".
    std::string hero = row.hero >= 0 && row.hero <= 8
                           ? T(static_cast<PageRow>(static_cast<int>(PageRow::HeroVaskel) + row.hero))
                           : std::string("?");
    PagesDrawText(hero, kTextSecondary, 0, 0.134375f, y + 0.042f, tb * 0.75f, wn);
    if (versus && !last.mode.empty() && (row.team == 0 || row.team == 1)) {
      // The team's name follows the hero's. The hero's width counts for at most 0.6 of the name
      // space and the team gets 0.3, so with the 0.02 gap both end before the first number column.
      float hx = 0.134375f + std::min(PagesTextWidth(kTextSecondary, hero, tb * 0.75f), 0.6f * wn) + 0.02f;
      PagesDrawText(T(row.team == 0 ? PageRow::MultiSun : PageRow::MultiMoon), row.team == 0 ? kTextSelected : kTextLabel,
                    0, hx, y + 0.042f, tb * 0.75f, 0.3f * wn);
    }
    // The order must match the column captions chosen above. With two versus columns the third
    // value, the rounds won, is neither shown nor added up.
    long long values[3] = {row.first, versus ? row.third : row.assists, versus ? row.roundsWon : row.third};
    for (int c = 0; c < n; ++c) {
      totals[c] += values[c];
      PagesDrawText(PagesNumberText(values[c]), c == 0 && lit ? kTextSelected : kTextNormal, 1, edge(c), y + 0.018f,
                    tb * 1.1f, 0.12f);
    }
  }
  bool withTotals = !versus && last.rows.size() >= 2;
  if (withTotals) {
    Gold(0.08f, y + 0.004f, 0.92f, y + 0.006f, 0.6f);
    PagesDrawText(T(PageRow::LastTotal), kTextHeading, 0, 0.134375f, y + 0.016f, tb, wn);
    for (int c = 0; c < n; ++c)
      PagesDrawText(PagesNumberText(totals[c]), kTextHeading, 1, edge(c), y + 0.016f, tb, 0.12f);
  }
  if (best >= 0)
    PagesDrawText(PagesReplaceAll(T(versus ? PageRow::PlayersSumBestPvp : PageRow::PlayersSumBest), "{name}",
                                  last.rows[best].name),
                  kTextSecondary, 0, 0.08f, withTotals ? y + 0.09f : y + 0.03f, tb * 0.9f, 0.84f);
}

// Each drawer returns false for a state that isn't its own, and the list drawer takes what
// remains. The state is passed writable because the profile drawer may change it.
void DrawPage(PageState& s) {
  switch (s.state) {
    case kPageLastGame: DrawLastGame(s); break;
    default:
      if (!PagesDrawProfilePages(s) && !PagesDrawRecordPages(s)) PagesDrawListPages(s);
      break;
  }
}

}  // namespace

void PagesDraw(uintptr_t root) {
  if (!PlayersEnabled()) return;
  uint32_t current = 0;
  // The hook passes in different elements; only the one that is the current menu root gets past
  // this test.
  if (!root || !ReadIfReadable(kMenuRoot, &current) || current != root) return;
  // The starting value of -1 matches none of the screens tested below.
  int32_t screen = -1;
  ReadIfReadable(kScreen, &screen);
  Pages& pages = PagesGamePages();
  PageState& s = pages.State();
  if (screen == 2) {
    DrawSummary();
    return;
  }
  // In the main menu the input poll of this frame has already run and may have closed the page.
  if (s.state == kPageClosed && !s.lastGameShown) return;
  // An open page needs screen 17; only the last game may also be drawn on screen 4.
  if (screen != 17 && !(s.lastGameShown && screen == 4)) return;
  if (s.lastGameShown) {
    PagesFillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.55f, 0, 0, 0);
    if (!s.lastGameDrawn) {
      // Set on the first drawn frame so that the log line isn't repeated on each later one.
      s.lastGameDrawn = true;
      ModLog("players: the Last game drawn over the map (texts from the menu's labels: %s)",
             PagesTextStyle(kTextNormal) ? "kept" : "MISSING");
    }
  }
  // The drawers register their areas anew each frame. Without clearing, old areas would win, as
  // the first hit counts, and the list would fill up at 96 and ignore new ones. This comes before
  // the closed check so that a closed page leaves no areas behind.
  PagesClickAreas().Clear();
  if (s.state == kPageClosed) return;
  // The background has to be drawn before the page, or it would cover the texts.
  PagesFillRect(0.025f, 0.03f, 0.975f, 0.975f, PagesShade(), 0, 0, 0);
  DrawPage(s);
}
