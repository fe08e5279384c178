#pragma once
// The port's one settings record, filled from settings.toml at start and changed by the overlay
// menu. Every field is named by its settings.toml key: display.vsync is Get().display.vsync.
// Plain values are read without a lock (a change reaches a reader at its next read); the text
// fields (display.screen, keyboard keys, network.join_ip, discord.app_id) are read under
// app::UiLock, which the menu holds while it changes them.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/cfg/desc.h"

namespace cfg {
struct Value;
}  // namespace cfg

namespace app {

// The 21 keyboard actions, in order; keyboard.<name> holds each one's key list.
constexpr int kKeyActionCount = 21;
struct KeyAction {
  const char* name;   // "move_up"
  const char* label;  // "Move forward"
  const char* keys;   // framework default key list, "W"
};
extern const KeyAction kKeyActions[kKeyActionCount];

struct Settings {
  struct Display {
    std::string screen = "main";  // "main" or a display's device name without "\\.\"
    int mode = 1;                 // 0 fullscreen, 1 borderless, 2 windowed
    int width = 0;                // 0: the screen's own size
    int height = 0;
    int refresh = 0;  // Hz for fullscreen; 0: the desktop's
    bool vsync = true;
    int render_percent = 100;
    bool show_fps = false;
  } display;
  struct Graphics {
    int renderer = 0;  // 0 Direct3D 12, 1 Vulkan
    int upscaler = 0;  // 0 off, 1 FSR, 2 DLSS
    int upscaler_quality = 1;
    bool frame_generation = false;
    bool hdr = false;
    int anti_aliasing = 0;  // samples: 0, 2, 4, 8
    bool smaa = false;
    int anisotropic_filtering = 0;  // 0, 2, 4, 8, 16
    float lod_bias = 0;             // -1.00..0.00
    bool console_textures = false;
    bool smooth_2d = true;
    int sharpening = 0;  // 0..100
    float brightness = 1;
    int colour_look = 0;  // 0 original, 1 film, 2 vivid, 3 dark fantasy
    int look_strength = 100;
    int movie_display = 0;  // 0 fit, 1 stretch, 2 4:3, 3 zoom
    int movie_sharpening = 75;
    int cutscene_audio_delay = 0;  // ms
    bool widescreen = true;
  } graphics;
  struct Textures {
    bool replace = true;
    bool dump = false;
  } textures;
  struct Input {
    int vibration = 100;
    int stick_deadzone = 0;
    int trigger_threshold = 0;
  } input;
  // Which host control feeds each console pressure button: an index of A, B, X, Y, LB, RB, LT,
  // RT, LS, RS, none.
  struct Controls {
    int a = 0, b = 1, x = 2, y = 3, black = 5, white = 4, left_trigger = 6, right_trigger = 7;
  } controls;
  struct Keyboard {
    bool enabled = true;
    int player = 1;  // 1 or 2
    bool mouse_aim = true;
    int mouse_sensitivity = 100;
    bool mouse_invert_y = false;
    bool mouse_menus = true;
    std::array<std::string, kKeyActionCount> keys;  // by action number (kKeyActions)
  } keyboard;
  struct Window {
    bool pause_unfocused = true;
    bool mute_unfocused = true;
    bool background_input = true;
  } window;
  struct System {
    bool one_core = false;
    int fast_forward_speed = 4;
    bool fast_forward_toggle = false;  // F3 toggles instead of acting while held
  } system;
  struct Achievements {
    bool notify = true;
  } achievements;
  struct Discord {
    bool enabled = true;
    std::string app_id;
  } discord;
  struct Network {
    std::string join_ip;
  } network;

  // Frames per second that app::Pace keeps; 0 paces nothing. Written by the games' init hooks.
  int frame_rate = 0;
};

// The settings record, built on first use with the defaults (framework and game rows).
Settings& Get();

// All described rows: the framework's, then the game's (GameInfo::settings). Rows that are
// described but not offered (the presence rows of a game without an application id) are in
// StoredRows only.
const std::vector<const cfg::Desc*>& Rows();
const std::vector<const cfg::Desc*>& StoredRows();
// The row of "section.key", or null.
const cfg::Desc* FindRow(const char* section, const char* key);
// True for game rows that take effect at once when the overlay changes them (GameInfo::live_keys),
// and for every framework row.
bool LiveRow(const cfg::Desc& row);

// Reads settings text into the record: the rows' values (a display.screen naming a display that
// is not attached now is kept as a choice), then the game record's load hook. False with the
// reason when the text can't be parsed; the record is then unchanged. `taken` gets the number of
// rows whose value came from the text.
bool ApplySettingsText(const std::string& text, std::string& why, int* taken = nullptr);
// The settings file's new text: `old` (empty for none) with every stored row's value, a pending
// one where `pending` gives it, after the game record's save hook. False with the reason ("is
// damaged (...)", or why the result would not read back) when `old` can't be parsed or the result
// would not read back.
bool ComposeSettingsText(const std::string& old, const std::function<const cfg::Value*(const cfg::Desc&)>& pending,
                         std::string& out, std::string& why);
// The attached displays' device names for display.screen (settings.cpp asks the system).
std::vector<std::string> AttachedDisplays();

// The settings file: the --config path, else settings.toml beside the program.
std::filesystem::path SettingsFile();
// Reads the settings file into the record. A missing or empty file keeps the defaults; a file
// that cannot be read or parsed ends the program with exit code 5.
void LoadSettings();
// Writes all settings to the settings file (keys and tables it does not know stay). False when
// it could not (logged, with the reason in why); the file is then unchanged.
bool Save(std::string* why = nullptr);

}  // namespace app
