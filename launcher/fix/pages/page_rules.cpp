/*
 * Turns a screen's data and stored settings into choice lists, labels and notes, using only its
 * arguments and constant tables, so no call depends on an earlier one. Text goes through Format,
 * which passes the English pattern to the caller's hook before filling in the numbers. The
 * resolution list and the reset after a mode change share LargerThan, so both judge a size against
 * the screen alike. Render labels take their pixel sizes from RenderSizeFor, and field-of-view
 * labels take their angle from HorizontalViewDegrees.
 */
#include "fix/pages/page_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

const int kRenderScaleChoices[6] = {50, 75, 100, 125, 150, 200};
// Must stay in ascending order: FrameRateChoices inserts the screen's own rate before the first
// larger entry.
const int kFrameRateChoices[8] = {30, 60, 90, 120, 144, 165, 180, 240};
const WindowSizeChoice kWindowSizes[9] = {
    {3840, 1080, "  32:9 super ultrawide"}, {2560, 720, "  32:9 super ultrawide"}, {3440, 1440, "  21:9 ultrawide"},
    {2560, 1080, "  21:9 ultrawide"},       {2560, 1440, "  16:9"},                {1920, 1080, "  16:9"},
    {1600, 900, "  16:9"},                  {1280, 720, "  16:9"},                 {1440, 1080, "  4:3"},
};

