#pragma once
// Olvorn's port: the game's settings, read by its hooks on the emulation and render threads, and
// the hooks the record and the game's code reach.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "kernel/recompiled.h"

namespace cfg {
struct Desc;
}
namespace gpu {
struct State;
}
namespace gpu::pack {
struct Contents;
struct Image;
}
namespace kernel {
struct Args;
}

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
// The record's hook after the overlay changed a live row.
void SettingChanged(const cfg::Desc& row);

// --- Movies and button prompts (olvorn_prompts.cpp) -------------------------------------------------

// Guest address of the game's movie object, written at every movie start (0 before the first).
extern std::atomic<uint32_t> g_movie_slot;
void InitMovieShape();
void InitPrompts();
// The texture-pack hook: the game's A-button prompt replaced by the chosen family's picture.
bool Builtin(uint64_t hash, uint32_t width, uint32_t height, gpu::pack::Image& out);
// The game's movie start (EAX the movie object): skips the logos or every movie.
void MovieStart(X86Context& ctx, uint8_t* base, X86Function game);

// --- Deeds (olvorn_achievements.cpp) ---------------------------------------------------------------

std::vector<ach::Def> Achievements();
// A new story scene that is not a front-end scene.
void AchievementsScene(const std::string& scene);
// A party member felled an enemy.
void EnemyDefeated();
// The title of the story area entered through a scene, or null.
const char* AreaTitle(const std::string& scene);

// --- Scenes and movies (olvorn_state.cpp) ----------------------------------------------------------

void FileOpened(const char* path);
void FileRead(const char* path);
std::string Scene();
bool InMenus();
std::string Activity();
void InitMovies();
// The scene id of a guest path: its file name, lower case, without its extension.
std::string SceneName(const std::string& path);

// --- Battles (olvorn_battle.cpp) -------------------------------------------------------------------

void BattleBlow(uint32_t target, bool target_party, uint32_t attacker, bool attacker_party, bool fells);
void BattleAp();
void BattleScene();
void BattleTick();

// --- Guest hooks (olvorn_hooks.cpp) ----------------------------------------------------------------

// The frame rate is not the console's 30 (fixed for the run by InitFrameRate).
extern bool g_unlocked;
// Rounds of the game's end-of-frame wait.
extern std::atomic<uint32_t> g_frame_no;
void InitFrameRate();
// The record's loaded hook: the test scene of OLVORN_LEVEL.
void Loaded();
void HarnessLevel();
// Overrides of the game's frame clock, hit-point and action-point functions.
void FrameClock(X86Context& ctx, uint8_t* base, X86Function game);
void Damage(X86Context& ctx, uint8_t* base, X86Function game);
void ActionPoints(X86Context& ctx, uint8_t* base, X86Function game);
// GPU work the host renderer does instead of the game (each ends the call itself).
uint32_t TileRegisters(X86Context& ctx, const kernel::Args& args);
uint32_t TileClear(X86Context& ctx, const kernel::Args& args);
uint32_t ViewportConstants(X86Context& ctx, const kernel::Args& args);
uint32_t StateFlush(X86Context& ctx, const kernel::Args& args);
uint32_t RegisterFlush(X86Context& ctx, const kernel::Args& args);

// --- Wide picture (olvorn_widescreen.cpp) -----------------------------------------------------------

// The projection hook and the wide render targets installed, the mode logged, then the camera
// settings applied.
void InitWidescreen();
// The fog scale and the draw distance (and the alpha-edge test switch) given to the renderer.
void ApplyCameraSettings();
// A camera record's angle scaled by graphics.fov: the angle it had, or -1 when it is unchanged.
float WidenFov(uint32_t camera);
// The game's camera functions, run with the scaled angle and the angle put back after.
void CameraMethod(X86Context& ctx, uint8_t* base, X86Function game);  // ECX the object, its camera at +4
void CameraFov(X86Context& ctx, uint8_t* base, X86Function game);     // EAX the camera record

// --- 2D pictures on a wide frame (olvorn_hud.cpp) ---------------------------------------------------

void InitHud();
// The renderer's placement of an orthographic draw: true makes its x become x * scale + offset.
bool Place2D(const gpu::State& state, float x0, float x1, float y0, float y1, float& scale, float& offset);

// --- Sharper text (olvorn_sharptext.cpp) ------------------------------------------------------------

// A glyph atlas: the bitmap's size, the texture's (powers of two), the sum of its 4-bit values
// and its 4pw x 4ph sharpened coverage.
struct FontAtlas {
  uint32_t w = 0, h = 0, pw = 0, ph = 0;
  uint64_t sum = 0;
  std::vector<float> sharp;
};
void InitSharpText();
// The texture-contents hook: text pages and fonts redrawn at 4x.
bool ReplaceText(const gpu::pack::Contents& contents, gpu::pack::Image& out);
// A palettised texture that looks like a glyph atlas, read out of its swizzled order and sharpened.
bool FontLike(const gpu::pack::Contents& contents, FontAtlas& atlas);
// The atlases known so far.
size_t FontAtlases();

}  // namespace olvorn

// Calls from inside the game's recompiled functions.
bool OLVORN_FrameWait(X86Context& ctx, uint8_t* base);
bool OLVORN_NightfoldUnlocked(X86Context& ctx, uint8_t* base);
bool OLVORN_ReadDone(X86Context& ctx, uint8_t* base);
bool OLVORN_StreamReadDone(X86Context& ctx, uint8_t* base);
// In the three display-mode functions after they stored the mode and its borders.
void OLVORN_SafeArea(X86Context& ctx, uint8_t* base);
// After the game built a font: EAX its data chunk.
void OLVORN_FontMade(X86Context& ctx, uint8_t* base);
