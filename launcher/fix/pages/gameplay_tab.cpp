// The PC edition's Gameplay tab and the achievements list of an achievements.txt.
#include <string>

#include "front/achievements.h"
#include "front/journey.h"
#include "fix/pages.h"
#include "fix/pages/page_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

// Shared by callers that want the count inside a section heading and callers that have drawn their
// own heading and want it as a plain line. Both forms then draw the same rows.
void DrawAchievementsList(const std::string& path, bool asHeading) {
  const float s = InterfaceScale;
  // The journey's reader: the file is read again when 2 seconds have passed, and one cut off while
  // a game writes it keeps the last whole reading.
  const AchievementsFile& file = ReadAchievementsFile(path);
  int earned = 0;
  // An entry counts as earned when its unlocked text isn't empty. The rows below use the same
  // test, so the count and the plus signs agree.
  for (const AchievementEntry& e : file.entries) earned += e.unlocked.empty() ? 0 : 1;
  const int total = static_cast<int>(file.entries.size());
  if (asHeading) {
    // With no entries the heading carries no count, which avoids "0 of 0 earned".
    if (total == 0) {
      DrawSectionHeading("Achievements");
    } else {
      char title[160];
      // The format is translated before it is filled, so a translation has to take the same two
      // whole numbers. With 3 of 40 unlocked the English text reads "Achievements  -  3 of 40
      // earned".
      FormatText(title, sizeof title, TranslateFormatHook("Achievements  -  %d of %d earned"), earned, total);
      DrawSectionHeading(title);
    }
  } else if (total > 0) {
    ImGui::TextColored(ThemeBrightAccent, "%d of %d earned", earned, total);
  }
  // A wrap position of 0 wraps at the edge of the content area. It covers both branches below and
  // is popped once after them.
  ImGui::PushTextWrapPos(0.0f);
  // A file that exists but holds no entries gets the same hint as a missing one.
  if (file.exists && total > 0) {
    if (file.enemiesDefeated != 0)
      ImGui::TextColored(ThemeDimText, "Enemies defeated: %llu", static_cast<unsigned long long>(file.enemiesDefeated));
    for (size_t i = 0; i < file.entries.size(); ++i) {
      const AchievementEntry& e = file.entries[i];
      ImGui::PushID(static_cast<int>(i));
      if (!e.unlocked.empty()) {
        // Names and descriptions from the file are passed as arguments, never as the format, so a
        // percent sign in them is printed as it stands.
        ImGui::TextColored(ThemeBrightAccent, "%s %s", "+", e.name.c_str());
        ImGui::SameLine();
        PushInterfaceFont(SmallFont);
        ImGui::TextColored(ThemeDimText, "  %s", e.unlocked.c_str());
        ImGui::PopFont();
      } else {
        ImGui::TextColored(ThemeDimText, "%s %s", "-", e.name.c_str());
      }
      PushInterfaceFont(SmallFont);
      // Indent and Unindent must use the same scaled width, or each row would start further to the
      // side than the one before.
      ImGui::Indent(18 * s);
      ImGui::TextColored(ThemeDimText, "%s", e.description.c_str());
      ImGui::Unindent(18 * s);
      ImGui::PopFont();
      ImGui::PopID();
    }
  } else {
    ImGui::TextColored(ThemeDimText, "%s",
                       "Play the game once and its achievements appear here. They're earned as you play, including "
                       "what your saved progress already holds.");
  }
  ImGui::PopTextWrapPos();
}

// Each control writes straight into state.fix through the pointer it is given, so the new value is
// there for whatever reads the settings next. Nothing is written to a file here.
void DrawFixGameplayTab(LauncherState& state) {
  FixSettings& fix = state.fix;
  DrawSectionHeading("Difficulty");
  BeginSettingRow("Damage taken",
                  "How much damage you take, compared with the game. Works with the game's own difficulty setting: "
                  "half (50%) halves the damage at any difficulty, double (200%) doubles it.");
  // The label after ## isn't shown, since the row already has its title. DamageFormat gets the
  // value from before the slider runs, so wording that depends on the value follows one frame
  // after a drag.
  KeptSliderInt("##damagetaken", &fix.damageTaken, 10, 500, DamageFormat(fix.damageTaken));
  EndSettingRow();
  BeginSettingRow("Enemy damage",
                  "How much damage your hits do to enemies, compared with the game. Fights between other "
                  "characters, such as your allies and their enemies, stay as they are.");
  // The lower limit is 10 percent, so the range offered has no setting for no damage at all.
  KeptSliderInt("##enemydamage", &fix.enemyDamage, 10, 500, DamageFormat(fix.enemyDamage));
  EndSettingRow();

  DrawSectionHeading("Unlocks");
  BeginSettingRow("Unlock all levels and characters",
                  "Every level, the secret one included, and every character can be chosen from the start, as in "
                  "the game's developer builds. Turning it off again shows only what you've earned.");
  // This box and the one below are independent: ticking one neither changes nor greys the other,
  // although their effects overlap in the game.
  ImGui::Checkbox("##unlockall", &fix.unlockAll);
  EndSettingRow();
  BeginSettingRow("All heroes in completed levels",
                  "In a level you have already completed, the character select offers every hero, as the game "
                  "does once it is beaten. A level not yet completed keeps the game's own choice, and the level "
                  "with a fixed hero keeps its hero. With \"Unlock all levels and characters\" on, every hero is "
                  "offered everywhere, except one hero in that level, who does not load there.");
  ImGui::Checkbox("##allheroes", &fix.allHeroes);
  EndSettingRow();

  DrawSectionHeading("Achievements");
  BeginSettingRow("Achievement notes",
                  "A note in the corner of the screen when you earn an achievement. The PC version shows it with "
                  "the Vulkan renderer (the default).");
  ImGui::Checkbox("##notify", &fix.notify);
  EndSettingRow();
  // The heading is already drawn above, so the count is asked for as a line of its own.
  DrawAchievementsList(state.pcFolder + "\\QuennetFix\\achievements.txt", false);
}
