#include "pages_text_rules.h"

#include <algorithm>

#include "hud_rules.h"

namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int KindOf(const std::string& key) {
  static const char* const kUpDown[] = {"up/down", "su/giu'", "su/giu", "haut/bas", "hoch/runter", "arriba/abajo"};
  static const char* const kLeftRight[] = {"left/right", "sinistra/destra", "gauche/droite", "links/rechts",
                                           "izquierda/derecha"};
  static const char* const kConfirmBack[] = {"confirm", "conferma", "valider", "bestaetigen", "confirmar",
                                             "back",    "indietro", "retour",  "zurueck",     "volver"};
  std::string k = Lower(key);
  for (const char* w : kUpDown)
    if (k == w) return 1;
  for (const char* w : kLeftRight)
    if (k == w) return 2;
  for (const char* w : kConfirmBack)
    if (k == w) return 3;
  return 0;
}

}  // namespace

PagesFitted PagesFitText(const std::string& text, float scale, float maxWidth, const PagesMeasure& measure) {
  PagesFitted fit = {text, scale, measure(text, scale)};
  if (!(maxWidth > 0.0f) || !(fit.width > maxWidth)) return fit;
  float f = HudRowShrink(fit.width, maxWidth);
  fit.scale *= f;
  fit.width *= f;
  while (fit.width > maxWidth && fit.text.size() >= 3) {
    bool dotted = fit.text.back() == '.';
    fit.text.erase(fit.text.size() - (dotted && fit.text.size() >= 2 ? 2 : 1));
    fit.text += '.';
    fit.width = measure(fit.text, fit.scale);
  }
  return fit;
}

float PagesAlignX(float x, float width, int align) {
  if (align == 1) return x - width;
  if (align == 2) return x - width / 2.0f;
  return x;
}

float PagesColourWithFactor(float value, float factor) {
  if (factor == 1.0f || value < 0.0f || value > 1.01f) return value;
  return std::min(value, 0.5f) * factor;
}

void PagesMenuLabelColour(float rgb[3]) {
  auto c = [](float v) { return v >= 0.0f ? std::min(v, 0.5f) : 0.5f; };
  rgb[0] = c(rgb[0]) * 0.7f;
  rgb[1] = c(rgb[1]) * 1.0f;
  rgb[2] = c(rgb[2]) * 0.82f;
}

std::vector<PagesHelpEntry> PagesHelpEntries(const std::string& text) {
  std::vector<PagesHelpEntry> entries;
  size_t at = 0;
  while (at <= text.size()) {
    size_t gap = text.find("   ", at);
    std::string part = Trim(text.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
    if (!part.empty()) {
      PagesHelpEntry e;
      size_t colon = part.find(':');
      e.key = colon == std::string::npos ? part : Trim(part.substr(0, colon));
      e.label = colon == std::string::npos ? std::string() : Trim(part.substr(colon + 1));
      e.kind = KindOf(e.key);
      if (e.kind != 3) entries.push_back(e);
    }
    if (gap == std::string::npos) break;
    at = gap + 3;
  }
  return entries;
}

PagesHelpLayout PagesLayHelpLine(const std::vector<PagesHelpEntry>& entries, float scale,
                                 const PagesMeasure& keyWidth, const PagesMeasure& labelWidth) {
  PagesHelpLayout layout;
  auto measure = [&](float s) {
    layout.scale = s;
    layout.boxes.clear();
    float total = 0.0f;
    for (const PagesHelpEntry& e : entries) {
      PagesHelpBox box = {};
      box.content = e.kind == 1 ? 0.034f : e.kind == 2 ? 0.031f : keyWidth(e.key, s);
      box.label = e.label.empty() ? 0.0f : labelWidth(e.label, s);
      total += 0.016f + box.content + (box.label > 0.0f ? box.label + 0.008f : 0.0f);
      layout.boxes.push_back(box);
    }
    if (!entries.empty()) total += 0.03f * static_cast<float>(entries.size() - 1);
    layout.total = total;
  };
  measure(scale);
  if (layout.total > 0.92f) measure(scale * std::max(0.92f / layout.total, 0.7f));
  float x = 0.5f - layout.total / 2.0f;
  for (PagesHelpBox& box : layout.boxes) {
    box.x = x;
    box.xe = x + 0.016f + box.content;
    box.labelX = box.xe + 0.008f;
    x = (box.label > 0.0f ? box.labelX + box.label : box.xe) + 0.03f;
  }
  return layout;
}
