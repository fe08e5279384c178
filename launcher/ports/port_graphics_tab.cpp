// A port's Graphics tab: the port's graphics settings in a fixed order with fixed labels, the
// presets as one choice, rows that hide or grey out while another setting makes them meaningless,
// and every other graphics setting under "More".
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/port_page.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

const ImVec4 kDimColour(168 / 255.0f, 152 / 255.0f, 124 / 255.0f, 1.0f);

// One drawing of the tab: the live port's settings and the ids of the rows drawn.
struct GraphicsRows {
  LauncherState& state;
  std::vector<std::string> shown;

  const PortSettingDesc* Find(const char* key) const { return FindPortSetting(state.port, "graphics", key); }
  std::string Value(const PortSettingDesc& d) const { return PortSettingText(state.portLines, d); }
  void Write(const PortSettingDesc& d, const std::string& text) { SetTomlValue(state.portLines, d.section, d.key, text); }
  void Note(const PortSettingDesc& d) { NoteShownSetting(shown, d.section, d.key); }

  void ChoiceRow(const PortSettingDesc& d, const char* label, const char* help) {
    ImGui::PushID(d.key.c_str());
    const std::string c = UnquoteTomlValue(Value(d));
    BeginSettingRow(label, help);
    if (ImGui::BeginCombo("##c", ChoiceLabel(d, c).c_str())) {
      for (size_t i = 0; i < d.choices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool marked = d.choices[i] == c;
        if (ImGui::Selectable(ChoiceLabel(d, d.choices[i]).c_str(), marked)) Write(d, QuoteTomlString(d.choices[i]));
        if (marked) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    EndSettingRow();
    ImGui::PopID();
  }

  // Returns whether the box is ticked after this frame's click.
  bool CheckRow(const PortSettingDesc& d, const char* label, const char* help, bool enabled = true) {
    ImGui::PushID(d.key.c_str());
    bool on = Value(d) == "true";
    BeginSettingRow(label, help);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Checkbox("##b", &on)) Write(d, on ? "true" : "false");
    ImGui::EndDisabled();
    EndSettingRow();
    ImGui::PopID();
    return on;
  }

  // An integer slider over the described range; the format by the value shown.
  void PercentRow(const PortSettingDesc& d, const char* label, const char* help, const char* format,
                  const char* zeroFormat, const char* hundredFormat = nullptr) {
    ImGui::PushID(d.key.c_str());
    int v = std::atoi(UnquoteTomlValue(Value(d)).c_str());
    const char* shownFormat = v == 0 && zeroFormat ? zeroFormat : v == 100 && hundredFormat ? hundredFormat : format;
    BeginSettingRow(label, help);
    if (KeptSliderInt("##p", &v, static_cast<int>(d.minimum), static_cast<int>(d.maximum), shownFormat))
      Write(d, std::to_string(v));
    EndSettingRow();
    ImGui::PopID();
  }
};

const char* PresetDescription(const std::string& name) {
  if (name == "Original") return SelectedPort().presetNote;
  if (name == "Balanced") return "widescreen, light anti-aliasing and filtering, light sharpening.";
  if (name == "High") return "widescreen, 4x anti-aliasing, 16x texture filtering, sharper textures and sharpening.";
  if (name == "Ultra") return "8x anti-aliasing, and drawn at 150% resolution for an even cleaner picture.";
  return nullptr;
}

void DrawPresetRow(LauncherState& state) {
  const std::vector<PortPreset>& presets = state.port.presets;
  DrawSectionHeading("Quality");
  std::string help;
  for (const PortPreset& p : presets) {
    help += p.name;
    if (const char* d = PresetDescription(p.name)) help += TranslateString(": ") + Translate(d);
    help += "\n";
  }
  help += TranslateString("Custom: shown when you change individual settings.\nOnly Original changes the frame rate; "
                          "the others keep the one chosen on the Display tab.");
  const int current = CurrentPortPreset(state);
  BeginSettingRow("Preset", help.c_str());
  const char* preview = current < 0 ? Translate("Custom") : presets[static_cast<size_t>(current)].name.c_str();
  if (ImGui::BeginCombo("##preset", preview)) {
    for (size_t i = 0; i < presets.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const bool marked = static_cast<int>(i) == current;
      if (ImGui::Selectable(presets[i].name.c_str(), marked)) {
        for (const auto& [id, text] : presets[i].values) {
          const size_t dot = id.find('.');
          if (dot == std::string::npos) continue;
          SetTomlValue(state.portLines, id.substr(0, dot), id.substr(dot + 1), text);
        }
      }
      if (marked) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
}

void OpenSubtitlesFolder(const std::string& exePath) {
  const size_t slash = exePath.rfind('\\');
  const std::string folder = (slash == std::string::npos ? std::string() : exePath.substr(0, slash)) + "\\subtitles";
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void DrawPortGraphicsPage(LauncherState& state) {
  GraphicsRows g{state, {}};
  const PortCatalog& port = state.port;

  if (const PortSettingDesc* d = g.Find("renderer")) {
    if (!IsHiddenPortSetting(*d)) {
      DrawSectionHeading("Renderer");
      DrawPortSettingWidget(state, *d);
      DrawPageNote("Direct3D 12 or Vulkan. Takes effect the next time the game starts.", kDimColour);
    }
    g.Note(*d);
  }
  if (!port.presets.empty()) DrawPresetRow(state);

  bool image = false;
  for (const char* key : {"anti_aliasing", "msaa", "colour_look", "anisotropic_filtering", "lod_bias", "sharpening",
                          "brightness", "upscaler"})
    image = image || g.Find(key);
  if (image) DrawSectionHeading("Image");

  if (const PortSettingDesc* d = g.Find("upscaler")) {
    g.Note(*d);
    DrawPortSettingWidget(state, *d);
    if (const PortSettingDesc* q = g.Find("upscaler_quality")) {
      g.Note(*q);
      if (UnquoteTomlValue(g.Value(*d)) != "0") DrawPortSettingWidget(state, *q);
    }
  }

  for (const char* key : {"anti_aliasing", "msaa"}) {
    const PortSettingDesc* d = g.Find(key);
    if (!d || d->type != "choice") continue;
    g.Note(*d);
    g.ChoiceRow(*d, "Anti-aliasing",
                "Smooths jagged edges (MSAA). 8x is heavy: at high frame rates 4x looks almost the same and stays "
                "smooth.");
    NoteShownSetting(g.shown, "graphics", "alpha_edges");
    break;
  }

  if (const PortSettingDesc* d = g.Find("anisotropic_filtering")) {
    g.Note(*d);
    g.ChoiceRow(*d, "Texture filtering", "Anisotropic filtering: keeps ground and walls sharp at a distance.");
  }

  if (const PortSettingDesc* d = g.Find("lod_bias")) {
    g.Note(*d);
    const float b = static_cast<float>(std::atof(g.Value(*d).c_str()));
    int sharpness = TextureSharpnessOfBias(b);
    const int lo = TextureSharpnessOfBias(d->maximum), hi = TextureSharpnessOfBias(d->minimum);
    ImGui::PushID("lod_bias");
    BeginSettingRow("Texture sharpness", "Shows textures at higher detail sooner. Too high can shimmer.");
    if (KeptSliderInt("##s", &sharpness, lo, hi, sharpness != 0 ? "%d%%" : "Game default"))
      g.Write(*d, BiasTextOfSharpness(sharpness));
    EndSettingRow();
    ImGui::PopID();
  }

  if (const PortSettingDesc* d = g.Find("sharpening")) {
    g.Note(*d);
    g.PercentRow(*d, "Sharpening",
                 "Crisper picture. 0 turns it off. While playing, [ switches it on and off to compare.", "%d", "Off");
  }

  if (const PortSettingDesc* d = g.Find("smooth_2d")) {
    g.Note(*d);
    g.CheckRow(*d, d->label.empty() ? "Smooth menus and HUD" : d->label.c_str(),
               d->help.empty() ? "Smooths menus, text and the HUD when they are drawn larger than the console's screen."
                               : d->help.c_str());
  }
  if (const PortSettingDesc* d = g.Find("sharp_text")) {
    g.Note(*d);
    DrawPortSettingWidget(state, *d);
  }
  if (const PortSettingDesc* d = g.Find("console_textures")) {
    g.Note(*d);
    g.CheckRow(*d, d->label.empty() ? "Original texture softness" : d->label.c_str(),
               d->help.empty() ? "Draws textures at the detail the Xbox used at its own resolution: softer, as on a TV."
                               : d->help.c_str());
  }

  if (const PortSettingDesc* d = g.Find("colour_look")) {
    g.Note(*d);
    g.ChoiceRow(*d, "Colour look",
                "Original: the game's own colours.\nFilm: richer contrast, cool shadows and warm highlights.\nVivid: "
                "stronger colour.\nDark fantasy: cooler and moodier, with less colour.\nWhile playing, ] switches "
                "between them.");
    if (const PortSettingDesc* s = g.Find("look_strength")) {
      g.Note(*s);
      if (UnquoteTomlValue(g.Value(*d)) != "original")
        g.PercentRow(*s, "Look strength", "How strongly the colour look is applied.", "%d%%", nullptr);
    }
  }

  if (const PortSettingDesc* d = g.Find("brightness")) {
    g.Note(*d);
    float f = static_cast<float>(std::atof(g.Value(*d).c_str()));
    ImGui::PushID("brightness");
    BeginSettingRow("Brightness",
                    "Lifts the darker parts of the picture (dark cutscenes, caves) without washing out white.");
    if (ImGui::SliderFloat("##f", &f, static_cast<float>(d->minimum), static_cast<float>(d->maximum),
                           std::fabs(f - 1.0f) <= 0.005f ? "Game's own" : "%.2f"))
      g.Write(*d, TwoDecimals(f));
    EndSettingRow();
    ImGui::PopID();
  }

  if (const PortSettingDesc* d = g.Find("hdr")) {
    g.Note(*d);
    g.CheckRow(*d, "HDR", d->help.c_str());
  }

  bool widescreen = false;
  if (const PortSettingDesc* d = g.Find("widescreen")) {
    DrawSectionHeading("View");
    g.Note(*d);
    widescreen = g.CheckRow(*d, "Widescreen correction", "Shows more at the sides instead of stretching the 4:3 picture.");
  } else if (g.Find("fov") || g.Find("hud_edges") || g.Find("draw_distance") || g.Find("safe_area")) {
    DrawSectionHeading("View");
  }
  if (const PortSettingDesc* d = g.Find("hud_edges")) {
    g.Note(*d);
    g.CheckRow(*d, "HUD at the screen edges",
               "With widescreen correction on: health bars and other HUD pieces sit at the screen's edges instead of "
               "in the middle 4:3 area.",
               widescreen);
  }
  if (const PortSettingDesc* d = g.Find("fov")) {
    g.Note(*d);
    g.PercentRow(*d, "Field of view",
                 "How wide the camera sees, compared with the game's own. Wider shows more of the battle but makes "
                 "characters look further away.",
                 "%d%%", nullptr, "100%%  (game's own)");
  }
  if (const PortSettingDesc* d = g.Find("draw_distance")) {
    g.Note(*d);
    g.PercentRow(*d, d->label.c_str(), d->help.c_str(), "%d%%", nullptr, "100%%  (game's own)");
  }
  if (const PortSettingDesc* d = g.Find("safe_area")) {
    g.Note(*d);
    DrawPortSettingWidget(state, *d);
  }

  bool movies = false;
  for (const char* key : {"movie_display", "movie_sharpening", "skip_all_videos", "skip_logos", "movie_subtitles",
                          "cutscene_audio_delay"})
    movies = movies || g.Find(key);
  if (movies) DrawSectionHeading("Movies");
  if (const PortSettingDesc* d = g.Find("movie_display"); d && d->type == "choice") {
    g.Note(*d);
    g.ChoiceRow(*d, "Movie display", d->help.c_str());
  }
  if (const PortSettingDesc* d = g.Find("movie_sharpening")) {
    g.Note(*d);
    g.PercentRow(*d, "Sharper cutscenes", d->help.c_str(), "%d", "Off");
  }
  if (const PortSettingDesc* d = g.Find("skip_all_videos")) {
    g.Note(*d);
    g.CheckRow(*d, "Skip any video", d->help.c_str());
  }
  if (const PortSettingDesc* d = g.Find("skip_logos")) {
    g.Note(*d);
    g.CheckRow(*d, "Skip opening logos", d->help.c_str());
  }
  if (const PortSettingDesc* d = g.Find("movie_subtitles")) {
    g.Note(*d);
    DrawPortSettingWidget(state, *d);
    BeginSettingRow("Subtitles folder", "Where the subtitle files go: one .srt file per movie, named as the movie.");
    if (StyledSmallButton("Open folder##subtitles")) OpenSubtitlesFolder(port.exePath);
    EndSettingRow();
  }
  if (const PortSettingDesc* d = g.Find("cutscene_audio_delay")) {
    g.Note(*d);
    g.PercentRow(*d, "Cutscene sound delay", d->help.c_str(), "%d ms", "Off");
  }
  NoteShownSetting(g.shown, "textures", "replace");
  NoteShownSetting(g.shown, "textures", "dump");

  bool first = true;
  for (const PortSettingDesc& d : port.settings) {
    if (PortTabOfSetting(d) != kPortTabGraphics || IsHiddenPortSetting(d)) continue;
    if (std::find(g.shown.begin(), g.shown.end(), d.section + "." + d.key) != g.shown.end()) continue;
    if (first) DrawSectionHeading("More");
    first = false;
    DrawPortSettingWidget(state, d);
  }
}
