// The main menu's pointer hover and the attract demo's diagnostics: the rules that need no
// game. Plain C++, tested on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The main menu's entries where they were last drawn, for one screen element.
class MenuEntryTable {
 public:
  static constexpr int kMax = 24;
  struct Entry {
    uintptr_t element;
    float x, y;
  };
  // The entry `element` drawn at (x, y) on `screen`; a new screen empties the table first.
  void Note(uintptr_t screen, uintptr_t element, float x, float y);
  // Takes `screen` as the table's, emptying it when it differs.
  void Screen(uintptr_t screen);
  uintptr_t screen() const { return screen_; }
  int size() const { return count_; }
  const Entry& at(int i) const { return entries_[i]; }
  // The first entry whose row holds the pointer: y in [row - 0.01, row + 0.06), x in
  // [x - 0.3, x + 0.5); -1 when none does. `visible` tells whether entry i is shown.
  template <typename Visible>
  int Under(float px, float py, Visible visible) const {
    for (int i = 0; i < count_; ++i) {
      const Entry& e = entries_[i];
      if (py >= e.y - 0.01f && py < e.y + 0.06f && px >= e.x - 0.3f && px < e.x + 0.5f && visible(i)) return i;
    }
    return -1;
  }

 private:
  uintptr_t screen_ = 0;
  Entry entries_[kMax] = {};
  int count_ = 0;
};

// The pointer's last position; true when (x, y) moved by 0.002 or more in either coordinate
// (the first position always counts), which then becomes the last one.
class MenuPointer {
 public:
  bool Moved(float x, float y);

 private:
  float x_ = -1.0f, y_ = -1.0f;
};

// The attract demo's lines: 600 a run of the game, the 600th being the limit line.
class MenuDemoBudget {
 public:
  static constexpr int kLines = 600;
  // The line to write for `text` ("main menu demo: <text>", the limit line, or empty: none).
  std::string Line(const std::string& text);

 private:
  int lines_ = 0;
};

// Whether `name`'s first 80 characters hold "attract", letter case ignored.
bool MenuDemoNameMatches(const char* name);
// The changes between two copies of an element's first `dwords` dwords: " +%X %08X->%08X (%.2f)"
// for each changed dword; empty when none changed.
std::string MenuDemoChanges(const uint32_t* before, const uint32_t* after, size_t dwords);
// An element's text as the log shows it: printable characters kept, others as ".".
std::string MenuDemoPrintable(const char* text, size_t length);
