#include "pages_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game_memory.h"
#include "hud.h"
#include "menu.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "pages.h"
#include "pages_draw.h"
#include "pages_text_rules.h"

namespace {

constexpr float kKindFactor[7] = {1.0f, 0.82f, 0.85f, 1.0f, 1.0f, 0.62f, 1.0f};
constexpr size_t kTextBuffer = 192;
constexpr uintptr_t kFontObject = 0x56D628;

struct StyleCache {
  uint8_t copy[kElementCopy];
  bool cached;
};
StyleCache g_styles[2] = {};

float OneIfZero(float v) { return v == 0.0f ? 1.0f : v; }

float ReadScale(const char* key, const char* fallback, float low, float high) {
  char text[32];
  ModIniGetString("Players", key, fallback, text, sizeof text);
  char* end = nullptr;
  float v = static_cast<float>(std::strtod(text, &end));
  if (end == text || !(v == v)) v = static_cast<float>(std::atof(fallback));
  return std::min(std::max(v, low), high);
}

bool g_scalesRead = false;
PagesScales g_scales = {};

}  // namespace

const PagesScales& PagesScaleSettings() {
  if (!g_scalesRead) {
    g_scales.text = ReadScale("TextScale", "0.8", 0.2f, 3.0f);
    g_scales.table = ReadScale("TableScale", "0.6", 0.2f, 3.0f);
    g_scales.summary = ReadScale("SummaryScale", "0.8", 0.2f, 3.0f);
    g_scales.summaryY = ReadScale("SummaryY", "0.02", 0.0f, 0.95f);
    g_scales.summaryOn = ModIniGetInt("Players", "ScoreSummary", 0) != 0;
    g_scalesRead = true;
  }
  return g_scales;
}

void PagesForgetScales() { g_scalesRead = false; }

uintptr_t PagesTextStyle(int kind) {
  int which = kind >= 2 && kind <= 4 ? 1 : 0;
  uintptr_t e = MenuCoopEntryElement(which);
  if (!e) e = MenuCoopEntryElement(0);
  if (!e) {
    if (!PagesGamePages().State().lastGameShown) return 0;
    if (g_styles[which].cached) return reinterpret_cast<uintptr_t>(g_styles[which].copy);
    if (g_styles[0].cached) return reinterpret_cast<uintptr_t>(g_styles[0].copy);
    return 0;
  }
  uintptr_t own = MenuCoopEntryElement(which);
  if (own && ModReadable(own, kElementCopy)) {
    std::memcpy(g_styles[which].copy, reinterpret_cast<const void*>(own), kElementCopy);
    g_styles[which].cached = true;
  }
  return e;
}

float PagesTextWidth(int kind, const std::string& text, float scale) {
  uintptr_t style = PagesTextStyle(kind);
  uint32_t font = 0;
  bool withFont = style && !text.empty() && ModReadable(kFontObject, 4) &&
                  (font = *reinterpret_cast<const uint32_t*>(kFontObject)) != 0;
  float width = withFont ? HudTextWidth(style, text.c_str(), scale)
                         : HudWidthFromMeasure(false, 0.0f, scale, text.size());
  static bool logged = false;
  if (!logged && text.size() > 4) {
    logged = true;
    ModLog("players: width of \"%s\" at scale %.2f: %.4f", text.c_str(), static_cast<double>(scale),
           static_cast<double>(width));
  }
  return width;
}

