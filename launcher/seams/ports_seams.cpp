// Stand-ins for the front screen until it is built: Play of a games-list entry (a port's game
// starts through the ports manager), the page transition and the menu music.
#include <SDL3/SDL.h>

#include "fix/pc_folder.h"
#include "fix/pc_start.h"
#include "front/front.h"
#include "ports/ports.h"
#include "shell/state.h"
#include "shell/text_util.h"

void PlayGameEntry(LauncherState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.games.size())) return;
  state.selected = index;
  if (IsPortKind(state.games[static_cast<size_t>(index)].kind)) {
    // A port that can't start shows why on its page.
    if (!PlayPortEntry(state, index)) state.showFront = false;
    return;
  }
  state.showFront = false;
  const GameEntry& entry = state.games[static_cast<size_t>(index)];
  // The PC edition at the managed folder starts; any other copy only shows its page.
  if (entry.kind == kKindQuennetPc && SamePathText(entry.location, state.pcFolder) && state.pcStatus.exeRead &&
      !FixRemovedThisSession)
    PlayPcGame(state);
}

void StartTransition(int) {}

bool StartMusicOutput() { return false; }
void SetMusicSuspended(bool) {}
void StopMusicOutput() {}
