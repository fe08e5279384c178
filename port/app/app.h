#pragma once
// The application shell of the ports: what the rest of the framework and the games call.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/args.h"
#include "app/fail.h"
#include "app/files.h"
#include "app/game_info.h"
#include "app/log.h"
#include "app/settings.h"

namespace input {
struct Pad;
}

namespace app {

// A function of a loaded system library by name, or null.
template <typename F>
F ProcAddress(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// Folders and files. None of the folders need exist; writers create them.
std::filesystem::path ExePath();         // the program's own file
std::filesystem::path ExeDir();          // the program's folder
std::filesystem::path DataDir();         // the folder of the settings file: achievements, crash dumps
std::filesystem::path LogFile();         // the log file (--log, else <id>.log beside the program)
std::filesystem::path ShaderCacheDir();  // --shader-cache, else <exe>/shadercache
std::filesystem::path TextureDir();      // --textures, else <exe>/textures
std::filesystem::path ScreenshotDir();   // --screenshots, else <exe>/Screenshots
std::filesystem::path SavesDir();        // --saves, else <exe>/saves
std::filesystem::path CrashDumpDir();    // <data>/CrashDumps
std::filesystem::path GameLocation();    // the checked game folder or disc image (after FindGame)
bool GameIsDiscImage();

// The --instance number: 0 when not given, else 1..8.
int Instance();

// The game window, made before the renderer starts; null before that.
HWND Window();
// The window has the keyboard focus.
bool Focused();
// The recursive lock of the overlay's Dear ImGui context and of the settings' text fields.
std::recursive_mutex& UiLock();
// The overlay's scale: max(window height / 720 x 20, 16) / 48.
float UiScale();
// Draws the notes, markers, subtitles and (when open) the menu into the open ImGui frame. A
// renderer calls it once per Present, under UiLock, between the start of its overlay frame and
// its rendering.
void DrawOverlay(double fps);
bool OverlayOpen();
void SetOverlayOpen(bool open);
// The overlay's handling of a pad (ports 0..3), called inside input::Poll: both stick clicks open
// or close the menu, Back with the right stick click toggles fast forward, Back with the left
// stick click takes a screenshot; while the menu is open the pad reads idle.
void OverlayPad(int port, input::Pad& pad);

// Output size: display.width x display.height when both are set, else the chosen screen's size.
// Width in the low 32 bits, height in the high 32 bits.
uint64_t Output();
// Render scale of a guest surface height: 1 for 0, else max(0.1, render_percent / 100 x output
// height / height).
float RenderScale(uint32_t guest_height);
// graphics.widescreen is on and the output is at least 3:2.
bool Widescreen();
// 4/3; with widescreen the output's aspect held to 16/9 .. max(16/9, g_max_frame_aspect).
float FrameAspect();
extern float g_max_frame_aspect;  // each game sets it before the game starts

// Pacing and game speed.
// Waits for the next frame's deadline at Settings::frame_rate (times the game speed); does not
// wait when the rate is 0 or fast forward is on at no limit. Called once per presented frame.
void Pace();
bool FastForward();          // held or toggled on
void SetFastForward(bool on);  // the toggle
void SetGameSpeed(unsigned n);  // 1..8 (0 counts as 1)
// The speed the game's clocks run at: the game speed, times the fast-forward speed while it is on,
// at most kMaxSpeedFactor. The frames and the guest clock both run at it.
unsigned SpeedFactor();
inline constexpr unsigned kMaxSpeedFactor = 64;  // game speed 8 times fast forward 8
// The game is held (overlay open, or the window in the background with pausing on): its clocks
// stop and the presenting thread keeps drawing the overlay.
bool Held();
// Sound must be silent: held, fast forward, or the window unfocused with muting on.
bool Muted();
// Called whenever the speed factor or the held state changes (from any thread), for the guest
// clock; set by the guest runtime.
extern void (*g_speed_changed)(unsigned speed, bool held);
// Seconds since start, not counting the time the game was held.
double GameSeconds();

// Subtitles: a line at the bottom of the picture for that many seconds (the same text again
// keeps its timer), and the subtitles of a starting movie from subtitles\<movie>.srt beside the
// program (an empty or unknown name clears them).
void Subtitle(const std::string& text, double seconds);
void MovieSubtitles(const std::string& movie);

// A short note at the top of the picture ("Texture packs off").
void Note(const std::string& text, double seconds = 2.0);

// Crash handling: called by the crash writer after it has logged the guest stack of a crashing
// guest thread, with that thread's id.
extern void (*g_crash_note)(uint32_t guest_thread);
// Set by the guest runtime: logs the guest stack of the calling (crashing) thread and returns
// its guest thread id, or 0 when the thread runs no guest code.
extern uint32_t (*g_crash_guest_stack)();

// A guest file the game cannot do without is missing: ends with exit code 2 naming it.
[[noreturn]] void MissingGameFile(const char* guest_path);

// The step that boots the game (kernel::Boot by default). The shell's own tests replace it.
extern bool (*g_boot)(std::string& why);

}  // namespace app
