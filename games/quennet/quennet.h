#pragma once
// Quennet's port: the game's settings, the settings hooks of its record, the guest functions it
// hooks, and the bodies of its own that its bindings run (bindings.txt).
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"

#include "app/cfg/desc.h"
#include "kernel/kernel.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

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

}  // namespace quennet

// Calls from inside the game's recompiled functions (the frame rate's).
bool QUENNET_FrameWait(X86Context& ctx, uint8_t* base);
void QUENNET_MenuRepeat(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideCompare(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideComparePop(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideLoad(X86Context& ctx, uint8_t* base);
bool QUENNET_SlideRest(X86Context& ctx, uint8_t* base);
