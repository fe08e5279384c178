#pragma once
// The per-game record: each port defines one const app::kGame (games/<game>/game_info.cpp),
// built by its static initialiser before wWinMain. The framework reads it and never changes it.
// A null hook is not called.
#include <cstdint>
#ifdef _WIN32
#include <windows.h>
#else
// The native builds (tests and fuzzers of the settings) read records but never call their window
// hook: its parameter types are enough.
struct HWND__;
using HWND = HWND__*;
using UINT = unsigned;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
#endif
#include <string>
#include <utility>
#include <vector>

#include "app/ach/ach.h"
#include "app/cfg/desc.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml
namespace input {
struct Pad;
}

namespace app {

// An executable of the game and the program that runs it.
struct ImageRow {
  const char* image = nullptr;    // lower case, matched against the end of a launched path: "default.xbe"
  const char* program = nullptr;  // program stem: "OlvornPort"
};

struct GameInfo {
  const wchar_t* title = nullptr;          // "Olvorn (PC port)": window and message box title
  const wchar_t* name = nullptr;           // "Olvorn Xbox": the game's name in reports and presence
  const wchar_t* stem = nullptr;           // "OlvornPort": names crash dumps and system objects
  const char* id = nullptr;                // "olvornx": lower-case short id (log name, screenshots, Vulkan)
  const char* settings_file = nullptr;     // "settings.toml": its name beside the program
  const char* version = nullptr;           // what --version prints; null: program name and build version
  const wchar_t* splash = nullptr;         // "splash": picture stem beside the program (.png, .jpg, .bmp)
  const wchar_t* missing_files = nullptr;  // the text of exit 2 when the game files are not found
  uint32_t title_id = 0;                   // the title id in the console executable's certificate
  std::vector<ImageRow> images;
  std::vector<cfg::Desc> settings;  // the game's own rows, after the framework's
  std::vector<cfg::Preset> presets;
  // A, B, X, Y, Black, White, left trigger, right trigger: replace the labels of the keyboard
  // actions a..right_trigger; empty or null keeps the framework's label.
  std::vector<const char*> button_labels;

  void (*load_table)(const toml::table& settings) = nullptr;  // the parsed settings file, after loading
  void (*init)() = nullptr;     // once, right after the settings are loaded
  void (*loaded)() = nullptr;   // the game image is in guest memory, before the first guest thread
  void (*started)() = nullptr;  // the first guest thread runs
  bool (*message)(HWND, UINT, WPARAM, LPARAM, LRESULT* result) = nullptr;  // true: handled
  void (*frame_shown)(double fps) = nullptr;  // per Present, in the overlay frame, before DrawOverlay
  void (*pad)(int port, input::Pad& pad) = nullptr;                       // inside input::Poll
  void (*rumble)(int port, uint16_t& left, uint16_t& right) = nullptr;    // inside input::Rumble
  bool has_controls = false;  // the controls.* rows (which host control feeds each console button)
  std::vector<std::pair<int, const char*>> default_keys;  // keyboard action number, key list
  std::vector<const char*> live_keys;  // "section.key" of game rows the overlay applies at once

  void (*save_settings)(toml::table& settings) = nullptr;  // the table about to be written
  void (*setting_changed)(const cfg::Desc& row) = nullptr;  // after the overlay changed a live row
  void (*file_opened)(const char* guest_path) = nullptr;
  void (*file_read)(const char* guest_path) = nullptr;     // a guest read finished
  bool (*required_file)(const char* path) = nullptr;       // a missing file that ends the game (exit 2)
  bool (*in_menus)() = nullptr;
  bool menu_a_is_start = false;
  bool title_a_is_start = false;
  bool (*title_screen)() = nullptr;
  std::vector<ach::Def> achievements;
  const char* discord_app_id = nullptr;  // null: no presence rows are offered
  std::string (*activity)() = nullptr;        // presence texts, asked by the presence thread
  std::string (*activity_state)() = nullptr;
  const char* vulkan_preset = nullptr;  // label of the renderer row's Vulkan choice, or null

  // SHA-1 (40 hex digits) of the default.xbe the port's recompiled code was made from; null:
  // the game check takes a copy for North America by its certificate's regions.
  const char* release_sha1 = nullptr;
};

extern const GameInfo kGame;

// The SHA-1 the port's build names (the cache variable <GAME>_RELEASE_SHA1, given with the
// recompiled code), or null; the games' records take it as their release_sha1.
extern const char* const kBuildReleaseSha1;

}  // namespace app
