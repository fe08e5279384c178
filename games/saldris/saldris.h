#pragma once
// Saldris's port: the game's settings, and the state of the game that its file opens tell
// (front-end menus, title screen, a level).
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "kernel/kernel.h"
#include "kernel/recompiled.h"

namespace gpu::pack {
struct Image;
}  // namespace gpu::pack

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
void Init();
bool Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
bool RequiredFile(const char* path);
void FileOpened(const char* path);
bool InMenus();
bool TitleScreen();

// Deeds and presence: the story's levels in order, the first the prologue.
inline constexpr size_t kLevelCount = 12;
std::vector<ach::Def> Achievements();
void AchievementsFile(const std::string& lower_path);  // every file opened, lower-cased
std::string Activity();
void EnemyDefeated();
// The world code of a level (the stem of its archive under \worlds\), empty while unknown.
std::string LevelWorld(size_t row);
// Takes the codes the table doesn't know from the names of the disc's world archives.
void LearnWorlds(const std::vector<std::string>& names);

// Companion play: the choice made at each world load, and the per-frame wearing.
void OrrickWorld(const std::string& lower_path);
uint32_t OrrickText(uint32_t id, uint32_t return_address);
void OrrickFrame();

// The companion picked on the hero-select screen, and the one to play in this level (-1 none).
int OrrickDressing();
int OrrickChoice();
bool OrrickWorn();

// Movies started and not yet returned.
extern std::atomic<int> g_movie_playing;

// Guest hooks: the game's function at the row's address runs inside (bindings.txt).
void ProfilerPush(X86Context& ctx, uint8_t* base, X86Function game);
void ProfilerPop(X86Context& ctx, uint8_t* base, X86Function game);
void ProfilerSection(X86Context& ctx, uint8_t* base, X86Function game);
void LevelStart(X86Context& ctx, uint8_t* base, X86Function game);
void MovieStart(X86Context& ctx, uint8_t* base, X86Function game);
void HeroOffered(X86Context& ctx, uint8_t* base, X86Function game);
void Unlocked(X86Context& ctx, uint8_t* base, X86Function game);
void LevelWithHero(X86Context& ctx, uint8_t* base, X86Function game);
void HeroScreenRight(X86Context& ctx, uint8_t* base, X86Function game);
void HeroScreenLeft(X86Context& ctx, uint8_t* base, X86Function game);
void FigureSkin(X86Context& ctx, uint8_t* base, X86Function game);
void FigureDraw(X86Context& ctx, uint8_t* base, X86Function game);
void Pose(X86Context& ctx, uint8_t* base, X86Function game);
void BlastStart(X86Context& ctx, uint8_t* base, X86Function game);
void BlastEnd(X86Context& ctx, uint8_t* base, X86Function game);
// A hero by its name, without regard to case: 1 Vaskel, 2 Ithrel, 3 Hadrek, 4 Ulmaris; 0 otherwise.
int HeroByName(const char* name);
// Whether a caller of the hero questions is on the level-select screen's code paths.
bool HeroQuestion(uint32_t return_address);

// Developer variables, difficulty scaling and cheats (saldris_devsettings.cpp): the registry
// hooks, the per-frame work, and the push buffer replaced by drawing at once.
void DevRegister(X86Context& ctx, uint8_t* base, X86Function game);
void DevMove(X86Context& ctx, uint8_t* base, X86Function game);
void DevSettingsFrame();
void CheatsFrame(X86Context& ctx);
uint32_t BeginPushBuffer(X86Context& ctx, const kernel::Args& args);
uint32_t PushBufferDone(X86Context& ctx, const kernel::Args& args);
uint32_t InsertCallback(X86Context& ctx, const kernel::Args& args);
uint32_t SetPixelShaderProgram(X86Context& ctx, const kernel::Args& args);

// The record's init hook runs these in this order: the renderer extension that keeps the game's
// 128 x 128 colour targets at their console size (always installed), the view, the button
// prompts of the other pad families and the keyboard (not with "xbox"), and the sharper font
// pages (with graphics.sharp_text).
void InitRenderer();
void InitPrompts();
void InitSharpText();
// A font page (8-bit alpha, swizzled, w x h) redrawn at four times its size: white, with the
// alpha of a sharp anti-aliased edge at the glyphs' half coverage, all levels; the filter runs
// on `workers` threads (the hook keeps to the renderer's own).
bool RedrawFontPage(const uint8_t* swizzled, uint32_t w, uint32_t h, int workers, gpu::pack::Image& out);

// Widescreen, HUD placement, field of view and the free camera (saldris_widescreen.cpp).
void ApplyView();
void WorldFrame();
void HudFrame();  // the HUD byte and the field of view, each frame before WorldFrame
void Projection(X86Context& ctx, uint8_t* base, X86Function game);
void FreeCamProjection(float fov, float aspect, float near_distance, float back_distance);

// Frame rate, game clock and the per-frame hook (saldris_framerate.cpp).
extern std::atomic<bool> g_level_at_30;
void FrameRateWorld(const std::string& lower_path);
void FrameRateFrame();
void Frame(X86Context& ctx, uint8_t* base, X86Function game);
void FrameSetup(X86Context& ctx, uint8_t* base, X86Function game);
void FrameLock(X86Context& ctx, uint8_t* base, X86Function game);
void FrameSleep(X86Context& ctx, uint8_t* base, X86Function game);
void GuestCounter(X86Context& ctx, uint8_t* base, X86Function game);
void ClockUpdate(X86Context& ctx, uint8_t* base, X86Function game);

// Translation subtitles and kill points (saldris_lang.cpp).
inline constexpr const char* kSubtitleCodes[10] = {"", "de", "fr", "es", "it", "pt", "pl", "nl", "sv", "ru"};
void TextShown(uint32_t id);
void Killed(X86Context& ctx, uint8_t* base, X86Function game);
void AddPoints(X86Context& ctx, uint8_t* base, X86Function game);

// Text lookup guards and the loading-screen lock (saldris_hooks.cpp).
void TextLookup(X86Context& ctx, uint8_t* base, X86Function game);
void TextLookupInBank(X86Context& ctx, uint8_t* base, X86Function game);
void LoadingEnd(X86Context& ctx, uint8_t* base, X86Function game);
void LoadingLock(X86Context& ctx, uint8_t* base, X86Function game);
void UnderLoadingLock(X86Context& ctx, uint8_t* base, X86Function game);

}  // namespace saldris

// Mid-function hooks of the game's code: the profiler's section index checked, and the audio
// processor's sample counter read.
bool SALDRIS_ProfilerStart(X86Context& ctx, uint8_t* base);
bool SALDRIS_ProfilerEnd(X86Context& ctx, uint8_t* base);
bool SALDRIS_ApuSampleCounter(X86Context& ctx, uint8_t* base);
