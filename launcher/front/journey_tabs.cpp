#include "front/journey_tabs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/journey.h"
#include "front/journey_records.h"
#include "front/journey_tables.h"
#include "front/music_readers.h"
#include "imgui.h"
#include "ports/launcher_values.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

const ImVec4 kText(234 / 255.f, 223 / 255.f, 200 / 255.f, 1);
const ImVec4 kMuted(168 / 255.f, 152 / 255.f, 124 / 255.f, 1);
const ImVec4 kGold(232 / 255.f, 196 / 255.f, 112 / 255.f, 1);
const ImVec4 kAmber(206 / 255.f, 166 / 255.f, 78 / 255.f, 1);
const ImVec4 kGreen(150 / 255.f, 190 / 255.f, 110 / 255.f, 1);

void Wrapped(const ImVec4& colour, const char* text) {
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(colour, "%s", text);
  ImGui::PopTextWrapPos();
}

void Bar(float fraction, const ImVec4& fill, const char* overlay, float width) {
  const float s = InterfaceScale;
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fill);
  ImGui::ProgressBar(fraction, ImVec2(width * s, 20 * s), overlay);
  ImGui::PopStyleColor();
}

// The decimal digits at the start of the text; 0 without any, the largest value when too long.
uint64_t ParseUnsigned(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    unsigned d = static_cast<unsigned>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return UINT64_MAX;
    value = value * 10 + d;
  }
  return value;
}

struct KillDeed {
  const char* id;
  uint64_t goal;
};
const KillDeed kKillDeeds[] = {{"kills_100", 100}, {"kills_250", 250}, {"kills_500", 500},
                               {"kills_1000", 1000}, {"kills_5000", 5000}};

// The locations of the tile's entries of one kind, the first one first, one a line.
std::string LocationsOfKind(const LauncherState& state, int tile, GameKind kind) {
  std::string text;
  bool first = true;
  for (int index : GamesForTile(state, tile)) {
    const GameEntry& g = state.games[static_cast<size_t>(index)];
    if (g.kind != kind) continue;
    if (!first) text += '\n';
    text += g.location;
    first = false;
  }
  return text;
}

}  // namespace

void DrawQuestsTab(LauncherState& state) {
  const float s = InterfaceScale;
  Wrapped(kMuted,
          "Three quests a day and two a week. Play any of the games with the launcher open; progress counts from "
          "the start of the day or the week.");
  for (int period = 0; period < 2; ++period) {
    const bool weekly = period == 1;
    DrawSectionHeading(weekly ? "This week" : "Today");
    const char p = weekly ? 'W' : 'D';
    std::vector<Quest> quests = BuildQuests(state, weekly);
    for (size_t n = 0; n < quests.size(); ++n) {
      const Quest& q = quests[n];
      char key[32];
      std::snprintf(key, sizeof key, "%cb%zu", p, n);
      const uint64_t start = ParseUnsigned(ReadLauncherValue("Quests", key, "0"));
      const uint64_t now = QuestProgress(state, q);
      const uint64_t gained = now > start ? std::min(now - start, q.target) : 0;
      std::snprintf(key, sizeof key, "%cd%zu", p, n);
      const bool done = ReadLauncherValue("Quests", key, "0") == "1";
      ImGui::PushID(static_cast<int>(period * 16 + n));
      ImGui::TextColored(done ? kGreen : kText, "%s %s", done ? "+" : "-", q.text.c_str());
      ImGui::Indent(18 * s);
      char overlay[64];
      std::snprintf(overlay, sizeof overlay, "%llu / %llu", static_cast<unsigned long long>(done ? q.target : gained),
                    static_cast<unsigned long long>(q.target));
      const float fraction = done ? 1.0f : q.target ? static_cast<float>(gained) / static_cast<float>(q.target) : 0.0f;
      Bar(fraction, done ? kGreen : kAmber, overlay, 260);
      ImGui::Unindent(18 * s);
      ImGui::PopID();
    }
  }
  DrawSectionHeading("Quests completed");
  const int32_t doneCount = ReadQuestsDone();
  ImGui::Text("%d", doneCount);
  for (const QuestTitle& t : kQuestTitles) {
    const bool reached = doneCount >= t.quests;
    ImGui::TextColored(reached ? kGold : kMuted, "%s", reached ? "+" : "-");
    ImGui::SameLine();
    ImGui::Text("%d quests: the title %s", t.quests, Translate(t.title));
  }
}