namespace {

// The attribute lets the compiler check each call's arguments against the English pattern; it
// needs this separate declaration because GCC rejects it in this position on a definition.
std::string Format(FormatHook hook, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string Format(FormatHook hook, const char* format, ...) {
  // Longer results are cut to 255 bytes plus the terminator, which leaves less room for long
  // translations.
  char text[256];
  va_list args;
  va_start(args, format);
  // The hook hands back a text with the same conversions as the format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(text, sizeof text, hook(format), args);
#pragma GCC diagnostic pop
  va_end(args);
  return text;
}

// One side over is enough: 2560 x 1080 is larger than a 1920 x 1080 screen.
bool LargerThan(const DisplayInfo& d, int width, int height) { return width > d.width || height > d.height; }

}  // namespace

// Cross-multiplied integers match exact ratios only: 1920 x 1080 gives 17280 on both sides, while
// 1366 x 768 gives 12288 against 12294 and gets no label.
const char* AspectWord(int width, int height) {
  if (height * 16 == width * 9) return "  16:9";
  if (height * 16 == width * 10) return "  16:10";
  if (width * 3 == height * 4) return "  4:3";
  return "";
}

std::vector<SizeChoice> ResolutionChoices(const DisplayInfo& d, int displayMode, FormatHook hook) {
  std::vector<SizeChoice> list;
  list.push_back({0, 0, Format(hook, "%d x %d  (screen)", d.width, d.height)});
  // Walked backwards, so largest first holds only while the modes are stored in ascending order.
  for (auto m = d.modes.rbegin(); m != d.modes.rend(); ++m) {
    if (m->width == d.width && m->height == d.height) continue;
    const bool larger = LargerThan(d, m->width, m->height);
    if (larger && displayMode != 1) continue;
    list.push_back({m->width, m->height,
                    Format(hook, "%d x %d%s%s", m->width, m->height, hook(AspectWord(m->width, m->height)),
                           larger ? hook("  (supersampling)") : "")});
  }
  if (displayMode == 2) {
    for (const WindowSizeChoice& w : kWindowSizes) {
      // A size that is the screen's own or one of its modes is already listed above, so it is
      // skipped here to avoid a duplicate.
      if (LargerThan(d, w.width, w.height) || (w.width == d.width && w.height == d.height) ||
          d.FindMode(w.width, w.height))
        continue;
      list.push_back({w.width, w.height, Format(hook, "%d x %d%s", w.width, w.height, hook(w.label)), true});
    }
  }
  return list;
}

std::string ResolutionPreview(const DisplayInfo& d, int width, int height, FormatHook hook) {
  if (width > 0) return Format(hook, "%d x %d", width, height);
  return Format(hook, "%d x %d  (screen)", d.width, d.height);
}

// A 1600 x 900 window size that is no screen mode survives only in mode 2; modes 0 and 1 reset it.
// A size of 0 x 0 passes both tests unchanged.
void SizeAfterModeChange(const DisplayInfo& d, int mode, int& width, int& height) {
  if (mode != 1 && LargerThan(d, width, height)) width = height = 0;
  if (mode != 2 && width > 0 && !d.FindMode(width, height)) width = height = 0;
}

RenderSize RenderSizeFor(int percent, int baseWidth, int baseHeight) {
  RenderSize r;
  const double base = static_cast<double>(baseWidth) * baseHeight;
  int shown = percent;
  // The percentage scales both sides, so pixels grow with its square. 200% of 3840 x 2160 would be
  // 33177600 pixels, twice the cap; the root of 2 gives 141%, shown as 5414 x 3046.
  if (base > 0 && static_cast<double>(percent) * percent * base / 10000.0 > kRenderPixelCap) {
    shown = static_cast<int>(std::sqrt(kRenderPixelCap / base) * 100);
    r.capped = shown != percent;
  }
  // Clearing the lowest bit rounds an odd size down to an even one.
  r.shownWidth = static_cast<int>(std::lround(baseWidth * shown / 100.0)) & ~1;
  r.shownHeight = static_cast<int>(std::lround(baseHeight * shown / 100.0)) & ~1;
  return r;
}

std::string RenderScaleText(int percent, int baseWidth, int baseHeight, bool screenOwnSize, FormatHook hook) {
  RenderSize r = RenderSizeFor(percent, baseWidth, baseHeight);
  // Prints the percentage as chosen even when capped, so 200% can stand beside the size of 141%.
  return Format(hook, "%d%%%s  (%d x %d)%s", percent, percent == 100 && screenOwnSize ? hook(" (screen's own)") : "",
                r.shownWidth, r.shownHeight, r.capped ? hook("  - the most this game can use") : "");
}

std::vector<int> FrameRateChoices(bool vsync, int highest) {
  std::vector<int> list;
  bool listed = false;
  for (int z : kFrameRateChoices) {
    // Checked before the V-Sync skip, so a rate from the table is never inserted a second time.
    listed = listed || z == highest;
    if (vsync && z > highest) continue;
    list.push_back(z);
  }
  // With 100 Hz and V-Sync on, 30, 60 and 90 remain and 100 goes at the end; with it off, 100
  // lands between 90 and 120.
  if (highest > 60 && !listed) {
    size_t at = 0;
    while (at < list.size() && list[at] < highest) ++at;
    list.insert(list.begin() + static_cast<long>(at), highest);
  }
  return list;
}

std::string FrameRateText(int fps, FormatHook hook) {
  const char* suffix = fps == 60 ? hook("  (original)") : fps == 30 ? hook("  (if an event won't trigger)") : "";
  return Format(hook, "%d fps%s", fps, suffix);
}

PageNote FrameRateNote(bool vsync, bool fullscreen, int targetFps, int highest, int screenRate, FormatHook hook) {
  // Tested first, so this warning wins over the fullscreen note.
  if (vsync && targetFps > highest)
    return {Format(hook, "Above this screen's %d Hz - the game will run at %d fps.", highest, highest), 1};
  if (fullscreen) return {Format(hook, "Screen will run at %d Hz.", screenRate), 0};
  // The zero test must come before the remainder, which would otherwise divide by zero. 144 % 60
  // leaves 24, so uneven; 120 % 60 leaves 0.
  if (targetFps <= 0 || highest % targetFps != 0)
    return {Format(hook, "Your screen runs at %d Hz; %d fps won't divide evenly into it, so motion may be slightly "
                         "uneven.", highest, targetFps), 0};
  return {Format(hook, "Your screen runs at %d Hz - %d fps fits it evenly.", highest, targetFps), 0};
}

int MsaaIndex(int msaa) { return msaa == 2 ? 1 : msaa == 4 ? 2 : msaa == 8 ? 3 : 0; }

// Values in between fall to the step below, so 6 gives index 2 (4x), whereas MsaaIndex sends
// anything but 2, 4 or 8 to 0.
int AnisotropicIndex(int v) { return v >= 16 ? 4 : v >= 8 ? 3 : v >= 4 ? 2 : v >= 2 ? 1 : 0; }

int PowerOfIndex(int index) { return index <= 0 ? 0 : 1 << index; }

// Rounded because a stored -0.29f times 100 comes out just under 29, and truncation would show 28.
int TextureSharpness(float lodBias) { return static_cast<int>(std::lround(-lodBias * 100.0)); }

float LodBiasOfSharpness(int sharpness) { return -static_cast<float>(sharpness) / 100.0f; }

// The percentage scales the vertical angle, which is then widened by the aspect ratio through its
// tangent. At 100% that gives about 60 degrees at 4:3 and 75 at 16:9; narrower windows still count
// as 4:3.
double HorizontalViewDegrees(int percent, int width, int height, bool widescreen) {
  const double pi = 3.14159265;
  double aspect = 4.0 / 3.0;
  if (widescreen && height > 0) aspect = std::max(aspect, static_cast<double>(width) / height);
  const double vertical = percent * kGameVerticalView / 100.0 * pi / 180.0;
  return 2.0 * std::atan(std::tan(vertical / 2.0) * aspect) * 180.0 / pi;
}

std::string FieldOfViewText(int percent, int width, int height, bool widescreen, FormatHook hook) {
  return Format(hook, "%.0f\xC2\xB0%s", HorizontalViewDegrees(percent, width, height, widescreen),
                percent == 100 ? hook("  (game's own)") : "");
}

// A tier of 3 or more still gets 2 on a screen wider than 2560 or at 121 Hz and above.
int RecommendedPreset(int tier, int screenWidth, int refreshRate) {
  if (tier <= 0) return 1;
  if (tier >= 3 && screenWidth <= 2560 && refreshRate < 121) return 3;
  return 2;
}

// The text for 100 has no conversion, so the slider's number is ignored and the fixed words
// appear.
const char* DamageFormat(int percent) { return percent == 100 ? "100%%  (game's own)" : "%d%%"; }
