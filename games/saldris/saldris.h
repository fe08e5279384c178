#pragma once
// Saldris's port: the game's settings, and the state of the game that its file opens tell
// (front-end menus, title screen, a level).
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace saldris {

extern int g_fps_mode;  // the frame rate itself: 30, 60 ... 240
extern bool g_hud_edges;
extern int g_fov_percent;
extern bool g_sharp_text;
extern int g_button_pictures;  // 0 auto, 1 xbox, 2 playstation, 3 nintendo, 4 keyboard
extern int g_damage_taken;
extern int g_enemy_damage;
extern bool g_kill_points;
extern bool g_unlock_all;
extern bool g_all_heroes;
extern int g_subtitles;  // 0 off, 1..9 de fr es it pt pl nl sv ru
extern bool g_cheat_invulnerable;
extern bool g_cheat_devastating;
extern bool g_cheat_missiles;
extern bool g_cheat_slow;
extern bool g_skip_logos;
extern bool g_skip_all_videos;

// The game's state, as its file opens show it (written on guest threads, read without a lock).
extern std::atomic<bool> g_front_end;  // its front-end menus, not a level
extern std::atomic<bool> g_title;      // the title or main menu, entered normally
extern std::atomic<bool> g_won_level;  // a level's end screen opened; the main menu not reached since
extern std::atomic<bool> g_in_prologue;
extern std::atomic<bool> g_hud_hidden;  // F1

// The record's hooks.
bool Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
bool RequiredFile(const char* path);
void FileOpened(const char* path);
bool InMenus();
bool TitleScreen();

}  // namespace saldris
