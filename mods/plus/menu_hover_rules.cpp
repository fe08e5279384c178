/*
 * Holds the hover and diagnostics rules that work on plain values, so they run without the game.
 * The entry table, the pointer and the line budget each keep state between calls, while the text
 * functions depend on their arguments alone.
 */
#include "menu_hover_rules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

void MenuEntryTable::Screen(uintptr_t screen) {
  if (screen == screen_) return;
  screen_ = screen;
  count_ = 0;
}

void MenuEntryTable::Note(uintptr_t screen, uintptr_t element, float x, float y) {
  Screen(screen);
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].element != element) continue;
    entries_[i].x = x;
    entries_[i].y = y;
    return;
  }
  // A full table ignores new entries but still updates the ones it knows.
  if (count_ < kMax) entries_[count_++] = {element, x, y};
}

bool MenuPointer::Moved(float x, float y) {
  // Compares with the last accepted position, not the last frame's, so slow movement adds up: from
  // 0.5000, 0.5015 is ignored and 0.5030 counts.
  if (std::fabs(x - x_) < 0.002f && std::fabs(y - y_) < 0.002f) return false;
  x_ = x;
  y_ = y;
  return true;
}

std::string MenuDemoBudget::Line(const std::string& text) {
  if (lines_ >= kLines) return std::string();
  // Counts before comparing, which leaves room for 599 texts ahead of the limit line.
  if (++lines_ == kLines) return "main menu demo: log limit reached";
  return "main menu demo: " + text;
}

bool MenuDemoNameMatches(const char* name) {
  if (!name) return false;
  static const char kWord[] = "attract";
  size_t n = strnlen(name, 80);
  for (size_t i = 0; i + 7 <= n; ++i) {
    size_t k = 0;
    while (k < 7 && std::tolower(static_cast<unsigned char>(name[i + k])) == kWord[k]) ++k;
    if (k == 7) return true;
  }
  return false;
}

std::string MenuDemoChanges(const uint32_t* before, const uint32_t* after, size_t dwords) {
  std::string out;
  for (size_t i = 0; i < dwords; ++i) {
    if (before[i] == after[i]) continue;
    float f;
    // Shows the new bits as a float as well: 3F800000 reads as 1.00.
    std::memcpy(&f, &after[i], sizeof f);
    char part[64];
    std::snprintf(part, sizeof part, " +%X %08X->%08X (%.2f)", static_cast<unsigned>(i * 4),
                  static_cast<unsigned>(before[i]), static_cast<unsigned>(after[i]), static_cast<double>(f));
    out += part;
  }
  return out;
}

std::string MenuDemoPrintable(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
  return out;
}
