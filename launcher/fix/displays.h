// The screens the fix's display pages offer: each display with its current mode and its modes,
// and the refresh rate that fits a frame rate.
#pragma once

#include <string>
#include <vector>

struct LauncherState;

struct DisplayMode {
  int width = 0;
  int height = 0;
  std::vector<int> refreshRates;  // Hz, ascending, no duplicates, each at least 2
};

struct DisplayInfo {
  std::string deviceName;  // "\\.\DISPLAY1"; empty for the fallback entry
  std::string name;        // the monitor's friendly name, else its description, else the adapter's
  int width = 1920;        // the current desktop mode
  int height = 1080;
  int refreshRate = 60;
  bool primary = false;
  std::vector<DisplayMode> modes;  // by width, then height

  // The mode of exactly that size, or null.
  const DisplayMode* FindMode(int modeWidth, int modeHeight) const;
};

// What Windows reports of one display device attached to the desktop.
struct RawDisplay {
  std::string deviceName;
  std::string adapterDescription;
  std::string monitorDescription;
  std::string friendlyName;  // from the display configuration; may be empty
  bool primary = false;
  int width = 0, height = 0, frequency = 0;  // the current settings; 0 when unreadable
  struct Mode {
    int bitsPerPixel, width, height, frequency;
  };
  std::vector<Mode> modes;  // in the order Windows lists them
};

// The display list built from the devices: primary first, never empty (one 1920 x 1080 display at
// 60 Hz named "Display" when there is none).
std::vector<DisplayInfo> BuildDisplayList(const std::vector<RawDisplay>& devices);
// The displays Windows reports now.
std::vector<DisplayInfo> EnumerateDisplays();
// The highest rate of any of the display's modes, at least its current rate.
int MaxRefreshRate(const DisplayInfo& display);
// For an ascending rate list: 0 for an empty list; the frame rate itself when listed, else the
// lowest listed multiple of it; otherwise (also for a frame rate of 0 or less) the highest rate.
int FittingRefreshRate(const std::vector<int>& rates, int framesPerSecond);

// The display the fix's [Launcher] Monitor names (clamped to the list); the list must not be empty.
const DisplayInfo& ChosenFixDisplay(const LauncherState& state);
// [Graphics] Width x Height when both are above 0, else the chosen display's own size.
void EffectiveResolution(const LauncherState& state, int& width, int& height);
// In fullscreen the rates of the chosen display's mode of the effective resolution (when it has
// any), otherwise just the display's own rate.
std::vector<int> ModeRefreshRates(const LauncherState& state);
// The rate the game's screen runs at: in fullscreen the mode's rate that fits [Frame] TargetFPS,
// otherwise the chosen display's own.
int EffectiveRefreshRate(const LauncherState& state);
