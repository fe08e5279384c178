// Play from the front screen: the tiles' queries, the edition choice of the fourth game's tile and
// Play of one games-list entry (a port, or the PC edition through its fix).
#include <algorithm>

#include "common/text_util.h"
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "ports/launcher_values.h"
#include "ports/ports.h"
#include "shell/state.h"
#include "ui/effects.h"

// Indexed by the tile numbers that TileForKind returns; PlayGameEntry stores the tag of the game
// last played.
const char* const kTileTags[4] = {"belmark", "saldris", "quennet", "olvorn"};
// -1 while no question is open; PlayTile sets 0 when Play is waiting for the answer and 1 when the
// settings page is.
int VersionQuestion = -1;

// Both editions of the fourth game, and any kind not named here, belong to tile 2.
int TileForKind(GameKind kind) {
  switch (kind) {
    case kKindSaldrisXbox: return 1;
    case kKindBelmarkXbox: return 0;
    case kKindOlvornXbox: return 3;
    default: return 2;
  }
}

// Returns an index into `state.games`, not into the tile's own list, or -1 when the tile has no
// game of that kind.
int TileGameOfKind(const LauncherState& state, int tile, GameKind kind) {
  for (int i : GamesForTile(state, tile)) {
    if (state.games[static_cast<size_t>(i)].kind == kind) return i;
  }
  return -1;
}

bool TileHasGames(const LauncherState& state, int tile) { return !GamesForTile(state, tile).empty(); }

// One location per line, the form that DecodeRequest and ListMusicArchive split and try in order,
// so the first entry's copy comes first.
std::string TileGameLocations(const LauncherState& state, int tile, GameKind kind) {
  const int first = TileGameOfKind(state, tile, kind);
  if (first < 0) return {};
  std::string text = state.games[static_cast<size_t>(first)].location;
  for (int i : GamesForTile(state, tile)) {
    if (i != first && state.games[static_cast<size_t>(i)].kind == kind) text += "\n" + state.games[static_cast<size_t>(i)].location;
  }
  return text;
}

namespace {

void OpenEntryPage(LauncherState& state, int index) {
  state.selected = index;
  StartTransition(1);
}

}  // namespace

void PlayTile(LauncherState& state, int tile, bool settings) {
  const std::vector<int> games = GamesForTile(state, tile);
  if (games.empty()) return;
  const int pc = TileGameOfKind(state, tile, kKindQuennetPc);
  const int xbox = TileGameOfKind(state, tile, kKindQuennetXbox);
  // The tile's first game is used unless tile 2 has both editions; then the stored choice decides,
  // and without one the question is raised and nothing starts yet.
  int chosen = games[0];
  if (tile == 2 && pc >= 0 && xbox >= 0) {
    const std::string choice = ReadLauncherValue("Front", "Quennet", "");
    if (choice == "pc") {
      chosen = pc;
    } else if (choice == "xbox") {
      chosen = xbox;
    } else {
      VersionQuestion = settings ? 1 : 0;
      return;
    }
  }
  if (settings) {
    OpenEntryPage(state, chosen);
  } else {
    PlayGameEntry(state, chosen);
  }
}

void PlayGameEntry(LauncherState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.games.size())) return;
  // A copy, so that the entry stays valid even if a call that is given `state` changes the list.
  const GameEntry entry = state.games[static_cast<size_t>(index)];
  // Stored before the start is attempted, so a game that ends up on its page counts as the last
  // one too.
  WriteLauncherValue("Front", "Last", kTileTags[TileForKind(entry.kind)]);
  state.selected = index;
  if (IsPortKind(entry.kind)) {
    // A port that can't start shows why on its page.
    if (!PlayPortEntry(state, index)) OpenEntryPage(state, index);
    return;
  }
  if (!SamePathText(entry.location, state.pcFolder)) {
    // A disc image has no folder to inspect or switch to, so only its page can open.
    if (entry.isDiscImage) {
      OpenEntryPage(state, index);
      return;
    }
    // Another installation starts only with the fix already set up there; its page offers that.
    if (!IsFixInstalled(InspectGameFolder(entry.location))) {
      OpenEntryPage(state, index);
      return;
    }
    UsePcGameFolder(state, entry.location);
    // Switching folders can ask the launcher to quit, and then no game is started.
    if (state.quit) return;
  }
  // By now the entry's folder is the one in use, either from before or through the switch above.
  if (state.pcStatus.exeRead && !FixRemovedThisSession) {
    PlayPcGame(state);
  } else {
    OpenEntryPage(state, index);
  }
}
