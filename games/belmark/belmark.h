#pragma once
// Belmark's port: the game's settings, and the bodies of its own that its bindings run
// (bindings.txt) where its Direct3D library differs from the framework's routines.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "kernel/recompiled.h"

#include "kernel/kernel.h"

namespace belmark {

extern int g_fps;
extern bool g_skip_logos;
extern int g_fov_percent;
extern bool g_sharp_text;
extern int g_button_pictures;  // 0 auto, 1 xbox, 2 playstation, 3 nintendo, 4 keyboard
extern bool g_invert_camera_y;
extern bool g_invert_camera_x;
extern int g_damage_taken;
extern int g_enemy_damage;
extern bool g_combat_test;
extern int g_start_chapter;  // index of the chapter start: 0 the game's own
extern bool g_cheat_health;
extern bool g_cheat_spirit;
extern bool g_cheat_ammo;
extern bool g_cheat_veyl;
extern int g_text_language;  // 0 off (English), 1..9 de fr es it pt pl nl sv ru

// The record's init hook, once, right after the settings are loaded.
void Init();

using u32 = uint32_t;
using kernel::Args;
// D3DSurface_LockRect, before the game's own: a lock that reads the surface gets the renderer's
// late contents first.
u32 LockRectLate(X86Context& ctx, const Args& a);
// D3DDevice_SetTextureStageStateNotInline: EAX stage, EDX state, ECX value.
u32 TextureStageState(X86Context& ctx, const Args& a);
// D3DDevice_SetTexture: EAX stage, the texture on the stack.
u32 SetTexture(X86Context& ctx, const Args& a);
// D3DDevice_SetStreamSource: EAX stream, the buffer and stride on the stack.
u32 SetStreamSource(X86Context& ctx, const Args& a);
// D3DDevice_SetPixelShaderConstant: ECX register, EAX count, the data on the stack.
u32 PixelShaderConstant(X86Context& ctx, const Args& a);
// D3DDevice_DrawVertices: primitive and start on the stack, EAX count.
u32 DrawVertices(X86Context& ctx, const Args& a);

// --- Thread turns (belmark_threads.cpp) ------------------------------------------------------------

// The function the game's main thread runs for each frame: its first caller becomes the main
// thread, which holds the turn except inside kernel waits.
void MainFrame(X86Context& ctx, uint8_t* base, X86Function game);
// The function the game's timer thread runs for each tick: it runs with the turn, or without it
// after 250 ms.
void TimerTick(X86Context& ctx, uint8_t* base, X86Function game);

// --- Deeds (belmark_achievements.cpp) ----------------------------------------------------------------

std::vector<ach::Def> Achievements();
// Every file the game opens: region texture files and the story's last movie.
void AchievementsFile(const char* guest_path);
// One defeated enemy.
void EnemyDefeated();
// The title of the region the player is in; empty outside the regions.
std::string Activity();

}  // namespace belmark
