/*
 * Makes the display decisions from plain values, without calling Direct3D. ChooseDisplayMode
 * settles the size first, then the refresh rate for that size, then the render scale, which
 * depends on both and may turn fullscreen into borderless; its messages collect in
 * ModeChoice::lines for the caller to log. SideBarWidth works out the bars beside a 16:9 picture
 * on a wider one, and IsShellOverWindow recognises windows of the Windows shell by class and
 * process name.
 */
#include "display_mode.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Indexed by displayMode, which ChooseDisplayMode first brings into 0..2.
const char* const kModeNames[3] = {"borderless", "fullscreen", "windowed"};

void Line(ModeChoice* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(ModeChoice* c, const char* format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  c->lines.push_back(text);
}

uint32_t Scaled(int scale, uint32_t size, uint32_t smallest) {
  // Rounds to the nearest pixel, then clears the lowest bit to get an even size: 75% of 1366 is
  // 1024.5, rounded to 1025 and made 1024.
  uint32_t v = static_cast<uint32_t>(std::trunc(scale * static_cast<double>(size) / 100.0 + 0.5)) & ~1u;
  return v < smallest ? smallest : v;
}

}  // namespace

ModeChoice ChooseDisplayMode(const ModeRequest& r) {
  ModeChoice c;
  c.displayMode = r.displayMode >= 0 && r.displayMode <= 2 ? r.displayMode : 0;
  // A width or height below 1 means the desktop's.
  uint32_t w = r.width >= 1 ? static_cast<uint32_t>(r.width) : r.desktopWidth;
  uint32_t h = r.height >= 1 ? static_cast<uint32_t>(r.height) : r.desktopHeight;

  // The monitor's modes: is the requested size one, at what best rate; and the list text.
  uint32_t best = 0;
  std::string list;
  uint32_t lastW = 0, lastH = 0;
  for (const MonitorMode& m : r.modes) {
    if (!m.x8r8g8b8) continue;
    if (m.width == w && m.height == h) {
      c.monitorMode = true;
      if (m.refresh > best) best = m.refresh;
    }
    // Modes that follow each other with the same size, differing in refresh rate, are listed once.
    // The matching above comes first, so small or repeated modes still count there.
    if ((m.width == lastW && m.height == lastH) || m.width < 1024) continue;
    // Keeps the list short enough for the whole line to fit into Line's 1200 bytes.
    if (list.size() <= 1007) {
      char size[32];
      std::snprintf(size, sizeof size, " %ux%u", m.width, m.height);
      list += size;
    }
    lastW = m.width, lastH = m.height;
  }
  Line(&c, "graphics: desktop %ux%u @ %uHz; monitor modes:%s", r.desktopWidth, r.desktopHeight, r.desktopRefresh,
       list.c_str());

  if (!c.monitorMode) {
    // Fullscreen can only use a listed mode. A window or borderless may have another size,
    // provided it fits the desktop and is at least 640x480.
    if (c.displayMode == 1 || w > r.desktopWidth || h > r.desktopHeight || w < 640 || h < 480) {
      Line(&c, "graphics: %ux%u is not a mode this monitor supports; using the desktop resolution %ux%u", w, h,
           r.desktopWidth, r.desktopHeight);
      w = r.desktopWidth, h = r.desktopHeight;
      c.monitorMode = true;
    } else {
      Line(&c, "graphics: %ux%u is not a monitor mode; fine for %s", w, h,
           c.displayMode == 2 ? "a window" : "borderless");
    }
    // No listed mode matched, so `best` was still 0.
    best = r.desktopRefresh;
  }
  c.renderWidth = c.shownWidth = w;
  c.renderHeight = c.shownHeight = h;

  bool offered = false;
  // Looked up with the final size: a rate offered only at a size rejected above doesn't count.
  if (r.refreshRate >= 1)
    for (const MonitorMode& m : r.modes)
      if (m.x8r8g8b8 && m.width == w && m.height == h && m.refresh == static_cast<uint32_t>(r.refreshRate))
        offered = true;
  if (offered) {
    c.refresh = static_cast<uint32_t>(r.refreshRate);
  } else {
    // At desktop size the desktop's own rate wins even if the monitor lists a faster one; other
    // sizes get their fastest.
    c.refresh = (w == r.desktopWidth && h == r.desktopHeight) ? r.desktopRefresh : best;
    if (c.refresh == 0) c.refresh = r.desktopRefresh;
    if (r.refreshRate >= 1 && c.displayMode == 1)
      Line(&c, "graphics: %d Hz is not offered at %ux%u; using %u Hz", r.refreshRate, w, h, c.refresh);
  }

  int s = r.renderScale;
  if (s != 100 && r.enabled) {
    bool scale = true;
    if (c.displayMode == 1) {
      // Scaling needs borderless, which matches the requested fullscreen only if size and rate are
      // the desktop's. Otherwise the requested mode is kept and the scale dropped.
      if (w != r.desktopWidth || h != r.desktopHeight || c.refresh != r.desktopRefresh) {
        Line(&c,
             "graphics: render resolution %d%% needs fullscreen at the desktop's own %ux%u @ %uHz; staying "
             "fullscreen at 100%%",
             s, r.desktopWidth, r.desktopHeight, r.desktopRefresh);
        scale = false;
      } else {
        Line(&c, "graphics: render resolution %d%%: shown borderless instead of fullscreen (fullscreen can't scale the "
                 "picture)", s);
        c.displayMode = 0;
        c.shownWidth = r.desktopWidth, c.shownHeight = r.desktopHeight;
      }
    } else if (c.displayMode == 0) {
      // Borderless fills the desktop whatever the render size; a window keeps the requested size
      // as its shown size.
      c.shownWidth = r.desktopWidth, c.shownHeight = r.desktopHeight;
    }
    if (scale) {
      double pixels = static_cast<double>(w) * h;
      // The scale applies to both sides, so pixels grow with its square: 200% of 1920x1080 is 4 x
      // 2073600 = 8294400.
      if (s * (pixels * s) / 10000.0 > static_cast<double>(kRenderPixelLimit)) {
        // The percentage at which the area reaches the limit, rounded down to stay under it.
        int smaller = static_cast<int>(std::trunc(100.0 * std::sqrt(static_cast<double>(kRenderPixelLimit) / pixels)));
        Line(&c, "graphics: render resolution %d%% of %ux%u is too large for this 32-bit game; using %d%%", s, w, h,
             smaller);
        s = smaller;
      }
      c.renderWidth = Scaled(s, w, 320);
      c.renderHeight = Scaled(s, h, 240);
      Line(&c, "graphics: render resolution %d%%: drawn at %ux%u, shown at %ux%u", s, c.renderWidth, c.renderHeight,
           c.shownWidth, c.shownHeight);
    }
  }

  Line(&c, "graphics: game will render at %ux%u, %s", c.renderWidth, c.renderHeight, kModeNames[c.displayMode]);
  if (c.displayMode == 1) Line(&c, "graphics: fullscreen refresh rate %uHz", c.refresh);
  // Outside fullscreen the desktop's rate governs what is seen, so the cap follows that one.
  if (r.vsync) c.capRefresh = c.displayMode == 1 ? c.refresh : r.desktopRefresh;
  return c;
}