void DrawTitlesTab(LauncherState& state) {
  const float s = InterfaceScale;
  const std::string current = ReadLauncherValue("Journey", "Title", "");
  DrawSectionHeading("Title");
  const std::vector<AchievementsSource> sources = ListAchievementsFiles(state);
  std::vector<std::string> titles;
  for (const AchievementsSource& source : sources) {
    for (const AchievementEntry& e : ReadAchievementsFile(source.path).entries) {
      if (!e.unlocked.empty() && std::find(titles.begin(), titles.end(), e.name) == titles.end()) {
        titles.push_back(e.name);
      }
    }
  }
  const int32_t questsDone = ReadQuestsDone();
  for (const QuestTitle& t : kQuestTitles) {
    if (questsDone >= t.quests) titles.push_back(t.title);
  }
  BeginSettingRow("Your title",
                  "Shown under Lanthorn on the front screen. Every deed you've earned in any of the games gives you "
                  "its name as a title.");
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##title", current.empty() ? "(none)" : current.c_str())) {
    if (ImGui::Selectable("(none)", current.empty())) WriteLauncherValue("Journey", "Title", "");
    for (size_t i = 0; i < titles.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(titles[i].c_str(), titles[i] == current)) WriteLauncherValue("Journey", "Title", titles[i]);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
  if (titles.empty()) Wrapped(kMuted, "Earn a deed in any of the games to take its name as your title.");

  for (size_t si = 0; si < sources.size(); ++si) {
    const AchievementsSource& source = sources[si];
    const AchievementsFile& file = ReadAchievementsFile(source.path);
    int earned = 0;
    for (const AchievementEntry& e : file.entries) earned += e.unlocked.empty() ? 0 : 1;
    char heading[128];
    if (file.entries.empty()) {
      std::snprintf(heading, sizeof heading, "%s", source.title.c_str());
    } else {
      std::snprintf(heading, sizeof heading, "%s  -  %d of %d", source.title.c_str(), earned,
                    static_cast<int>(file.entries.size()));
    }
    ImGui::PushID(static_cast<int>(si));
    DrawSectionHeading(heading);
    ImGui::PushTextWrapPos(0);
    if (file.entries.empty()) {
      ImGui::TextColored(kMuted, "Play the game once and its deeds appear here.");
    } else {
      if (file.enemiesDefeated != 0) {
        ImGui::TextColored(kMuted, "Enemies defeated: %llu", static_cast<unsigned long long>(file.enemiesDefeated));
      }
      for (size_t ei = 0; ei < file.entries.size(); ++ei) {
        const AchievementEntry& e = file.entries[ei];
        const bool got = !e.unlocked.empty();
        if (got) {
          ImGui::TextColored(kGold, "+ %s", e.name.c_str());
          ImGui::SameLine();
          PushInterfaceFont(SmallFont);
          ImGui::TextColored(kMuted, "  %s", e.unlocked.c_str());
          ImGui::PopFont();
        } else {
          ImGui::TextColored(kMuted, "- %s", e.name.c_str());
        }
        PushInterfaceFont(SmallFont);
        ImGui::Indent(18 * s);
        ImGui::TextColored(kMuted, "%s", e.description.c_str());
        if (!got) {
          for (const KillDeed& k : kKillDeeds) {
            if (e.id != k.id) continue;
            const uint64_t have = std::min(file.enemiesDefeated, k.goal);
            char overlay[64];
            std::snprintf(overlay, sizeof overlay, "%llu / %llu", static_cast<unsigned long long>(have),
                          static_cast<unsigned long long>(k.goal));
            ImGui::PushID(static_cast<int>(ei));
            Bar(static_cast<float>(have) / static_cast<float>(k.goal), kAmber, overlay, 260);
            ImGui::PopID();
          }
        }
        ImGui::Unindent(18 * s);
        ImGui::PopFont();
      }
    }
    ImGui::PopTextWrapPos();
    ImGui::PopID();
  }
}

