// What the PC edition's Display and Graphics tabs offer and show, apart from the drawing: the
// resolution and frame-rate lists of a screen, the render size, the notes, the index maps of the
// choice boxes and the field of view in degrees. Texts come out in English through the given
// format hook (the window passes the translation's).
#pragma once

#include <string>
#include <vector>

#include "fix/displays.h"

using FormatHook = const char* (*)(const char*);
inline const char* KeepFormat(const char* format) { return format; }

extern const int kRenderScaleChoices[6];
extern const int kFrameRateChoices[8];
struct WindowSizeChoice {
  int width, height;
  const char* label;
};
extern const WindowSizeChoice kWindowSizes[9];
// The most pixels the game draws: twice 3840 x 2160.
constexpr double kRenderPixelCap = 16588800.0;
// The game's own vertical field of view, in degrees.
constexpr double kGameVerticalView = 46.8;

// "  16:9", "  16:10", "  4:3" or nothing.
const char* AspectWord(int width, int height);

// One entry of the resolution list. width and height 0 is the screen's own size.
struct SizeChoice {
  int width = 0;
  int height = 0;
  std::string text;
  bool windowSize = false;  // from kWindowSizes (listed under "Window sizes")
};
// The screen's own size, then its modes largest first (larger than the screen only in
// fullscreen), then in windowed mode the window sizes that fit and are not modes.
std::vector<SizeChoice> ResolutionChoices(const DisplayInfo& display, int displayMode, FormatHook hook = KeepFormat);
// The combo's preview for the stored size.
std::string ResolutionPreview(const DisplayInfo& display, int width, int height, FormatHook hook = KeepFormat);
// The stored size after the display mode changed to `mode`: 0 x 0 where the new mode can't use it.
void SizeAfterModeChange(const DisplayInfo& display, int mode, int& width, int& height);

// The render-resolution entry of a percentage on a base size, with the cap applied.
struct RenderSize {
  int shownWidth = 0, shownHeight = 0;  // even numbers
  bool capped = false;
};
RenderSize RenderSizeFor(int percent, int baseWidth, int baseHeight);
std::string RenderScaleText(int percent, int baseWidth, int baseHeight, bool screenOwnSize,
                            FormatHook hook = KeepFormat);

// The frame rates offered with the screen's highest rate `highest`: the table's rates (those above
// it left out while V-Sync is on) and the highest rate itself when it is above 60 and not listed.
std::vector<int> FrameRateChoices(bool vsync, int highest);
std::string FrameRateText(int fps, FormatHook hook = KeepFormat);
// The note under the frame rate. colour: 0 dim, 1 warning.
struct PageNote {
  std::string text;
  int colour = 0;
};
PageNote FrameRateNote(bool vsync, bool fullscreen, int targetFps, int highest, int screenRate,
                       FormatHook hook = KeepFormat);

// The choice boxes' indexes of the stored values, and the value of a picked index (1 << i, 0 for 0).
int MsaaIndex(int msaa);
int AnisotropicIndex(int filtering);
int PowerOfIndex(int index);
// Texture sharpness in percent from [Graphics] TextureLODBias, and back.
int TextureSharpness(float lodBias);
float LodBiasOfSharpness(int sharpness);
// The horizontal angle in degrees of a field of view in percent of the game's own.
double HorizontalViewDegrees(int percent, int width, int height, bool widescreen);
std::string FieldOfViewText(int percent, int width, int height, bool widescreen, FormatHook hook = KeepFormat);
// The preset recommended for a rating tier and the primary screen: 1 Balanced, 2 High, 3 Ultra.
int RecommendedPreset(int tier, int screenWidth, int refreshRate);
// The damage sliders' format: "%d%%", the game's own value named.
const char* DamageFormat(int percent);
