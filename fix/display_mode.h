// The choice of the size the game renders at, the size it is shown at and the refresh rate,
// from the desktop, the monitor's modes and the settings. Plain C++ (no windows.h), so it is
// also built and tested on Linux; the log lines come back as texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MonitorMode {
  uint32_t width, height, refresh;
  bool x8r8g8b8;  // only these modes count
};

struct ModeRequest {
  uint32_t desktopWidth = 1920, desktopHeight = 1080, desktopRefresh = 60;
  std::vector<MonitorMode> modes;  // in the adapter's order
  // [Graphics] values
  int width = 0, height = 0, refreshRate = 0;
  int displayMode = 0;  // 0 borderless, 1 fullscreen, 2 windowed
  int renderScale = 100;
  bool enabled = true;
  bool vsync = true;
};

struct ModeChoice {
  uint32_t renderWidth = 0, renderHeight = 0;
  uint32_t shownWidth = 0, shownHeight = 0;
  uint32_t refresh = 0;  // the fullscreen rate
  int displayMode = 0;   // may have become borderless
  bool monitorMode = false;
  uint32_t capRefresh = 0;  // the rate the limiter is held to (V-Sync on), 0 for none
  std::vector<std::string> lines;
};

// The largest render size a 32-bit game process is given.
constexpr uint64_t kRenderPixelLimit = 16588800;

ModeChoice ChooseDisplayMode(const ModeRequest& request);

// The width of each black bar that keeps a wide screen's picture at 16:9 (0 for none).
int SideBarWidth(uint32_t width, uint32_t height);

// The Start menu or the taskbar in front of a borderless game: by window class, and for the
// classes other windows share, by the process's image (file name only).
bool IsShellOverWindow(const char* className, const char* processImage);
