#pragma once
// Belmark's port: the game's settings, and the bodies of its own that its bindings run
// (bindings.txt) where its Direct3D library differs from the framework's routines.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ach/ach.h"
#include "kernel/kernel.h"
#include "kernel/recompiled.h"

namespace gpu {
struct State;
}
namespace input {
struct Pad;
}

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

// --- Camera and widescreen (belmark_camera.cpp) ------------------------------------------------------

// F1 hides the HUD.
extern std::atomic<bool> g_hud_hidden;
// The widening of the picture past 16:9 (window aspect / 16:9) when the game is in 16:9 mode and
// the window is wider than 16:9 by more than 0.1 %, else 1.
float Wider();
// Overrides of the game's camera angle (graphics.fov and the widening), projection and aspect
// argument.
void CameraAngle(X86Context& ctx, uint8_t* base, X86Function game);
void Projection(X86Context& ctx, uint8_t* base, X86Function game);
void AspectArgument(X86Context& ctx, uint8_t* base, X86Function game);
// Once per game frame: sets the camera again after graphics.fov or the window's aspect changed.
void CameraFrame(X86Context& ctx, uint8_t* base);
// Once per draw: the HUD's constant kept 16:9 (or off screen with F1) for that draw only.
void WideHud(const gpu::State& state);
// The record's message and frame hooks.
bool Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
void FrameShown(double fps);

// --- Guest hooks (belmark_hooks.cpp) ------------------------------------------------------------------

// The game's per-frame function: the cheats written, the camera set again, then the game's own.
void Frame(X86Context& ctx, uint8_t* base, X86Function game);
// The clean-up of an object (ECX): damaged text and pointer fields written over first.
void CleanUp(X86Context& ctx, uint8_t* base, X86Function game);
// CDevice_SetStateVB and CDevice_SetStateUP, left to the host renderer.
u32 StateVB(X86Context& ctx, const Args& a);
u32 StateUP(X86Context& ctx, const Args& a);
// A recorded push buffer ([ESP+4], fix-ups in EAX) copied into the live command stream.
u32 RunPushBuffer(X86Context& ctx, const Args& a);
// The player object (ECX), followed for the damage rule.
void PlayerObject(X86Context& ctx, uint8_t* base, X86Function game);
uint32_t Player();
// A blow (ECX the target, [ESP+4] the blow record) scaled by the damage settings.
void Damage(X86Context& ctx, uint8_t* base, X86Function game);
// The game's lookup of a setting (EAX its name): the Combat Test answered as on.
void CombatTest(X86Context& ctx, uint8_t* base, X86Function game);
// The console's audio sample counter: 48 kHz samples of guest time since the first read.
u32 SampleCounter(X86Context& ctx, const Args& a);
// The record's pad hook: the inverted camera sticks.
void Pad(int port, input::Pad& pad);

// --- Text languages (belmark_lang.cpp) -----------------------------------------------------------------

// With language.text set: the game's text tables and fonts answered from the files beside the
// program.
void InitLanguage();
// The file provider: a rebuilt table or a font for the path (lower case), else null.
std::shared_ptr<const std::vector<uint8_t>> ProvideText(const std::string& path);
// UTF-8 to the game's UTF-16: a code point above U+FFFF, a bad lead byte or a cut-off sequence
// gives '?'.
std::u16string Utf16(const std::string& text);
// The game's text table with the translated entries ("<prefix><name>" lines) in place of the
// English ones; false when the table is not in the game's format.
bool RebuildTable(const std::vector<uint8_t>& old, const std::map<std::string, std::string>& lines, const char* prefix,
                  std::vector<uint8_t>& out, int& translated);

// --- Button pictures (belmark_prompts.cpp) ----------------------------------------------------------

// The game opened its button-picture file.
void PromptsFile(const char* guest_path);
// Every game frame: once after that file was opened, the game's atlas written over with the
// chosen style's pictures.
void PromptsFrame();
// The game's function at 0x000D0680, after PromptsFrame.
void PromptsCall(X86Context& ctx, uint8_t* base, X86Function game);
// The guest address of the game's button-picture atlas; 0 when it is not in memory.
uint32_t FindAtlas();

// --- Sharper text (belmark_text.cpp) ------------------------------------------------------------------

// With graphics.sharp_text on: the renderer shows the bigger drawings of the game's labels.
void InitText();
// The game's drawing of one text label (EAX the texture's header), drawn again at 3x or 2x.
void DrawLabel(X86Context& ctx, uint8_t* base, X86Function game);
// The hash of a label's contents: FNV-1a over 8-byte little-endian words, then the bytes left.
uint64_t WordHash(const uint8_t* bytes, uint64_t size);

// --- Movies (belmark_movies.cpp) ----------------------------------------------------------------------

// The record's file hook: deeds, then the movie the game opens.
void FileOpened(const char* guest_path);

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

// Inside the game's new-game function: the scene of the chosen chapter.
bool BELMARK_StartScene(X86Context& ctx, uint8_t* base);
// Inside the game's start-up sequence: the opening logos skipped.
bool BELMARK_LogoEnded(X86Context& ctx, uint8_t* base);
