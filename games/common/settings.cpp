// What the four games' records share.
#include "common/settings.h"

namespace games {

// Supplies the choices of shared settings rows and builds the graphics presets from one table.
// Values and labels are matched by position, so an entry added to one list needs its partner at
// the same place in the other.
std::vector<const char*> FrameRates() { return {"30", "60", "90", "120", "144", "165", "180", "240"}; }
std::vector<const char*> FrameRateLabels() {
  return {"30 fps", "60 fps", "90 fps", "120 fps", "144 fps", "165 fps", "180 fps", "240 fps"};
}
// The positions equal the numbers of games::prompts::Family, from kAuto = 0 to kKeyboard = 4.
std::vector<const char*> ButtonPictures() { return {"auto", "xbox", "playstation", "nintendo", "keyboard"}; }
std::vector<const char*> ButtonPictureLabels() { return {"Auto", "Xbox", "PlayStation", "Nintendo", "Keyboard keys"}; }
std::vector<const char*> Languages() { return {"off", "de", "fr", "es", "it", "pt", "pl", "nl", "sv", "ru"}; }

std::vector<const char*> LanguageLabels(const char* off) {
  // Only the pointer `off` is stored, so the caller's text must outlive the returned list.
  return {off, "Deutsch", "Français", "Español", "Italiano", "Português (Brasil)", "Polski", "Nederlands", "Svenska",
          "Русский"};
}

std::vector<cfg::Preset> GraphicsPresets(bool fps_in_original, bool smooth_2d) {
  struct Level {
    const char *name, *sharpening, *render, *wide, *filtering, *lod, *aa, *smooth, *console;
  };
  // The inner quotation marks are part of the value text; keep them when changing a number in
  // those columns.
  const Level levels[] = {
      {"Original", "0", "\"100\"", "false", "\"0\"", "0.00", "\"0\"", "false", "true"},
      {"Balanced", "30", "\"100\"", "true", "\"8\"", "0.00", "\"2\"", "true", "false"},
      {"High", "60", "\"100\"", "true", "\"16\"", "-0.50", "\"4\"", "true", "false"},
      {"Ultra", "60", "\"150\"", "true", "\"16\"", "-0.50", "\"8\"", "true", "false"},
  };
  std::vector<cfg::Preset> presets;
  for (const Level& l : levels) {
    cfg::Preset p{l.name,
                  {{"graphics.sharpening", l.sharpening},
                   {"display.render_percent", l.render},
                   {"graphics.widescreen", l.wide},
                   {"graphics.anisotropic_filtering", l.filtering},
                   {"graphics.lod_bias", l.lod},
                   {"graphics.anti_aliasing", l.aa}}};
    // `presets` is empty only during the first pass, so "Original" must stay the first row of the
    // table.
    if (fps_in_original && presets.empty()) p.values.push_back({"graphics.fps", "\"30\""});
    if (smooth_2d) p.values.push_back({"graphics.smooth_2d", l.smooth});
    p.values.push_back({"graphics.console_textures", l.console});
    presets.push_back(std::move(p));
  }
  return presets;
}

}  // namespace games