int SideBarWidth(uint32_t width, uint32_t height) {
  if (height == 0) return 0;
  // A small margin above 16:9 counts as 16:9: 1366x768 (1.7786) gets no bars.
  if (static_cast<float>(width) / static_cast<float>(height) <= 1.7877778f) return 0;
  // trunc((w - h x 1.7777778) / 2) at full precision, with the constant's exact value
  // 0x3FE38E39 = 14913081 / 2^23 (a hair above 16/9), in integers: the game's Direct3D device
  // holds the x87 unit at single precision, where the product would round to 16/9 itself.
  const int64_t kWideMantissa = 14913081, kOne = int64_t{1} << 23;
  int64_t scaled = static_cast<int64_t>(width) * kOne - static_cast<int64_t>(height) * kWideMantissa;
  // For 2560x1080 the constant's excess leaves just under 640 to share, so each bar is 319 wide,
  // not 320.
  return scaled > 0 ? static_cast<int>(scaled / (2 * kOne)) : 0;
}

bool IsShellOverWindow(const char* className, const char* processImage) {
  if (!std::strcmp(className, "Shell_TrayWnd") || !std::strcmp(className, "Shell_SecondaryTrayWnd")) return true;
  // Other programs use these two classes as well, so the process name has to decide.
  if (std::strcmp(className, "Windows.UI.Core.CoreWindow") && std::strcmp(className, "XamlExplorerHostIslandWindow"))
    return false;
  const char* name = processImage;
  // Ends up after the last separator; a bare file name is used whole.
  for (const char* p = processImage; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  for (const char* shell : {"StartMenuExperienceHost.exe", "SearchHost.exe", "SearchApp.exe"})
    if (!strcasecmp(name, shell)) return true;
  return false;
}
