// How the players pages fit, place and colour their texts and lay out their help line. Plain
// C++: the measuring comes in as a function, tested on Linux. The width and shrink rules are the
// HUD's (hud_rules.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

// (text, scale) -> width as a screen fraction.
using PagesMeasure = std::function<float(const std::string& text, float scale)>;

struct PagesFitted {
  std::string text;
  float scale;
  float width;
};
// Shrunk to maxWidth (not below 0.6 of the scale), then shortened with a trailing "." while it
// is still too wide and has at least 3 bytes; maxWidth 0 or less fits anything.
PagesFitted PagesFitText(const std::string& text, float scale, float maxWidth, const PagesMeasure& measure);
// 0 left, 1 right (x is the right end), 2 centred.
float PagesAlignX(float x, float width, int align);

// A colour component in 0..1.01 of a kind with a factor other than 1: min(value, 0.5) x factor.
float PagesColourWithFactor(float value, float factor);
// The menu-label look's red, green, blue from the style's.
void PagesMenuLabelColour(float rgb[3]);

struct PagesHelpEntry {
  int kind;  // 0 a key text, 1 up/down, 2 left/right
  std::string key, label;
};
// The parts of a help line between runs of three blanks, "key: label" each; confirm and back
// parts are left out.
std::vector<PagesHelpEntry> PagesHelpEntries(const std::string& text);

struct PagesHelpBox {
  float x, xe, labelX;
  float content, label;
};
struct PagesHelpLayout {
  float scale, total;
  std::vector<PagesHelpBox> boxes;
};
// The boxes of the line, centred, with the scale shrunk when the line is wider than 0.92;
// `keyWidth` measures a key text and `labelWidth` a label.
PagesHelpLayout PagesLayHelpLine(const std::vector<PagesHelpEntry>& entries, float scale,
                                 const PagesMeasure& keyWidth, const PagesMeasure& labelWidth);
