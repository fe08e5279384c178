#pragma once
// Shell internals shared by its own files (window, splash, overlay, pacing, crash handling).
#include <windows.h>

#include <string>

#include "app/cfg/cfg.h"
#include "app/handover.h"

namespace app {

// Splash picture shown while the game starts, closed at the first presented frame.
void OpenSplash();
void CloseSplash();

// The game window: a borderless 1280x720 popup first (or, after a relaunch, the window as the
// old process left it); the display mode of the settings is applied before the game loop.
bool CreateGameWindow(std::string& why);
// The window was placed as a previous process left it (a relaunch).
bool HandedOverWindow();
void ApplyDisplayMode();
// Puts the screen back into the desktop's mode when the port changed it.
void RestoreDisplay();
// Runs the Win32 message loop until the window closes.
void RunMessageLoop();
// Asks the window thread to apply the display settings again (safe from any thread).
void RequestDisplayApply();
// The window's state for a hand-over.
DisplayState CurrentDisplayState();

// Overlay: the Dear ImGui context with its Win32 platform backend.
void InitOverlay(HWND window);
LRESULT OverlayInput(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
void ToggleOverlay();
// The overlay menu keeps changes of game rows that act only at the next start here, until saved.
const cfg::Value* PendingValue(const cfg::Desc& row);
// A change of a setting as the menu makes it: framework rows and live game rows take effect at
// once (the game's setting_changed hook runs), other game rows wait for the next start.
void OverlaySet(const cfg::Desc& row, const cfg::Value& value);
// Announces an earned achievement.
void AchievementNote(const char* title, const char* description);

// Focus and hold bookkeeping (window thread).
void SetFocused(bool focused);
void SpeedStateChanged();
// The fast-forward key is held (F3) or released.
void SetFastForwardKey(bool held);

// Relaunch, the new process's side: the display state the old process left (false when none).
bool TakeDisplayState(DisplayState& out);
// The first frame has been shown: closes the splash and finishes a hand-over.
void FirstFrameShown();
bool HandedOver();

// Crash filter with minidumps.
void InstallCrashFilter();

// Discord presence.
void StartPresence();

}  // namespace app
