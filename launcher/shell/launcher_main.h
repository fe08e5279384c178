// The launcher's start, its one frame loop and its ordered shut-down, with the window's own
// behaviour (size rules, saved state, borderless hit test and buttons, zoom, the first-run
// language question and the scripted test pad).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SDL_Renderer;
struct SDL_Window;

// The default window size computed at start.
struct WindowSize {
  int width = 880;
  int height = 640;
};
extern WindowSize BaseWindowSize;
// The scale chosen at start; the current interface scale (StartScale times WindowZoom), which
// multiplies every size the launcher draws; the zoom that follows the window's size.
extern float StartScale;
extern float InterfaceScale;
extern float WindowZoom;
// Mirrors [Launcher] Borderless.
extern bool BorderlessWindow;
// Set when [Launcher] Language was missing or empty at start; cleared by SetLanguage.
extern bool FirstRunLanguage;
// The launcher's window, for helpers that have no state at hand (null before it opens).
extern SDL_Window* LauncherWindow;

// Requests carried out between frames, since fonts may not change inside one.
void RequestCjkMerge(const std::string& language);
void RequestMergeAllCjk();

struct LauncherState;
struct VulkanProbeInfo;
// Once the graphics probe has answered: a weak or software device steps fresh High fix settings of
// a PC edition down to Balanced, and says so.
void ApplyGraphicsProbe(LauncherState& state, const VulkanProbeInfo& probe);
// The exit code of an ended process, or none when it can't be read.
std::optional<uint32_t> ReadGameExitCode(void* process);

// Once the fonts are loaded: the body text's size, the theme and the draw scale, Dear ImGui's
// SDL backends on the window and its renderer, and the state of that window.
std::unique_ptr<LauncherState> StartInterface(SDL_Window* window, SDL_Renderer* renderer);

// The program's entry: `commandLine` is the text after the program's name. Returns the exit code.
int LauncherMain(const wchar_t* commandLine);

// Thread entry of the start-up clean-up.
unsigned long __stdcall CleanupThread(void*);
// When an SDL event (its timestamp on SDL's tick clock) happened, on the interface's clock
// (ImGui::GetTime(), which stands still between frames and so lags behind events that come after an
// idle wait).
double InterfaceTimeOfEvent(uint64_t timestampNs);
// Drives the scripted virtual test pad; does nothing unless LANTHORN_TEST_PAD is set.
void RunTestPad();
