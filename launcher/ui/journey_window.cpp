// The journey window: its heading, panel and seven tabs, the records and lore pages, and the way
// back to the front screen.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/journey.h"
#include "front/journey_records.h"
#include "front/journey_tables.h"
#include "front/journey_tabs.h"
#include "ports/launcher_values.h"
#include "shell/console_out.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/ornaments.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

constexpr int kTabCount = 7;
// The order is shared: DrawTabPage's cases, the ids below and the LANTHORN_JOURNEY_TAB numbers all
// count tabs from 0 in this order, so a tab that moves here has to move there too.
const char* const kTabLabels[kTabCount] = {"Deeds", "Quests", "Map", "Records", "Virtues", "Lore", "Minstrel"};
// The GUI library hashes only the part from "###" on, so a caption can change without the tab
// losing its identity.
const char* const kTabIds[kTabCount] = {"###deeds", "###quests", "###map", "###records",
                                        "###virtues", "###lore", "###minstrel"};

std::vector<LevelRecord> g_records;
// ImGui's clock starts near 0, so -10 puts the first draw past the three-second wait and the files
// are read at once.
double g_recordsReadAt = -10;
int g_journeyTab = 0;

// Gives -1, no request, when the variable is unset. Text that isn't a number becomes 0 and so asks
// for the first tab; the range is checked in DrawJourneyWindow.
int ReadRequestedTab() {
  const char* value = std::getenv("LANTHORN_JOURNEY_TAB");
  return value ? std::atoi(value) : -1;
}
int g_requestedTab = ReadRequestedTab();

// The whole file when it is at most kMaxRecordsBytes; a larger one is left out with a log line.
bool ReadRecordsFile(const std::string& path, std::string& text) {
  text.clear();
  // All three share flags let another process write, rename or delete the file while it is being
  // read here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that can't be opened gives false without a log line; only an oversized one is reported.
  if (file == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  LARGE_INTEGER size = {};
  // A file of exactly kMaxRecordsBytes is still read. If the size can't be had, the loop below
  // applies the same bound as it reads.
  if (GetFileSizeEx(file, &size) && size.QuadPart > static_cast<LONGLONG>(kMaxRecordsBytes)) {
    whole = false;
  } else {
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      // A file still growing past the bound while it is read is left out the same way.
      if (text.size() + got > kMaxRecordsBytes) {
        whole = false;
        break;
      }
      text.append(buffer, got);
    }
  }
  CloseHandle(file);
  if (!whole) {
    text.clear();
    WriteStandardError("Lanthorn: " + path + " is larger than " + std::to_string(kMaxRecordsBytes >> 20) +
                       " MiB; its records are left out\n");
  }
  return whole;
}

// Collects the records.txt beside each achievements file into a local list and replaces g_records
// only once that list is sorted, which the "Latest" table relies on.
void ReadAllRecords(const LauncherState& state) {
  std::vector<LevelRecord> records;
  std::string text;
  for (const AchievementsSource& source : ListAchievementsFiles(state)) {
    // Cuts the path at its last backslash: "C:\a\b.txt" leads to "C:\a\records.txt". A path
    // without a backslash names no folder and is skipped.
    size_t slash = source.path.rfind('\\');
    if (slash == std::string::npos) continue;
    if (ReadRecordsFile(source.path.substr(0, slash) + "\\records.txt", text)) {
      AppendRecords(text, ScanRecordLine, records);
    }
  }
  SortRecordsNewestFirst(records);
  g_records = std::move(records);
}

