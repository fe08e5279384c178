/*
 * Draws one settings row whose button opens a popup with this PC's rating and the caller's list of
 * changes. It runs anew on each frame, so the outcome of a click goes straight back to the caller
 * through the return value or the undo flag. Between frames it keeps just the two static flags
 * that can open the popup without a click.
 */
#include "ports/recommended_settings.h"

#include <cstdlib>

#include "imgui.h"
#include "ports/ports.h"
#include "ports/report_text.h"
#include "ui/translations.h"
#include "ui/widgets.h"

bool DrawRecommendedSettings(const std::string& idSuffix, const std::vector<std::string>& changes,
                             bool undoAvailable, bool* undoClicked) {
  static bool openRead = false;
  static bool openAtStart = false;
  const PcRating& rating = RatePc();
  BeginSettingRow("",
                  "Looks at this PC's graphics card, video memory, screen and processor, and picks the settings that "
                  "should run the game smoothly. You see what changes before anything does.");
  // The environment is read once per process. The first row drawn after that uses up the flag,
  // whatever its suffix.
  if (!openRead) {
    openRead = true;
    openAtStart = std::getenv("LANTHORN_REC_OPEN") != nullptr;
  }
  std::string popup = "recpop" + idSuffix;
  std::string button = std::string(Translate("Recommended for this PC")) + "##rec" + idSuffix;
  if (ImGui::Button(button.c_str()) || openAtStart) {
    // Cleared at once, or the popup would be opened again on every frame and couldn't be closed.
    openAtStart = false;
    ImGui::OpenPopup(popup.c_str());
  }
  if (undoAvailable) {
    ImGui::SameLine();
    std::string undo = std::string(Translate("Undo")) + "##recundo" + idSuffix;
    // The flag is never set to false here, so the caller has to clear it first. With a null
    // pointer the click is dropped.
    if (ImGui::Button(undo.c_str()) && undoClicked) *undoClicked = true;
  }
  bool apply = false;
  if (ImGui::BeginPopup(popup.c_str())) {
    const ImVec4& highlight = ThemeBrightAccent;
    ImGui::TextColored(highlight, "%s", Translate("This PC"));
    ImGui::Text("%s%s, %u MB", rating.adapterName.empty() ? Translate("Unknown graphics card") : rating.adapterName.c_str(),
                rating.integrated ? Translate(" (built-in)") : "", rating.videoMemoryMiB);
    ImGui::Text(Translate("Screen %dx%d at %d Hz, %d processor threads"), rating.screenWidth, rating.screenHeight,
                rating.refresh, rating.processors);
    ImGui::Text(Translate("Rated: %s"), Translate(PcTierName(rating.tier)));
    ImGui::Separator();
    if (changes.empty()) {
      ImGui::TextUnformatted(Translate("Your settings already match the recommendation."));
      if (ImGui::Button(Translate("Close"))) ImGui::CloseCurrentPopup();
    } else {
      ImGui::TextColored(highlight, "%s", Translate("Will change"));
      for (const std::string& change : changes) ImGui::BulletText("%s", change.c_str());
      if (ImGui::Button(Translate("Apply"))) {
        apply = true;
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button(Translate("Close"))) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  EndSettingRow();
  return apply;
}
