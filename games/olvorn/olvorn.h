#pragma once
// Olvorn's port: the game's settings, read by its hooks on the emulation and render threads.
namespace olvorn {

extern bool g_skip_logos;
extern bool g_skip_all_videos;
extern int g_fps;
extern int g_fov_percent;
extern int g_draw_percent;
extern int g_movie_zoom;
extern bool g_safe_area;
extern bool g_hud_edges;
extern bool g_sharp_text;
extern int g_button_pictures;  // 0 auto, 1 xbox, 2 playstation, 3 nintendo, 4 keyboard
extern bool g_second_core;
extern int g_damage_percent;
extern int g_enemy_damage_percent;
extern int g_battle_speed;
extern bool g_unlock_all;
extern bool g_invulnerable;
extern bool g_infinite_ap;

// The record's init hook, once, right after the settings are loaded.
void Init();

}  // namespace olvorn
