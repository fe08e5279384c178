// The front screen's services that the shell drives: dropped files and the --play shortcut.
#include <windows.h>

#include <algorithm>

#include "common/text_util.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/effects.h"
#include "ui/widgets.h"

// Turns paths and tags from outside into actions on the shared LauncherState. A dropped path goes
// through AddGameFromPath, and the entry selected afterwards decides which tile is shown and faded
// in. A shortcut's tag becomes a kind in PlayShortcutKind, and ResolvePlayShortcut starts the
// first entry of that kind or sets an error message. GamesForTile returns indices into
// state.games, so its result holds only until that list changes.
void AddDroppedGame(LauncherState& state, const char* utf8Path) {
  if (!utf8Path || !*utf8Path) return;
  wchar_t wide[521];
  // The length counts the terminator, so at most 520 UTF-16 units fit; a longer path gives 0 and
  // is dropped.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path, -1, wide, 521);
  if (n <= 0) return;
  std::string path = WideToAnsiPath(wide);
  if (path.empty()) return;
  size_t countBefore = state.games.size();
  int selectedBefore = state.selected;
  AddGameFromPath(state, path);
  // Same count and same selection mean the drop changed nothing. A game already listed but not
  // selected before still passes, and its tile is shown.
  if (state.selected < 0 || (state.games.size() == countBefore && state.selected == selectedBefore)) return;
  const int tile = TileForKind(state.games[static_cast<size_t>(state.selected)].kind);
  FrontTile = tile;
  FrontFadeInStart = ImGui::GetTime();
  ReloadTileGameArt(tile);
  if (!state.showFront) {
    // The fade starts half a transition later here, since the front page has to come in first.
    FrontFadeInStart = ImGui::GetTime() + TransitionDuration / 2;
    StartTransition(0);
  }
}

int PlayShortcutKind(const std::string& tag) {
  // The games' kind words and three short tags, each matched whole: an unknown tag starts nothing.
  if (GameKind kind = GameKindFromWord(tag)) return kind;
  struct Tag { const char* tag; int kind; };
  static const Tag kShortTags[] = {
      {"saldris", kKindSaldrisXbox}, {"belmark", kKindBelmarkXbox}, {"olvorn", kKindOlvornXbox}};
  for (const Tag& t : kShortTags) {
    if (EqualsIgnoreAsciiCase(tag, t.tag)) return t.kind;
  }
  return kKindNone;
}

void ResolvePlayShortcut(LauncherState& state, const std::string& tag) {
  int kind = PlayShortcutKind(tag);
  if (kind == kKindNone) {
    SetStatusMessage(state, "This shortcut names a game Lanthorn doesn't know (\"" + tag + "\").", true);
    return;
  }
  for (size_t i = 0; i < state.games.size(); ++i) {
    if (state.games[i].kind == kind) {
      PlayGameEntry(state, static_cast<int>(i));
      return;
    }
  }
  SetStatusMessage(state,
                   std::string(GameKindTitle(kind)) +
                       " isn't added to Lanthorn any more - add it again, then make a new shortcut.",
                   true);
}

int FrontTile = 0;

std::string XboxGameLocationsKey(const LauncherState& state) {
  std::string saldris, belmark;
  for (const GameEntry& g : state.games) {
    if (g.kind == kKindSaldrisXbox && saldris.empty()) saldris = g.location;
    if (g.kind == kKindBelmarkXbox && belmark.empty()) belmark = g.location;
  }
  // The line break keeps the two apart: a lone first location "a" gives "a\n", a lone second one
  // gives "\na".
  return saldris + "\n" + belmark;
}

std::vector<int> GamesForTile(const LauncherState& state, int tile) {
  std::vector<int> out;
  auto add = [&](auto keep) {
    for (int i = 0; i < static_cast<int>(state.games.size()); ++i) {
      if (keep(state.games[i]) && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
  };
  if (tile == 0) {
    add([](const GameEntry& g) { return g.kind == kKindBelmarkXbox; });
  } else if (tile == 1) {
    add([](const GameEntry& g) { return g.kind == kKindSaldrisXbox; });
  } else if (tile == 3) {
    add([](const GameEntry& g) { return g.kind == kKindOlvornXbox; });
  } else {
    // Each pass appends what earlier ones left out. With an Xbox copy at 0, another PC copy at 1
    // and the chosen PC folder at 2, the result is 2, 1, 0.
    add([&](const GameEntry& g) { return g.kind == kKindQuennetPc && SamePathText(g.location, state.pcFolder); });
    add([](const GameEntry& g) { return g.kind == kKindQuennetPc; });
    add([](const GameEntry& g) { return g.kind == kKindQuennetXbox; });
  }
  return out;
}