void PagesDrawText(const std::string& text, int kind, int align, float x, float y, float scale, float maxWidth) {
  uintptr_t style = PagesTextStyle(kind);
  if (!style || text.empty() || !ModReadable(style, kElementCopy)) return;
  if (kind < 0 || kind > 6) kind = 0;
  PagesFitted fit = PagesFitText(text, scale, maxWidth,
                                 [kind](const std::string& t, float s) { return PagesTextWidth(kind, t, s); });
  x = PagesAlignX(x, fit.width, align);

  static uint8_t element[kElementCopy];
  static char buffer[kTextBuffer];
  std::memcpy(element, reinterpret_cast<const void*>(style), kElementCopy);
  uintptr_t e = reinterpret_cast<uintptr_t>(element);
  Field<uint32_t>(e, kElemChildren) = 0;
  Field<uint32_t>(e, kElemClear) = 0;
  Field<uint16_t>(e, kElemVisible) = 1;
  buffer[0] = '@';
  lstrcpynA(buffer + 1, fit.text.c_str(), static_cast<int>(kTextBuffer - 1));
  Field<uint32_t>(e, kElemText) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  Field<float>(e, kElemX) = x;
  Field<float>(e, kElemY) = y;
  Field<float>(e, kElemScaleX) = OneIfZero(Field<float>(e, kElemScaleX)) * fit.scale;
  Field<float>(e, kElemScaleY) = OneIfZero(Field<float>(e, kElemScaleY)) * fit.scale;

  float* rgb[3] = {&Field<float>(e, kElemRed), &Field<float>(e, kElemGreen), &Field<float>(e, kElemBlue)};
  if (kKindFactor[kind] != 1.0f)
    for (float* c : rgb) *c = PagesColourWithFactor(*c, kKindFactor[kind]);
  if (kind == kTextLabel) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      ModLog("players: colour of the menu label: %.3f %.3f %.3f %.3f (+0x78 +0x7C +0x80 +0x84)",
             static_cast<double>(*rgb[0]), static_cast<double>(*rgb[1]), static_cast<double>(*rgb[2]),
             static_cast<double>(Field<float>(e, 0x84)));
    }
    float values[3] = {*rgb[0], *rgb[1], *rgb[2]};
    PagesMenuLabelColour(values);
    for (int i = 0; i < 3; ++i) *rgb[i] = values[i];
  }
  HudDrawGameElement(e);
}

void PagesDrawHeading(const std::string& text, float x0, float y, float x1) {
  float scale = 0.8f * PagesScaleSettings().table;
  PagesDrawText(text, kTextHeading, 0, x0, y, scale, x1 - x0);
  PagesFitted fit = PagesFitText(text, scale, x1 - x0, [](const std::string& t, float s) {
    return PagesTextWidth(kTextHeading, t, s);
  });
  float w = std::min(x1 - x0, fit.width);
  PagesFillRect(x0 + w + 0.012f, y + 0.0115f, x1, y + 0.0145f, 0.75f, 0.72f, 0.6f, 0.36f);
}

void PagesDrawHelpLine(const std::string& text) {
  std::vector<PagesHelpEntry> entries = PagesHelpEntries(text);
  if (entries.empty()) return;
  PagesHelpLayout layout = PagesLayHelpLine(
      entries, 0.85f * PagesScaleSettings().table,
      [](const std::string& t, float s) { return PagesTextWidth(kTextSelected, t, s); },
      [](const std::string& t, float s) { return PagesTextWidth(kTextSecondary, t, s); });
  for (size_t i = 0; i < entries.size(); ++i) {
    const PagesHelpEntry& entry = entries[i];
    const PagesHelpBox& box = layout.boxes[i];
    PagesFillRect(box.x, 0.924f, box.xe, 0.966f, 0.85f, 0.03f, 0.03f, 0.03f);
    PagesFillRect(box.x, 0.924f, box.xe, 0.926f, 0.8f, 0.72f, 0.6f, 0.36f);
    PagesFillRect(box.x, 0.964f, box.xe, 0.966f, 0.8f, 0.72f, 0.6f, 0.36f);
    PagesFillRect(box.x, 0.924f, box.x + 0.0012f, 0.966f, 0.8f, 0.72f, 0.6f, 0.36f);
    PagesFillRect(box.xe - 0.0012f, 0.924f, box.xe, 0.966f, 0.8f, 0.72f, 0.6f, 0.36f);
    float xc = box.x + 0.008f;
    if (entry.kind == 1) {
      PagesDrawScrollMark(false, xc);
      PagesDrawScrollMark(true, xc + 0.02f);
    } else if (entry.kind == 2) {
      PagesDrawArrow(false, true, xc, 0.932f, 0.026f);
      PagesDrawArrow(true, true, xc + 0.0185f, 0.932f, 0.026f);
    } else {
      PagesDrawText(entry.key, kTextSelected, 0, xc, 0.93f, layout.scale, 0.0f);
    }
    if (box.label > 0.0f) PagesDrawText(entry.label, kTextSecondary, 0, box.labelX, 0.93f, layout.scale, 0.0f);
  }
}
