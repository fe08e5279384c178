#pragma once
// Quennet's port: the game's settings, the settings hooks of its record, the guest functions it
// hooks, and the bodies of its own that its bindings run (bindings.txt).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "app/game_info.h"

#include "app/cfg/desc.h"
#include "kernel/kernel.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace input {
struct Pad;
}
namespace gpu {
struct State;
namespace pack {
struct Contents;
struct Image;
}  // namespace pack
}  // namespace gpu

namespace quennet {

extern bool g_skip_logos;
extern bool g_skip_all_videos;
extern int g_fps;
extern int g_fov_percent;
extern int g_draw_percent;
extern bool g_hud_edges;
extern bool g_sharp_text;
extern bool g_safe_area;
extern int g_button_pictures;  // 0 auto, 1 xbox, 2 playstation, 3 nintendo, 4 keyboard
extern bool g_second_controller;
extern int g_damage_percent;
extern int g_enemy_damage_percent;
extern bool g_unlock_all;
extern bool g_all_heroes;
extern bool g_selvane;
extern int g_subtitles;  // 0 off, 1..9 de fr es it pt pl nl sv ru
extern bool g_cheat_invulnerable;
extern bool g_cheat_devastating;
extern bool g_cheat_missiles;
extern bool g_cheat_perfect;

// The record's settings-table and setting-changed hooks.
void LoadTable(const toml::table& settings);
void SettingChanged(const cfg::Desc& row);

// The game's hooked functions: each gets the game's own routine to run.
void UnlockAll(X86Context& ctx, uint8_t* base, X86Function game);      // the unlock-all query
void DamageTaken(X86Context& ctx, uint8_t* base, X86Function game);    // the damage-taken table set-up
void DamageDealt(X86Context& ctx, uint8_t* base, X86Function game);    // damage dealt to a character
void MainMenuBuilt(X86Context& ctx, uint8_t* base, X86Function game);  // the main menu built
void MainMenuInput(X86Context& ctx, uint8_t* base, X86Function game);  // the main menu's input

// One enemy felled by a player (the achievements' count).
void EnemyDefeated();

// The deeds: the record's list, the file-opened hook's guest path (lower case) that tells the
// level and hero and starts the progress poller, and the presence texts.
std::vector<ach::Def> Achievements();
void AchievementsFile(const std::string& path);
std::string Activity();
std::string ActivityState();

// Selvane in Dathen's place: the builder started and the files served (with the setting on),
// and the guest text "Selvane" when the game asks for "dathen" once her hero file is built (else 0).
void InitSelvane();
uint32_t SelvaneText(const std::string& text);

// The frame rate: g_unlocked when it is not the console's 30 (set once by InitFrameRate).
extern bool g_unlocked;
void InitFrameRate();
void PresentWait(X86Context& ctx, uint8_t* base, X86Function game);  // the presentation wait
void FrameClock(X86Context& ctx, uint8_t* base, X86Function game);   // the frame clock
// The cheats' work of each frame, run by the frame clock at every rate.
void CheatsFrame(X86Context& ctx);

// The end of the device creation: the game's own creation-time words.
void DeviceCreated(X86Context& ctx);

// The record's init hook: the PC game's settings file found, and with --import-ini its settings
// brought over into this port's settings file, after which the program ends (0 saved, 1 not).
void Init();
// The PC game's QuennetFix.ini (--ini, else named by the launcher's Lanthorn.ini beside the
// program's folder, else in that folder); empty when none was found.
extern std::filesystem::path g_ini_file;

// The record's hooks: the loaded executable, each polled pad, each file the game opens, and
// whether the front end's menus are up (a front-end scene file was opened last).
void Loaded();
void Pad(int port, input::Pad& pad);
void FileOpened(const char* guest_path);
bool InMenus();

// The button prompts: the controller's button pictures as another pad family's or as key caps
// (not with "xbox"); set up by Init.
void InitPrompts();
// Sharper text (with graphics.sharp_text): the PC edition's fonts and menu pictures prepared on a
// task of their own and handed to the renderer as the game uploads its fonts and menu
// backgrounds; started by Loaded before the hero swap.
void InitFonts();
// The PC menu pictures found (run by the fonts' preparation), and a console menu background
// drawn from one or scaled up; false leaves the texture to the renderer.
void PrepareMenuArt();
bool ReplaceMenuArt(const gpu::pack::Contents& contents, gpu::pack::Image& image);

// The translation subtitles: the scene files the game opens (lower case) tell the level, the
// game's text lookup and its spoken-line routine.
void LangFile(const std::string& path);
void TextLookup(X86Context& ctx, uint8_t* base, X86Function game);
void SpokenLine(X86Context& ctx, uint8_t* base, X86Function game);

// The movies: the game's movie start (ECX the name), and the logo skip's A on port 0.
void MovieStart(X86Context& ctx, uint8_t* base, X86Function game);
void SkipPress(int port, input::Pad& pad);
// A draw of a 768 x 544 movie picture on stage 2.
bool MovieFrame(const gpu::State& state);

// The wide picture (quennet_widescreen.cpp): the camera and picture limits set at start; F1 on
// the window hides the HUD (the record's message hook, always false); the game's viewports made
// wide and its field of view scaled around the game's own calls; the 2D placement of the HUD.
extern std::atomic<bool> g_hud_hidden;
void InitCamera();
bool Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
void Viewport(X86Context& ctx, uint8_t* base, X86Function game);
void FieldOfView(X86Context& ctx, uint8_t* base, X86Function game);
bool Place2D(const gpu::State& state, float x0, float x1, float y0, float y1, float& scale, float& offset);

// The PC fix's [GamepadButtons] brought into controls.*: `get` gives an ini value by section and
// key, or null when the file lacks it.
using IniGetter = std::function<const std::string*(const char* section, const char* key)>;
void ImportControls(const IniGetter& get);

// Routines of the game's Direct3D library answered here: the push-buffer run (not run), a call
// that has nothing to do, the callback runner and the pixel-shader program's setter.
uint32_t RunPushBuffer(X86Context& ctx, const kernel::Args& a);
uint32_t NoWork(X86Context& ctx, const kernel::Args& a);
uint32_t RunCallback(X86Context& ctx, const kernel::Args& a);
uint32_t SetPixelShaderProgram(X86Context& ctx, const kernel::Args& a);

// The hero choice: the character select's offer of a hero for a level, and the level start.
void OfferedHero(X86Context& ctx, uint8_t* base, X86Function game);
void LevelStart(X86Context& ctx, uint8_t* base, X86Function game);

}  // namespace quennet

// Calls from inside the game's recompiled functions (the frame rate's).
bool QUENNET_FrameWait(X86Context& ctx, uint8_t* base);
void QUENNET_MenuRepeat(X86Context& ctx, uint8_t* base);
// In the display-mode routines after they stored the mode and its borders.
void QUENNET_SafeArea(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideCompare(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideComparePop(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideLoad(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideRest(X86Context& ctx, uint8_t* base);
