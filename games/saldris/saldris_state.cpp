// Where Saldris is, told by the files it opens: its front-end menus (the title screen, or the
// main menu after a won level), or a level; the F1 key that hides the HUD; and the game files
// whose absence ends it.
#include <algorithm>
#include <string>

#include "app/log.h"
#include "saldris/saldris.h"
#include "text/text.h"

namespace saldris {

// Turns each opened path into flags that say where the game is. FileOpened hands the lowercased
// path to the other trackers, then reads a world file as a level and a menu file as the front end,
// with the title screen told apart by name. InMenus and TitleScreen report those flags, and
// Message flips the HUD flag.
std::atomic<bool> g_front_end{true};
std::atomic<bool> g_title{true};
std::atomic<bool> g_won_level{false};
std::atomic<bool> g_in_prologue{false};
std::atomic<bool> g_hud_hidden{false};

namespace {

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool Ends(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

bool Message(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT*) {
  // Bit 30 of lparam is set when the key was already down, so holding F1 flips the HUD once, not
  // at each repeat.
  if (message == WM_KEYDOWN && wparam == VK_F1 && !(lparam & (1 << 30))) g_hud_hidden.exchange(!g_hud_hidden.load());
  return false;
}

bool RequiredFile(const char* path) {
  if (!path) return false;
  const std::string p = path;
  return p.size() > 7 && (p[0] == 'd' || p[0] == 'D') && p[1] == ':' && Ends(text::Lower(p), ".xwb");
}

void FileOpened(const char* path) {
  if (!path) return;
  const std::string p = text::Lower(path);
  AchievementsFile(p);
  OrrickWorld(p);
  FrameRateWorld(p);
  const bool was_front_end = g_front_end.load();
  if (Has(p, "\\ui\\") && Ends(p, ".bff")) {
    if (Has(p, "\\ui\\endlvl.bff")) g_won_level.exchange(!g_in_prologue.load());
    const bool startup = Has(p, "\\ui\\startup.bff"), mainmenu = Has(p, "\\ui\\mainmenu.bff");
    // After a won level, endlvl.bff has set g_won_level, so the next mainmenu.bff gives false and
    // uses the flag up; a mainmenu.bff opened after that gives true.
    g_title.exchange(startup ? true : mainmenu ? !g_won_level.load() : false);
    if (mainmenu && g_won_level.load()) {
      g_won_level.exchange(false);
      logx::Write(logx::Level::Detail, "saldris: main menu after a level: A doesn't press Start (#56)");
    }
    logx::Write(logx::Level::Detail, "saldris: menu file %s", path);
  }
  if (Has(p, "\\worlds\\") && (Ends(p, ".bfa") || Ends(p, ".bfl") || Ends(p, ".bfg") || Ends(p, ".bfi"))) {
    g_title.exchange(false);
    g_front_end.exchange(false);
    // Any other world ends the prologue.
    const std::string prologue = LevelWorld(0);
    g_in_prologue.exchange(!prologue.empty() && Has(p, ("\\worlds\\" + prologue).c_str()));
    g_won_level.exchange(false);
  } else if (Has(p, "\\ui\\") && Ends(p, ".bff") && !Has(p, "\\ui\\load") && !Has(p, "\\ui\\options") &&
             !Has(p, "\\ui\\upg")) {
    // Files starting with load, options or upg leave the flag alone, so opening one during a level
    // doesn't count as leaving it.
    g_front_end.exchange(true);
  }
  if (g_front_end.load() && !was_front_end) FrameRateWorld("");
  if (g_front_end.load() != was_front_end)
    logx::Write(logx::Level::Detail, "saldris: %s (%s)", g_front_end.load() ? "front end" : "in a level", path);
}

bool InMenus() { return g_front_end.load(); }
bool TitleScreen() { return g_front_end.load() && g_title.load(); }

}  // namespace saldris