// The caller must call EndTable only when this returns true. The array reference makes the
// compiler insist on exactly four captions, matching the column count given to BeginTable.
bool BeginRecordTable(const char* id, const char* const (&columns)[4]) {
  if (!ImGui::BeginTable(id, 4, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) return false;
  for (const char* column : columns) ImGui::TableSetupColumn(column);
  ImGui::TableHeadersRow();
  return true;
}

void DrawRecordsTab(const LauncherState& state) {
  double now = ImGui::GetTime();
  // The files are read again at most every three seconds, and only while this tab is drawn, so a
  // newly recorded level shows up without reopening the window.
  if (now - g_recordsReadAt > 3) {
    g_recordsReadAt = now;
    ReadAllRecords(state);
  }
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(ThemeDimText,
                     "Every level you complete is recorded here: how long it took and how many enemies you defeated.");
  ImGui::PopTextWrapPos();
  if (g_records.empty()) {
    ImGui::TextColored(ThemeDimText, "Complete a level in any of the games and it appears here.");
    return;
  }
  DrawSectionHeading("Best");
  if (BeginRecordTable("best", {"Level", "Fastest", "Most enemies", "Times"})) {
    for (const BestRecordRow& row : BestRecordRows(g_records)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(LevelNameForId(row.level).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(RecordTimeText(row.fastest).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%llu", static_cast<unsigned long long>(row.mostEnemies));
      ImGui::TableNextColumn();
      ImGui::Text("%d", row.times);
    }
    ImGui::EndTable();
  }
  DrawSectionHeading("Latest");
  if (BeginRecordTable("runs", {"When", "Level", "Time", "Enemies"})) {
    // The list is sorted newest first, so the first 25 entries are the latest runs.
    for (size_t i = 0; i < g_records.size() && i < 25; ++i) {
      const LevelRecord& r = g_records[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextColored(ThemeDimText, "%s", r.when.c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%s%s", LevelNameForId(r.level).c_str(), r.fate ? "  (Fate)" : "");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(RecordTimeText(r.seconds).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%llu", static_cast<unsigned long long>(r.enemies));
    }
    ImGui::EndTable();
  }
}

// An unknown tag comes back as the same pointer, so the result lives only as long as the argument
// does.
const char* GameTitleOfTag(const char* tag) {
  const std::string t = tag;
  if (t == "belmark") return "Belmark";
  if (t == "saldris") return "Saldris";
  if (t == "quennet") return "Quennet";
  if (t == "olvorn") return "Olvorn";
  return tag;
}

void DrawLoreTab(const LauncherState& state) {
  const float s = InterfaceScale;
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(ThemeDimText, "A page for every level, written as you complete it.");
  const char* lastTag = nullptr;
  for (const JourneyLevel& level : kJourneyLevels) {
    // A heading is drawn whenever the tag differs from the previous level's, so kJourneyLevels has
    // to keep each game's levels together or a heading would repeat. The text is compared, as
    // equal tags need not share a pointer.
    if (!lastTag || std::string(lastTag) != level.gameTag) DrawSectionHeading(GameTitleOfTag(level.gameTag));
    lastTag = level.gameTag;
    bool done = IsLevelCompleted(state, level.gameTag, level.levelId);
    ImGui::TextColored(done ? ThemeBrightAccent : ThemeDimText, "%s", level.name);
    PushInterfaceFont(SmallFont);
    ImGui::Indent(18 * s);
    ImGui::TextColored(done ? ThemeText : ThemeDimText, "%s", done ? level.lore : "Complete this level to read its page.");
    ImGui::Unindent(18 * s);
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 4 * s));
  }
  ImGui::PopTextWrapPos();
}

void DrawTabPage(LauncherState& state, int tab) {
  switch (tab) {
    case 0: DrawTitlesTab(state); break;
    case 1: DrawQuestsTab(state); break;
    case 2: DrawJourneyMap(state); break;
    case 3: DrawRecordsTab(state); break;
    case 4: DrawVirtuesTab(state); break;
    case 5: DrawLoreTab(state); break;
    default: DrawMinstrelTab(state); break;
  }
}

void GoBack(LauncherState& state) {
  state.showFront = true;
  state.journeyOpen = false;
  // Music goes off only for a stored "0"; an empty value counts as on.
  SetMusicEnabled(ReadLauncherValue("Front", "Music", "") != "0");
  RequestMusic(0, "");
}

}  // namespace

void DrawJourneyWindow(LauncherState& state, float width, float height) {
  const float s = InterfaceScale;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 corner = ImGui::GetWindowPos();

  ImFont* title = TitleFont ? TitleFont : ImGui::GetFont();
  // Half the size the font was loaded at, times the current font scale: a title font loaded at 64
  // is drawn at 32 when that scale is 1.
  const float titleSize = title->LegacySize * 0.5f * ImGui::GetStyle().FontScaleMain;
  const ImVec2 at(corner.x + 28 * s, corner.y + 16 * s);
  const char* heading = Translate("The Journey");
  dl->AddText(title, titleSize, ImVec2(at.x + 1.5f * s, at.y + 1.5f * s), IM_COL32(0, 0, 0, 110), heading);
  dl->AddText(title, titleSize, at, ImGui::ColorConvertFloat4ToU32(ThemeBrightAccent), heading);

  // At scale 1 a window 1280 wide gets the full 760, centred with 260 on each side; one 700 wide
  // gets 640, with 30 on each side.
  const float panelW = std::min(760 * s, width - 60 * s);
  const float x0 = corner.x + (width - panelW) / 2, y0 = corner.y + 84 * s;
  const float x1 = x0 + panelW, y1 = corner.y + height - 80 * s;
  FillNotchedPanel(dl, x0, y0, x1, y1, IM_COL32(15, 14, 13, 199));

  const float inset = 9.5f * s;
  ImGui::SetCursorScreenPos(ImVec2(x0 + inset, y0 + inset));
  // BeginChild reads a size of zero or less as relative to the space left, so a tiny window is
  // held to at least 1 pixel each way.
  if (ImGui::BeginChild("journey", ImVec2(std::max(1.0f, x1 - x0 - 2 * inset), std::max(1.0f, y1 - y0 - 2 * inset)),
                        ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                        ImGuiWindowFlags_NoBackground)) {
    SetLabelColumn(std::max(ImGui::GetContentRegionAvail().x * 0.32f, 200 * s));
    PushInterfaceFont(SmallHeadingFont);
    int step = ShoulderTabStep(state);
    // Adding kTabCount keeps the remainder from going negative: a step of -1 from tab 0 gives 6,
    // and +1 from tab 6 gives 0.
    if (step != 0) g_requestedTab = (g_journeyTab + step + kTabCount) % kTabCount;
    // The tab bar opens a requested tab from the next frame on: until then its page stays empty.
    const bool requested = g_requestedTab >= 0 && g_requestedTab < kTabCount;
    // Set before DrawTabBar, so the drawn captions show the new tab in the same frame.
    if (requested) g_journeyTab = g_requestedTab;
    const float tabWidth = DrawTabBar(kTabLabels, kTabCount, g_journeyTab);
    if (ImGui::BeginTabBar("jtabs")) {
      for (int i = 0; i < kTabCount; ++i) {
        std::string label = std::string(kTabLabels[i]) + kTabIds[i];
        ImGui::SetNextItemWidth(tabWidth);
        ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoTooltip | (i == g_requestedTab ? ImGuiTabItemFlags_SetSelected : 0);
        // The row above drew the captions: the library's own tab items only take clicks and the focus.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
        const bool open = ImGui::BeginTabItem(label.c_str(), nullptr, flags);
        ImGui::PopStyleColor();
        // With a step from tab 2 to 3, the library still opens 2 in this frame. Taking that as the
        // current tab would undo the request, so the page is skipped; EndTabItem is still due
        // because BeginTabItem returned true.
        if (open && requested && i != g_journeyTab) {
          ImGui::EndTabItem();
        } else if (open) {
          g_journeyTab = i;
          FocusAfterTabSwitch();
          PushInterfaceFont(BodyFont);
          ImGui::BeginChild("jtab", ImVec2(0, 0), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground);
          const int fade = ScrollFadeMark();
          DrawTabPage(state, i);
          // Space under the page's last row, so that it can be scrolled clear of the bottom edge.
          ImGui::Dummy(ImVec2(0, kJourneyPageGap * s));
          FadeScrolledTop(fade);
          ImGui::EndChild();
          ImGui::PopFont();
          ImGui::EndTabItem();
        }
      }
      ImGui::EndTabBar();
    }
    // Cleared only after the loop, since every tab compares itself with it. Left set, it would
    // select the same tab each frame and override clicks.
    g_requestedTab = -1;
    PopTabBarStyle();
    ImGui::PopFont();
  }
  // Outside the condition because EndChild is due whatever BeginChild returned, unlike EndTabBar
  // and EndTabItem.
  ImGui::EndChild();
  DrawPanelOrnaments(dl, x0, y0, x1, y1);

  ImGui::SetCursorScreenPos(ImVec2(corner.x + 40 * s, corner.y + height - 60 * s));
  bool back = StyledSmallButton("\xe2\x80\xb9  Games##jback", 130 * s, 36 * s, true);
  // While any popup is open, BackPressed isn't even asked, so a press meant to close the popup
  // doesn't leave the journey as well.
  bool noPopup = !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (back || (noPopup && BackPressed())) GoBack(state);
}
