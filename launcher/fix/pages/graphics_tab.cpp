// The PC edition's Graphics tab: the preset and the recommendation for this PC, the picture, the
// view, the game's own detail settings and the movies.
#include <cmath>
#include <string>
#include <vector>

#include "fix/displays.h"
#include "fix/fix_settings.h"
#include "fix/pages.h"
#include "fix/pages/page_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/ports.h"
#include "ports/recommended_settings.h"
#include "ports/report_text.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

// Kept for the launcher's life: what Undo of the recommendation puts back.
struct Recommendation {
  // False until the first draw has filled undo with real settings in place of the default ones.
  bool copied = false;
  // A copy of the whole FixSettings, not only of the values a preset sets.
  FixSettings undo;
  // The preset number last applied from the recommendation, or -1 before that has happened.
  int applied = -1;
  // Lasts only while the settings still match the applied preset; DrawRecommendation withdraws it
  // otherwise.
  bool undoOffered = false;
};
Recommendation g_recommendation;

// The place in this table is the preset number that MatchFixGraphicsPreset and
// ApplyFixGraphicsPreset use, so the order must not change on its own. Custom is number 4.
const char* const kPresetNames[5] = {"Original", "Balanced", "High", "Ultra", "Custom"};
// Runs parallel to the names. The 0 for Custom keeps it from being offered as a choice, while its
// name can still be shown as the current state.
const unsigned char kPresetsOffered[5] = {1, 1, 1, 1, 0};

// Compares the preset the settings match now with the one worked out for this PC, offers the
// change, and handles both its use and its undoing. It runs in every frame, so what must last is
// kept in g_recommendation.
void DrawRecommendation(LauncherState& state) {
  FixSettings& fix = state.fix;
  Recommendation& r = g_recommendation;
  const PcRating& rating = RatePc();
  const int recommended = RecommendedPreset(rating.tier, rating.screenWidth, rating.refresh);
  // Guarantees that undo never holds bare defaults, even before a recommendation has been applied.
  if (!r.copied) {
    r.undo = fix;
    r.copied = true;
  }
  const int current = MatchFixGraphicsPreset(fix);
  // If preset 2 was applied and a later change makes the settings match 4, Undo is withdrawn,
  // because it would throw that later choice away.
  if (r.undoOffered && current != r.applied) r.undoOffered = false;
  std::vector<std::string> changes;
  // Stays empty when the recommended preset is already in use, so there is no change to name.
  if (current != recommended)
    changes.push_back(std::string(Translate("Preset")) + ": " + Translate(kPresetNames[recommended]));
  bool undo = false;
  if (DrawRecommendedSettings("pc", changes, r.undoOffered, &undo)) {
    // The copy must be taken before the preset overwrites the settings, or Undo would put back the
    // preset itself. Recording the applied number keeps the offer alive through the comparison in
    // the next frame.
    r.undo = fix;
    ApplyFixGraphicsPreset(fix, recommended);
    r.applied = recommended;
    r.undoOffered = true;
  } else if (undo) {
    // Everything in FixSettings goes back, including values that belong to other tabs.
    fix = r.undo;
    r.undoOffered = false;
  }
}

}  // namespace

