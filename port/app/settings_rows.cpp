// The settings record and its rows: the framework's rows and the game record's, built once, and
// the settings text read into them and written from them. Portable: the file, the lock and the
// displays are settings.cpp's.
#include <cstring>
#include <deque>
#include <optional>

#include "app/cfg/cfg.h"
#include "app/game_info.h"
#include "app/log.h"
#include "app/settings.h"
#include "text/text.h"

namespace app {

const KeyAction kKeyActions[kKeyActionCount] = {
    {"move_up", "Move forward", "W"},
    {"move_down", "Move back", "S"},
    {"move_left", "Move left", "A"},
    {"move_right", "Move right", "D"},
    {"walk", "Walk (hold)", "LAlt"},
    {"a", "Xbox A", "Mouse1, Enter"},
    {"b", "Xbox B", "LCtrl, Backspace"},
    {"x", "Xbox X", "Q"},
    {"y", "Xbox Y", "Mouse2"},
    {"black", "Xbox Black", "E"},
    {"white", "Xbox White", "Tab"},
    {"left_trigger", "Xbox left trigger", "LShift"},
    {"right_trigger", "Xbox right trigger", "Space, Mouse3"},
    {"start", "Start (pause)", "Esc"},
    {"back", "Back", "Grave"},
    {"left_stick", "Left stick click", "F5"},
    {"right_stick", "Right stick click", ""},
    {"dpad_up", "D-pad up", "Up"},
    {"dpad_down", "D-pad down", "Down"},
    {"dpad_left", "D-pad left", "Left"},
    {"dpad_right", "D-pad right", "Right"},
};

namespace {

using cfg::Desc;
using logx::Level;

struct Store {
  Settings settings;
  std::deque<Desc> framework;          // stable addresses
  std::deque<std::string> texts;       // label and choice texts made at run time
  std::vector<const Desc*> rows;       // offered: framework + game
  std::vector<const Desc*> stored;     // everything read and written
};

const char* Keep(Store& s, std::string text) {
  s.texts.push_back(std::move(text));
  return s.texts.back().c_str();
}

// A display.screen naming a display that is not attached now (a second screen switched off) is
// kept as it stands: it joins the row's choices, so reading takes it and the next save writes it
// back. The window falls back to the main display when it opens (window.cpp). Only what could
// be a display's device name is kept.
void KeepStoredScreen(Store& s, const toml::table& root) {
  std::optional<std::string> name = root["display"]["screen"].value<std::string>();
  if (!name || name->empty() || name->size() > 27) return;
  for (char c : *name)
    if (static_cast<unsigned char>(c) < 0x20) return;
  for (Desc& d : s.framework) {
    if (strcmp(d.section, "display") != 0 || strcmp(d.key, "screen") != 0) continue;
    for (const char* c : d.choices)
      if (text::SameLetters(c, *name)) return;
    d.choices.push_back(Keep(s, *name));
    logx::Write(Level::Info, "settings: display.screen = %s names a display that is not attached now; kept",
                name->c_str());
  }
}

// The game's label of console button b (A, B, X, Y, Black, White, left trigger, right trigger),
// else the framework's.
const char* ButtonLabel(size_t b, const char* framework) {
  if (b < kGame.button_labels.size() && kGame.button_labels[b] && *kGame.button_labels[b])
    return kGame.button_labels[b];
  return framework;
}

void Build(Store& s) {
  Settings& v = s.settings;
  auto& F = s.framework;
  auto add = [&](Desc d) { F.push_back(std::move(d)); };
  using namespace cfg;

  // display
  std::vector<const char*> screens = {"main"};
  for (std::string& name : AttachedDisplays())
    if (!name.empty()) screens.push_back(Keep(s, std::move(name)));
  add({.section = "display", .key = "screen", .type = kChoice, .label = "Monitor",
       .help = "Which screen the game runs on: main, or a display's name.", .s = &v.display.screen,
       .choices = screens});
  add({.section = "display", .key = "mode", .type = kChoice, .label = "Display mode",
       .help = "Borderless fills the screen and switches instantly with Alt-Tab. Fullscreen switches the screen to "
               "the chosen resolution and refresh rate. Windowed is a normal window.",
       .i = &v.display.mode, .choices = {"fullscreen", "borderless", "windowed"},
       .choice_labels = {"Fullscreen", "Borderless", "Windowed"}});
  add({.section = "display", .key = "width", .type = kInt, .label = "Width",
       .help = "Width of the game's window or screen mode in pixels; 0 uses the screen's own size.",
       .i = &v.display.width, .min = 0, .max = 16384});
  add({.section = "display", .key = "height", .type = kInt, .label = "Height",
       .help = "Height of the game's window or screen mode in pixels; 0 uses the screen's own size.",
       .i = &v.display.height, .min = 0, .max = 16384});
  add({.section = "display", .key = "refresh", .type = kInt, .label = "Refresh rate",
       .help = "Refresh rate in Hz that fullscreen switches the screen to; 0 keeps the desktop's.",
       .i = &v.display.refresh, .min = 0, .max = 500});
  add({.section = "display", .key = "vsync", .type = kBool, .label = "V-Sync",
       .help = "Prevents tearing. The frame rate can't go above the screen's refresh rate.", .b = &v.display.vsync});
  add({.section = "display", .key = "render_percent", .type = kChoice, .label = "Render resolution",
       .help = "The size the game is drawn at, as a share of the window. Above 100 is sharper and slower.",
       .i = &v.display.render_percent, .choices = {"50", "67", "75", "100", "125", "150", "200", "250", "300"},
       .choice_labels = {"50%", "67%", "75%", "100% (native)", "125%", "150%", "200%", "250%", "300%"}});
  add({.section = "display", .key = "show_fps", .type = kBool, .label = "Show frame rate",
       .help = "Shows the frames per second in a corner.", .b = &v.display.show_fps});

  // graphics
  add({.section = "graphics", .key = "renderer", .type = kChoice, .label = "Renderer",
       .help = "Direct3D 12 or Vulkan. Takes effect the next time the game starts.", .i = &v.graphics.renderer,
       .choices = {"0", "1"},
       .choice_labels = {"Direct3D 12", kGame.vulkan_preset ? kGame.vulkan_preset : "Vulkan"}});
  add({.section = "graphics", .key = "upscaler", .type = kChoice, .label = "Upscaler",
       .help = "Draws the game at a lower resolution and upscales it with the graphics card's own method.",
       .i = &v.graphics.upscaler, .choices = {"0", "1", "2"},
       .choice_labels = {"Off", "AMD FSR (experimental)", "NVIDIA DLSS (experimental)"}});
  add({.section = "graphics", .key = "upscaler_quality", .type = kChoice, .label = "Upscaler quality",
       .help = "How much lower than the window the game is drawn before upscaling.",
       .i = &v.graphics.upscaler_quality, .choices = {"0", "1", "2", "3", "4"},
       .choice_labels = {"Native", "Quality", "Balanced", "Performance", "Ultra performance"}});
  add({.section = "graphics", .key = "frame_generation", .type = kBool, .label = "Frame generation",
       .help = "Shows a generated frame between each two the game draws. Takes effect the next time the game starts.",
       .b = &v.graphics.frame_generation});
  add({.section = "graphics", .key = "hdr", .type = kBool, .label = "HDR",
       .help = "Uses the screen's high dynamic range when it has one.", .b = &v.graphics.hdr});
  add({.section = "graphics", .key = "anti_aliasing", .type = kChoice, .label = "Anti-aliasing",
       .help = "Smooths jagged edges (MSAA). 8x is heavy.", .i = &v.graphics.anti_aliasing,
       .choices = {"0", "2", "4", "8"}, .choice_labels = {"Off", "2x", "4x", "8x"}});
  add({.section = "graphics", .key = "smaa", .type = kBool, .label = "SMAA",
       .help = "Smooths edges after drawing; light on the graphics card.", .b = &v.graphics.smaa});
  add({.section = "graphics", .key = "anisotropic_filtering", .type = kChoice, .label = "Texture filtering",
       .help = "Anisotropic filtering: keeps ground and walls sharp at a distance.",
       .i = &v.graphics.anisotropic_filtering, .choices = {"0", "2", "4", "8", "16"},
       .choice_labels = {"Off", "2x", "4x", "8x", "16x"}});
  add({.section = "graphics", .key = "lod_bias", .type = kFloat, .label = "Texture sharpness",
       .help = "Shows textures at higher detail sooner (negative is sharper). Too sharp can shimmer.",
       .min = -100, .max = 0, .f = &v.graphics.lod_bias});
  add({.section = "graphics", .key = "console_textures", .type = kBool, .label = "Original texture softness",
       .help = "Draws textures at the detail the Xbox used at its own resolution: softer, as on a TV.",
       .b = &v.graphics.console_textures});
  add({.section = "graphics", .key = "smooth_2d", .type = kBool, .label = "Smooth menus and HUD",
       .help = "Smooths menus, text and the HUD when they are drawn larger than the console's screen.",
       .b = &v.graphics.smooth_2d});
  add({.section = "graphics", .key = "sharpening", .type = kInt, .label = "Sharpening",
       .help = "Crisper picture. 0 turns it off. While playing, [ switches it on and off.",
       .i = &v.graphics.sharpening, .min = 0, .max = 100});
  add({.section = "graphics", .key = "brightness", .type = kFloat, .label = "Brightness",
       .help = "Lifts the darker parts of the picture; 1.00 is the game's own.", .min = 50, .max = 200,
       .f = &v.graphics.brightness});
  add({.section = "graphics", .key = "colour_look", .type = kChoice, .label = "Colour look",
       .help = "Original: the game's own colours. Film: richer contrast. Vivid: stronger colour. Dark fantasy: "
               "cooler and moodier. While playing, ] switches between them.",
       .i = &v.graphics.colour_look, .choices = {"original", "film", "vivid", "dark"},
       .choice_labels = {"Original", "Film", "Vivid", "Dark fantasy"}});
  add({.section = "graphics", .key = "look_strength", .type = kInt, .label = "Look strength",
       .help = "How strongly the colour look is applied.", .i = &v.graphics.look_strength, .min = 0, .max = 100});
  add({.section = "graphics", .key = "movie_display", .type = kChoice, .label = "Movie display",
       .help = "How movies fill the screen: fitted, stretched, at 4:3, or zoomed to cut the black bars.",
       .i = &v.graphics.movie_display, .choices = {"fit", "stretch", "4:3", "zoom"},
       .choice_labels = {"Fit", "Stretch", "4:3", "Zoom"}});
  add({.section = "graphics", .key = "movie_sharpening", .type = kInt, .label = "Sharper movies",
       .help = "Sharpens the game's movies when they are shown larger. 0 turns it off.",
       .i = &v.graphics.movie_sharpening, .min = 0, .max = 100});
  add({.section = "graphics", .key = "cutscene_audio_delay", .type = kInt, .label = "Cutscene sound delay",
       .help = "Holds movie pictures back by this many milliseconds when their sound runs ahead.",
       .i = &v.graphics.cutscene_audio_delay, .min = 0, .max = 500});
  add({.section = "graphics", .key = "widescreen", .type = kBool, .label = "Widescreen",
       .help = "Shows more at the sides instead of stretching the 4:3 picture.", .b = &v.graphics.widescreen});

  // textures
  add({.section = "textures", .key = "replace", .type = kBool, .label = "Use texture packs",
       .help = "Shows pictures from texture packs in textures\\replace. While playing, F8 switches them on and off.",
       .b = &v.textures.replace});
  add({.section = "textures", .key = "dump", .type = kBool, .label = "Save game textures",
       .help = "Saves every picture the game uses as a PNG in textures\\dump, for making texture packs.",
       .b = &v.textures.dump});

  // input
  add({.section = "input", .key = "vibration", .type = kInt, .label = "Vibration",
       .help = "Controller rumble strength in percent. 0 turns it off.", .i = &v.input.vibration, .min = 0,
       .max = 100});
  add({.section = "input", .key = "stick_deadzone", .type = kInt, .label = "Stick deadzone",
       .help = "How far a stick must move before it counts, in percent. 0 keeps the sticks as they are.",
       .i = &v.input.stick_deadzone, .min = 0, .max = 50});
  add({.section = "input", .key = "trigger_threshold", .type = kInt, .label = "Trigger threshold",
       .help = "How far the triggers must be pulled to count, in percent. 0 keeps them as they are.",
       .i = &v.input.trigger_threshold, .min = 0, .max = 90});

  // controls
  if (kGame.has_controls) {
    static const std::vector<const char*> kSources = {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS", "RS", "none"};
    static const std::vector<const char*> kSourceNames = {"A",  "B",  "X",  "Y",  "LB",
                                                          "RB", "LT", "RT", "Left stick click",
                                                          "Right stick click", "Nothing"};
    struct Slot {
      const char* key;
      const char* label;
      int* field;
    };
    const Slot slots[] = {
        {"a", "Xbox A", &v.controls.a},         {"b", "Xbox B", &v.controls.b},
        {"x", "Xbox X", &v.controls.x},         {"y", "Xbox Y", &v.controls.y},
        {"black", "Xbox Black", &v.controls.black}, {"white", "Xbox White", &v.controls.white},
        {"left_trigger", "Xbox left trigger", &v.controls.left_trigger},
        {"right_trigger", "Xbox right trigger", &v.controls.right_trigger},
    };
    for (size_t n = 0; n < 8; ++n) {
      add({.section = "controls", .key = slots[n].key, .type = kChoice, .label = ButtonLabel(n, slots[n].label),
           .help = "The controller button that gives this move.", .i = slots[n].field, .choices = kSources,
           .choice_labels = kSourceNames});
    }
  }

  // keyboard
  add({.section = "keyboard", .key = "enabled", .type = kBool, .label = "Keyboard and mouse",
       .help = "Play with the keyboard and mouse as well as controllers.", .b = &v.keyboard.enabled});
  add({.section = "keyboard", .key = "player", .type = kChoice, .label = "Keyboard player",
       .help = "Which player the keyboard and mouse play as.", .i = &v.keyboard.player, .choices = {"1", "2"},
       .choice_labels = {"Player 1", "Player 2"}});
  add({.section = "keyboard", .key = "mouse_aim", .type = kBool, .label = "Mouse aiming",
       .help = "The mouse aims while the left-trigger key is held.", .b = &v.keyboard.mouse_aim});
  add({.section = "keyboard", .key = "mouse_sensitivity", .type = kInt, .label = "Mouse sensitivity",
       .help = "Aiming speed in percent.", .i = &v.keyboard.mouse_sensitivity, .min = 10, .max = 400});
  add({.section = "keyboard", .key = "mouse_invert_y", .type = kBool, .label = "Invert mouse",
       .help = "Moving the mouse forward aims down.", .b = &v.keyboard.mouse_invert_y});
  add({.section = "keyboard", .key = "mouse_menus", .type = kBool, .label = "Mouse in menus",
       .help = "In the game's menus the wheel moves up and down and the right button goes back.",
       .b = &v.keyboard.mouse_menus});
  for (int n = 0; n < kKeyActionCount; ++n) {
    v.keyboard.keys[static_cast<size_t>(n)] = kKeyActions[n].keys;
    for (auto& [action, keys] : kGame.default_keys)
      if (action == n) v.keyboard.keys[static_cast<size_t>(n)] = keys ? keys : "";
    const char* label = n >= 5 && n <= 12 ? ButtonLabel(static_cast<size_t>(n - 5), kKeyActions[n].label)
                                          : kKeyActions[n].label;
    add({.section = "keyboard", .key = kKeyActions[n].name, .type = kString, .label = label,
         .help = "Keys for this move, separated by commas (W, Up, Mouse1). Takes effect the next time the game starts.",
         .s = &v.keyboard.keys[static_cast<size_t>(n)]});
  }

  // window
  add({.section = "window", .key = "pause_unfocused", .type = kBool, .label = "Pause in the background",
       .help = "The game waits while another window is in front.", .b = &v.window.pause_unfocused});
  add({.section = "window", .key = "mute_unfocused", .type = kBool, .label = "Mute in the background",
       .help = "No sound while another window is in front.", .b = &v.window.mute_unfocused});
  add({.section = "window", .key = "background_input", .type = kBool, .label = "Controllers in the background",
       .help = "Controllers still play while another window is in front.", .b = &v.window.background_input});

  // system
  add({.section = "system", .key = "one_core", .type = kBool, .label = "One processor core",
       .help = "Runs the game on one processor core, for machines where it is unsteady otherwise. Takes effect the "
               "next time the game starts.",
       .b = &v.system.one_core});
  add({.section = "system", .key = "fast_forward_speed", .type = kChoice, .label = "Fast forward speed",
       .help = "How fast the game runs while fast forward is on (F3, or Back with the right stick click).",
       .i = &v.system.fast_forward_speed, .choices = {"2", "3", "4", "6", "8"},
       .choice_labels = {"2x", "3x", "4x", "6x", "8x"}});
  add({.section = "system", .key = "fast_forward_toggle", .type = kBool, .label = "F3 toggles fast forward",
       .help = "On: F3 switches fast forward on and off. Off: fast forward lasts while F3 is held.",
       .b = &v.system.fast_forward_toggle});

  // achievements
  add({.section = "achievements", .key = "notify", .type = kBool, .label = "Achievement notes",
       .help = "Shows a note when you earn an achievement.", .b = &v.achievements.notify});

  // discord: offered only when the game names an application; always read and written.
  if (kGame.discord_app_id) v.discord.app_id = kGame.discord_app_id;
  add({.section = "discord", .key = "enabled", .type = kBool, .label = "Discord presence",
       .help = "Shows in Discord what you are playing.", .b = &v.discord.enabled});
  add({.section = "discord", .key = "app_id", .type = kString, .label = "Discord application",
       .help = "The Discord application id the presence is shown under.", .s = &v.discord.app_id});

  // network
  add({.section = "network", .key = "join_ip", .type = kString, .label = "Join address",
       .help = "The address of the other player's PC to join for system link play.", .s = &v.network.join_ip});

  for (const Desc& d : F) {
    bool offered = !(strcmp(d.section, "discord") == 0 && !kGame.discord_app_id);
    if (offered) s.rows.push_back(&d);
    s.stored.push_back(&d);
  }
  for (const Desc& d : kGame.settings) {
    if (!d.section || !d.key) continue;
    s.rows.push_back(&d);
    s.stored.push_back(&d);
  }
}

Store& S() {
  static Store* s = [] {
    auto* p = new Store;  // never destroyed: the process ends without destructors
    Build(*p);
    return p;
  }();
  return *s;
}

}  // namespace

Settings& Get() { return S().settings; }
const std::vector<const cfg::Desc*>& Rows() { return S().rows; }
const std::vector<const cfg::Desc*>& StoredRows() { return S().stored; }

const cfg::Desc* FindRow(const char* section, const char* key) {
  for (const cfg::Desc* d : S().stored)
    if (strcmp(d->section, section) == 0 && strcmp(d->key, key) == 0) return d;
  return nullptr;
}

bool LiveRow(const cfg::Desc& row) {
  bool framework = false;
  for (const cfg::Desc& d : S().framework)
    if (&d == &row) framework = true;
  if (framework) return true;
  std::string id = cfg::Id(row);
  for (const char* k : kGame.live_keys)
    if (k && id == k) return true;
  return false;
}

bool ApplySettingsText(const std::string& text, std::string& why, int* taken) {
  toml::table root;
  if (!cfg::Parse(text, root, why)) return false;
  Store& s = S();
  KeepStoredScreen(s, root);
  int n = cfg::Apply(root, s.stored);
  if (taken) *taken = n;
  if (kGame.load_table) kGame.load_table(root);
  return true;
}

bool ComposeSettingsText(const std::string& old, const std::function<const cfg::Value*(const cfg::Desc&)>& pending,
                         std::string& out, std::string& why) {
  toml::table root;
  std::string reason;
  if (!old.empty() && !cfg::Parse(old, root, reason)) {
    why = "is damaged (" + reason + ")";
    return false;
  }
  cfg::Store(root, S().stored, pending);
  if (kGame.save_settings) kGame.save_settings(root);
  return cfg::FormatChecked(root, out, why);
}

}  // namespace app