void DrawVirtuesTab(LauncherState& state) {
  const float s = InterfaceScale;
  int32_t dealt = 100, taken = 100;
  VirtueBonuses(state, dealt, taken);
  bool virtuesOn = ReadVirtuesOn();
  Wrapped(kMuted,
          "Your deeds across the games raise your virtues. Each virtue has ranks, earned by one kind of deed. Slot up "
          "to three for their full bonus; the others still give a little. Virtues are off unless you turn them on, "
          "so that each game plays as it was made.");
  DrawSectionHeading("Virtues");
  BeginSettingRow("Use my virtues",
                  "On: the game you start next gets your virtues, on top of its Damage settings. Off: no change to "
                  "any game.");
  if (ImGui::Checkbox("##virtues", &virtuesOn)) WriteLauncherValue("Journey", "Virtues", virtuesOn ? "1" : "0");
  EndSettingRow();
  ImGui::TextColored(kGold, "Now: your hits do %d%% of their damage, you take %d%%.", dealt, taken);
  int slotted = 0;
  for (int v = 0; v < kVirtueCount; ++v) slotted += IsVirtueSlotted(v) ? 1 : 0;
  for (int v = 0; v < kVirtueCount; ++v) {
    const Virtue& virtue = kVirtues[v];
    const bool isSlotted = IsVirtueSlotted(v);
    const int32_t rank = VirtueRank(state, v);
    ImGui::PushID(v);
    ImGui::Dummy(ImVec2(0, 4 * s));
    bool check = isSlotted;
    ImGui::BeginDisabled(!isSlotted && slotted >= 3);
    if (ImGui::Checkbox("##slot", &check)) {
      std::string slots;
      for (int w = 0; w < kVirtueCount; ++w) {
        if (!(w == v ? check : IsVirtueSlotted(w))) continue;
        if (!slots.empty()) slots += ",";
        slots += kVirtues[w].id;
      }
      WriteLauncherValue("Journey", "Slots", slots);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextColored(isSlotted ? kGold : kText, "%s", virtue.name);
    ImGui::SameLine(0, 0);
    char rankText[96];
    FormatText(rankText, sizeof rankText, TranslateFormatHook("rank %d of %d"), rank, virtue.maxRank);
    ImGui::TextColored(kMuted, "  %s", rankText);
    PushInterfaceFont(SmallFont);
    ImGui::Indent(30 * s);
    char overlay[32];
    std::snprintf(overlay, sizeof overlay, "%d / %d", rank, virtue.maxRank);
    Bar(virtue.maxRank > 0 ? static_cast<float>(rank) / static_cast<float>(virtue.maxRank) : 0.0f, kAmber, overlay,
        220);
    char effect[96] = "";
    if (virtue.dealt > 0 && virtue.taken > 0) {
      FormatText(effect, sizeof effect, TranslateFormatHook("+%g%% damage dealt, -%g%% damage taken"), virtue.dealt,
                 virtue.taken);
    } else if (virtue.dealt > 0) {
      FormatText(effect, sizeof effect, TranslateFormatHook("+%g%% damage dealt"), virtue.dealt);
    } else if (virtue.taken > 0) {
      FormatText(effect, sizeof effect, TranslateFormatHook("-%g%% damage taken"), virtue.taken);
    }
    char line[384];
    FormatText(line, sizeof line,
               TranslateFormatHook("Each rank, slotted: %s. Unslotted: +0.2%% damage dealt a rank. Ranked by %s."),
               effect, Translate(virtue.rankedBy));
    Wrapped(kMuted, line);
    ImGui::Unindent(30 * s);
    ImGui::PopFont();
    ImGui::PopID();
  }
  char count[160];
  FormatText(count, sizeof count,
             TranslateFormatHook("%d of %d slotted. All together at most +30%% damage dealt and -30%% damage taken."),
             slotted, 3);
  Wrapped(kMuted, count);

  DrawSectionHeading("Fate");
  BeginSettingRow("Fate",
                  "A harder road: enemies hit 50% harder and take 25% more to bring down. Every enemy counts twice "
                  "towards the kill deeds, and Fate has two deeds of its own.");
  bool fate = ReadFateOn();
  if (ImGui::Checkbox("##fate", &fate)) WriteLauncherValue("Journey", "Fate", fate ? "1" : "0");
  EndSettingRow();
  DrawSectionHeading("Covenry");
  BeginSettingRow("Covenry bonus",
                  "In Quennet's co-op, while both players are fighting (each has landed a hit in the last 5 seconds), "
                  "both players' hits do 10% more.");
  bool covenry = ReadLauncherValue("Journey", "Covenry", "0") == "1";
  if (ImGui::Checkbox("##covenry", &covenry)) WriteLauncherValue("Journey", "Covenry", covenry ? "1" : "0");
  EndSettingRow();
}

void DrawMinstrelTab(LauncherState& state) {
  const float s = InterfaceScale;
  static std::string archiveKey = "-";
  static std::vector<std::string> pieces;
  const std::string belmark = LocationsOfKind(state, 0, kKindBelmarkXbox);
  const std::string saldris = LocationsOfKind(state, 1, kKindSaldrisXbox);
  const std::string olvorn = LocationsOfKind(state, 3, kKindOlvornXbox);
  if (belmark != archiveKey) {
    archiveKey = belmark;
    pieces = belmark.empty() ? std::vector<std::string>() : ListMusicArchive(belmark);
  }
  const std::string playing = CurrentMusicPiece();
  Wrapped(kMuted,
          "The games' own music, played from your copies of them. Choose a piece to play it; it loops until you "
          "choose another or stop it.");
  if (StyledSmallButton("Stop##minstrel", 110 * s, 30 * s)) RequestMusic(0, "");

  DrawSectionHeading("Saldris");
  if (saldris.empty()) {
    ImGui::TextColored(kMuted, "Add Saldris to hear its music.");
  } else if (ImGui::Selectable("Main menu theme##saldris", false)) {
    SetMusicEnabled(true);
    RequestMusic(1, saldris);
  }
  DrawSectionHeading("Olvorn");
  if (olvorn.empty()) {
    ImGui::TextColored(kMuted, "Add Olvorn to hear its music.");
  } else if (ImGui::Selectable("Main menu theme##olvorn", false)) {
    SetMusicEnabled(true);
    RequestMusic(4, olvorn);
  }
  DrawSectionHeading("Belmark");
  if (belmark.empty()) {
    ImGui::TextColored(kMuted, "Add Belmark to hear its music.");
  } else if (pieces.empty()) {
    Wrapped(kMuted, "Its music archive (Scenes\\Media\\Music2.xpa) couldn't be read from your copy.");
  } else {
    // Only the visible lines are laid out: an archive may list tens of thousands of names.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(pieces.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::string& name = pieces[static_cast<size_t>(i)];
        const std::string label = MinstrelDisplayName(name) + "##" + name;
        const bool isPlaying = name == playing;
        if (isPlaying) ImGui::PushStyleColor(ImGuiCol_Text, kGold);
        ImGui::PushID(i);
        const bool clicked = ImGui::Selectable(label.c_str(), isPlaying);
        ImGui::PopID();
        if (isPlaying) ImGui::PopStyleColor();
        if (clicked) {
          SetMusicEnabled(true);
          RequestMusicPiece(belmark, name);
        }
      }
    }
  }
}