// Draws the rows from top to bottom and changes state.fix as each control is used. Rows further
// down therefore see what was changed above them in the same frame.
void DrawFixGraphicsTab(LauncherState& state) {
  FixSettings& fix = state.fix;
  // Read once, so the warning and the greyed rows go by the same result within a frame.
  const VulkanProbeInfo probe = VulkanProbeResult();
  // State 2 is a Vulkan that is too old and 3 is no Vulkan driver, as the two messages below tell.
  // Other states leave the options usable.
  const bool vulkanUnusable = probe.state == 2 || probe.state == 3;

  DrawSectionHeading("Quality");
  BeginSettingRow("Preset",
                  "Original: the game as it looked when it came out, without anti-aliasing or filtering.\n"
                  "Balanced: light anti-aliasing and filtering, for older graphics cards.\n"
                  "High: 4x anti-aliasing and sharp textures.\n"
                  "Ultra: 8x anti-aliasing and stronger sharpening. It can stutter at 1440p and above in foggy "
                  "scenes above about 120 fps; High is advised for 144-240 fps.\n"
                  "Custom: shown when single settings are changed.");
  // No preset number is stored. It is worked out from the single settings in each frame, which is
  // how a change further down turns the choice into Custom.
  int preset = MatchFixGraphicsPreset(fix);
  if (ChoiceCombo("preset", &preset, kPresetNames, 5, kPresetsOffered)) ApplyFixGraphicsPreset(fix, preset);
  EndSettingRow();
  // Comes after the combo, so a preset picked there is already in the settings when the
  // recommendation compares them.
  DrawRecommendation(state);

  DrawSectionHeading("Image");
  // Drawn before the disabled block, so the explanation itself isn't greyed.
  if (vulkanUnusable) {
    PushInterfaceFont(SmallFont);
    ImGui::PushStyleColor(ImGuiCol_Text, StatusOrange);
    ImGui::TextWrapped("%s",
                       probe.state == 2
                           ? "Your graphics driver's Vulkan is too old for the Vulkan renderer (DXVK needs Vulkan "
                             "1.4), so the game uses Windows' own Direct3D 8 and the greyed-out options can't work. "
                             "A newer graphics driver may fix this."
                           : "No Vulkan graphics driver was found, so the game uses Windows' own Direct3D 8 and the "
                             "greyed-out options can't work. Installing your graphics card maker's latest driver "
                             "may fix this.");
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  static const char* const kMsaa[4] = {"Off", "2x", "4x", "8x"};
  BeginSettingRow("Anti-aliasing",
                  "Multisample anti-aliasing (MSAA) smooths jagged edges. 8x is heavy at high frame rates, and 4x "
                  "looks almost the same.");
  // The combo works with places in the list and the setting holds another number, so it is
  // converted both ways. It is written back only after a choice, so drawing the tab never alters
  // it.
  int msaa = MsaaIndex(fix.msaa);
  if (ChoiceCombo("msaa", &msaa, kMsaa, 4, nullptr)) fix.msaa = PowerOfIndex(msaa);
  EndSettingRow();

  // Greys the rows from texture filtering to brightness, for an unusable Vulkan or when the native
  // renderer is chosen. Their values are kept. Anti-aliasing stands before it and stays usable.
  ImGui::BeginDisabled(vulkanUnusable || fix.nativeRenderer);
  static const char* const kFiltering[5] = {"Off", "2x", "4x", "8x", "16x"};
  BeginSettingRow("Texture filtering", "Anisotropic filtering: keeps ground and walls sharp at a distance.");
  int filtering = AnisotropicIndex(fix.anisotropicFiltering);
  if (ChoiceCombo("filtering", &filtering, kFiltering, 5, nullptr)) fix.anisotropicFiltering = PowerOfIndex(filtering);
  EndSettingRow();

  BeginSettingRow("Texture sharpness", "Shows textures at higher detail sooner. Too high can shimmer.");
  // The slider shows a percentage made from the stored bias. The bias is replaced only when the
  // slider reports a change, so a value between two whole percentages isn't rounded by just being
  // shown.
  int sharpness = TextureSharpness(fix.textureLodBias);
  // At 0 the format holds no placeholder, so the words stand in place of a number. The doubled
  // percent sign prints one.
  if (KeptSliderInt("##lodbias", &sharpness, 0, 100, sharpness == 0 ? "Game default" : "%d%%"))
    fix.textureLodBias = LodBiasOfSharpness(sharpness);
  EndSettingRow();

  BeginSettingRow("Sharpening",
                  "Makes the picture crisper; 0 turns it off. The [ key turns it on and off while you play. The HUD "
                  "and the menu pictures are sharpened to the resolution on their own.");
  KeptSliderInt("##sharpening", &fix.sharpening, 0, 100, fix.sharpening == 0 ? "Off" : "%d");
  EndSettingRow();

  static const char* const kLooks[4] = {"Original", "Film", "Vivid", "Dark fantasy"};
  BeginSettingRow("Colour look",
                  "Original: the game's own colours.\nFilm: richer contrast, cool shadows and warm highlights.\n"
                  "Vivid: stronger colour.\nDark fantasy: cooler and moodier, with less colour.\nThe ] key switches "
                  "between them while you play.");
  // The place in kLooks is stored as it is, so reordering the names would change what saved
  // settings mean.
  ChoiceCombo("colourlook", &fix.colourLook, kLooks, 4, nullptr);
  EndSettingRow();
  // The row is hidden for the original colours, where a strength has nothing to act on. The stored
  // strength stays and is back when a look is chosen.
  if (fix.colourLook != 0) {
    BeginSettingRow("Look strength", "How strongly the colour look is applied.");
    KeptSliderInt("##lookstrength", &fix.colourLookStrength, 10, 100, "%d%%");
    EndSettingRow();
  }

  BeginSettingRow("Brightness", "Added on top of the game's own Gamma option, which now also works in borderless.");
  float brightness = fix.brightness;
  // The words appear only at exactly 1.0, a value a float holds without error. At 1.25 the slider
  // shows "1.25".
  if (ImGui::SliderFloat("##brightness", &brightness, 0.5f, 2.0f, fix.brightness == 1.0f ? "Game's own" : "%.2f"))
    fix.brightness = brightness;
  EndSettingRow();
  ImGui::EndDisabled();

  DrawSectionHeading("View");
  BeginSettingRow("Widescreen correction", "Shows more at the sides instead of stretching the 4:3 picture.");
  ImGui::Checkbox("##widescreen", &fix.widescreenFix);
  EndSettingRow();
  BeginSettingRow("Field of view",
                  "How wide the camera sees, in horizontal degrees. Wider shows more of the battle but makes "
                  "characters look further away.");
  int w = 0, h = 0;
  EffectiveResolution(state, w, h);
  // Built after the widescreen box has run, so it reflects a click there at once. The text serves
  // as the slider's format, so a percent sign in it would be read as a placeholder.
  const std::string view = FieldOfViewText(fix.fieldOfView, w, h, fix.widescreenFix, TranslateFormatHook);
  KeptSliderInt("##fieldofview", &fix.fieldOfView, 70, 150, view.c_str());
  EndSettingRow();

  DrawSectionHeading("Game detail");
  static const char* const kShadows[3] = {"Off", "Low", "High"};
  BeginSettingRow("Shadows",
                  "The game's own shadow setting. Low uses simple round shadows; High uses full character shadows.");
  // Stored by place: 0 is Off, 1 Low and 2 High.
  ChoiceCombo("shadows", &fix.gameShadows, kShadows, 3, nullptr);
  EndSettingRow();
  static const char* const kTextures[2] = {"Low", "High"};
  BeginSettingRow("Texture detail", "The game's own texture setting. Low uses smaller textures, for very old graphics cards.");
  // The setting is a bool while the combo needs an int to write to, so it passes through a local.
  int textures = fix.gameHighResTextures ? 1 : 0;
  if (ChoiceCombo("textures", &textures, kTextures, 2, nullptr)) fix.gameHighResTextures = textures != 0;
  EndSettingRow();
  static const char* const kEffects[3] = {"Low", "Medium", "High"};
  BeginSettingRow("Effects", "The game's own special effects setting (fire, magic, sparks).");
  ChoiceCombo("effects", &fix.gameSfxMode, kEffects, 3, nullptr);
  EndSettingRow();
  BeginSettingRow("Alternate cameras", "The game's own camera option: uses its alternative camera angles during play.");
  ImGui::Checkbox("##cameras", &fix.gameAlternateCameras);
  EndSettingRow();

  DrawSectionHeading("Movies");
  // "zoom", which older versions offered, is shown and kept as Fit.
  if (fix.movieDisplay > 2) fix.movieDisplay = 0;
  // The reset just above has to come first: the names end at place 2, and a stored 3 would point
  // past them.
  static const char* const kMovies[3] = {"Fit", "Stretch", "4:3"};
  BeginSettingRow("Movie display",
                  "Fit: cutscenes and the opening logos fill the width with correct proportions, and the trailer "
                  "is shown 4:3.\nStretch: the whole movie frame is stretched to the screen.\n4:3: every movie in "
                  "its original frame, with bars at the sides.");
  ChoiceCombo("moviedisplay", &fix.movieDisplay, kMovies, 3, nullptr);
  EndSettingRow();
  BeginSettingRow("Sharper cutscenes",
                  "The movies are only 512 x 480. This sharpens them at their own pixel size before they are "
                  "stretched to the screen; 0 shows them as the game always did.");
  KeptSliderInt("##sharpermovies", &fix.sharperMovies, 0, 100, fix.sharperMovies == 0 ? "Off" : "%d");
  EndSettingRow();
  BeginSettingRow("Skip any video", "Every movie can be skipped with Start, including cutscenes you have not seen yet.");
  ImGui::Checkbox("##skipany", &fix.allowSkippingAllVideos);
  EndSettingRow();
  BeginSettingRow("Skip opening logos", "Go straight to the menus at startup.");
  ImGui::Checkbox("##skiplogos", &fix.skipOpeningLogos);
  EndSettingRow();
  BeginSettingRow("Cutscene sound delay",
                  "Bluetooth speakers and headphones play sound late. This holds the picture back to match "
                  "(150-300 ms is typical). 0 = off.");
  // The value is in milliseconds and goes up to 500. At 0 the word Off replaces the number.
  KeptSliderInt("##audiodelay", &fix.cutsceneAudioDelay, 0, 500, fix.cutsceneAudioDelay == 0 ? "Off" : "%d ms");
  EndSettingRow();
  BeginSettingRow("Subtitles", nullptr);
  ImGui::Checkbox("##subtitles", &fix.gameSubtitles);
  EndSettingRow();
}
